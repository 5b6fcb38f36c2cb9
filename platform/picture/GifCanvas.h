// A GIF's logical screen, with its frames composed on it one after another: each frame at its
// offset, clipped to the screen, its transparent index letting what is under it show through, and
// each frame cleared away as its disposal method says before the next one is drawn. Rows of a frame
// may come in any order (interlaced frames), so a decoder puts each one where it belongs as soon as
// it has it: nothing of a frame is held but the row being put. Portable: tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/picture/PictureRules.h"

namespace lc::platform {

// What happens to a frame's area once it has been shown.
enum class GifDisposal {
    Keep,        // left as drawn (also for "unspecified" and the values no encoder means anything by)
    Background,  // cleared to transparent, as browsers do, rather than to the screen's background colour
    Previous,    // put back as it was before the frame was drawn
};
// From the three bits of the graphic control extension.
[[nodiscard]] GifDisposal GifDisposalOf(int method);

struct GifRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The size shown: the logical screen. A screen that declares no width or height takes it from the
// first frame's far edge.
[[nodiscard]] PixelSize GifCanvasSize(int screenWidth, int screenHeight, GifRect firstFrame);

// How long a frame stays, in milliseconds: browsers take a delay under 2 hundredths of a second as
// 10 hundredths, and so do we.
[[nodiscard]] int GifFrameDelayMs(int hundredths);

// How many times an animation plays through: the loop count of the file's looping extension counts
// the repeats after the first play, 0 meaning forever (returned as 0); a file without one plays once.
[[nodiscard]] int GifPlays(std::optional<int> loopCount);

// The row a frame's n-th stored row is drawn at: an interlaced frame stores every 8th row from 0,
// then every 8th from 4, every 4th from 2 and every 2nd from 1.
[[nodiscard]] int GifRowAt(int stored, int height, bool interlaced);

class GifCanvas {
public:
    // All transparent. Fails (std::bad_alloc) when the memory cannot be had.
    GifCanvas(int width, int height);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // Bytes held at most for a canvas of this size: its pixels and, for frames disposed of by putting
    // back what they covered, a copy of them.
    [[nodiscard]] static std::uint64_t BytesFor(int width, int height, bool savesPrevious);

    // Starts the next frame: the last one is first disposed of as it asked. `palette` holds `colours`
    // RGB triples (a frame's own table or the file's); an index beyond it draws black. `transparent`
    // is the index that draws nothing, or -1.
    void BeginFrame(GifRect rect, GifDisposal disposal, const std::uint8_t* palette, int colours, int transparent);
    // Row `y` of the current frame (0 = its top), `rect.width` colour indices.
    void PutRow(int y, const std::uint8_t* indices);

    // Row `y` of the screen as composed so far: RGBA, alpha 0 where nothing has been drawn.
    [[nodiscard]] const std::uint8_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * width_ * 4;
    }
    // Back to the state before any frame (for an animation that plays again).
    void Clear();

private:
    void Dispose();
    // The part of a frame's rectangle on the screen; empty when none of it is.
    [[nodiscard]] GifRect Clipped(GifRect r) const;

    int width_, height_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> saved_;  // what the current frame covers, when it is to be put back
    GifRect frame_{}, clipped_{};
    GifDisposal disposal_ = GifDisposal::Keep;
    bool started_ = false;
    std::uint8_t palette_[256 * 4] = {};  // RGBA, alpha 0 for the transparent index
};

}  // namespace lc::platform
