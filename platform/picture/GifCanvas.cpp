/*
 * Composes GIF frames onto one RGBA screen buffer, plus the small timing, size and row-order rules
 * a decoder needs around it. BeginFrame first undoes the previous frame as its disposal asked,
 * either clearing its clipped area or copying back the pixels saved before it was drawn. It then
 * records the new frame's rectangle, its on-screen part and a 256-entry RGBA palette. PutRow
 * writes each row through that palette. Clear drops the pending disposal, so the next BeginFrame
 * undoes nothing.
 */
#include "platform/picture/GifCanvas.h"

#include <algorithm>
#include <cstring>

namespace lc::platform {

// Values 0, 1 and 4 to 7 all fall to Keep.
GifDisposal GifDisposalOf(int method) {
    switch (method) {
        case 2: return GifDisposal::Background;
        case 3: return GifDisposal::Previous;
        default: return GifDisposal::Keep;
    }
}

// Example: a 0 x 0 screen whose first frame sits at (10, 5), 20 x 30 in size, gives 30 x 35.
PixelSize GifCanvasSize(int screenWidth, int screenHeight, GifRect firstFrame) {
    return {screenWidth > 0 ? screenWidth : firstFrame.left + firstFrame.width,
            screenHeight > 0 ? screenHeight : firstFrame.top + firstFrame.height};
}

// Example: 0 or 1 hundredths give 100 ms, and 5 gives 50 ms.
int GifFrameDelayMs(int hundredths) {
    return (hundredths < 2 ? 10 : hundredths) * 10;
}

int GifPlays(std::optional<int> loopCount) {
    if (!loopCount) return 1;
    // Example: a loop count of 3 gives 4 plays.
    return *loopCount == 0 ? 0 : *loopCount + 1;
}

int GifRowAt(int stored, int height, bool interlaced) {
    if (!interlaced) return stored;
    // Each pass: its first row and its step.
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [first, step] : kPasses) {
        // Rows in this pass: for height 10, pass {0, 8} has (10 + 7) / 8 = 2 rows (0 and 8), and
        // pass {4, 8} has 1 (row 4).
        const int rows = height > first ? (height - first + step - 1) / step : 0;
        if (stored < rows) return first + stored * step;
        stored -= rows;
    }
    return height;  // beyond the frame: never drawn
}

std::uint64_t GifCanvas::BytesFor(int width, int height, bool savesPrevious) {
    // Negative sizes count as zero, and the 64-bit product does not wrap for large screens.
    const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
    return savesPrevious ? bytes * 2 : bytes;
}

GifCanvas::GifCanvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

void GifCanvas::Clear() {
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    saved_.clear();
    saved_.shrink_to_fit();
    started_ = false;
    disposal_ = GifDisposal::Keep;
}

GifRect GifCanvas::Clipped(GifRect r) const {
    // The sums are taken in long long so that left + width past INT_MAX cannot wrap.
    const long long left = std::max(0, r.left), top = std::max(0, r.top);
    const long long right = std::min<long long>(width_, static_cast<long long>(r.left) + r.width);
    const long long bottom = std::min<long long>(height_, static_cast<long long>(r.top) + r.height);
    if (right <= left || bottom <= top) return {};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

void GifCanvas::Dispose() {
    // Before the first frame, or after a frame wholly off the screen, there is nothing to undo.
    // Keep matches neither branch below.
    if (!started_ || clipped_.width == 0) return;
    const auto rowBytes = static_cast<std::size_t>(clipped_.width) * 4;
    for (int y = 0; y < clipped_.height; ++y) {
        std::uint8_t* at = pixels_.data() + (static_cast<std::size_t>(clipped_.top + y) * width_ + clipped_.left) * 4;
        if (disposal_ == GifDisposal::Background)
            std::memset(at, 0, rowBytes);
        else if (disposal_ == GifDisposal::Previous)
            std::memcpy(at, saved_.data() + y * rowBytes, rowBytes);
    }
}

void GifCanvas::BeginFrame(GifRect rect, GifDisposal disposal, const std::uint8_t* palette, int colours,
                           int transparent) {
    // Dispose reads the previous frame's clipped_, disposal_ and saved_, so it must run before
    // they are overwritten.
    Dispose();
    started_ = true;
    frame_ = rect;
    clipped_ = Clipped(rect);
    disposal_ = disposal;
    colours = std::clamp(colours, 0, 256);
    std::memset(palette_, 0, sizeof palette_);
    for (int i = 0; i < 256; ++i) {
        // Entries past `colours` keep zero RGB with alpha 255, so they draw black. A `transparent`
        // of -1 matches no index.
        if (i < colours) std::memcpy(palette_ + i * 4, palette + i * 3, 3);
        palette_[i * 4 + 3] = i == transparent ? 0 : 255;  // beyond the table: opaque black
    }
    // The area is saved before any row of the frame is drawn, so Dispose restores what lay
    // beneath.
    if (disposal == GifDisposal::Previous && clipped_.width > 0) {
        const auto rowBytes = static_cast<std::size_t>(clipped_.width) * 4;
        saved_.resize(rowBytes * clipped_.height);
        for (int y = 0; y < clipped_.height; ++y)
            std::memcpy(saved_.data() + y * rowBytes,
                        pixels_.data() + (static_cast<std::size_t>(clipped_.top + y) * width_ + clipped_.left) * 4,
                        rowBytes);
    }
}

void GifCanvas::PutRow(int y, const std::uint8_t* indices) {
    if (clipped_.width == 0) return;
    const long long row = static_cast<long long>(frame_.top) + y;
    if (y < 0 || y >= frame_.height || row < clipped_.top || row >= clipped_.top + clipped_.height) return;
    // Skips the indices left of the screen. Example: with frame left -3, the clipped left is 0 and
    // 3 indices are skipped.
    const std::uint8_t* in = indices + (clipped_.left - frame_.left);
    std::uint8_t* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + clipped_.left) * 4;
    for (int x = 0; x < clipped_.width; ++x, out += 4) {
        const std::uint8_t* c = palette_ + in[x] * 4;
        // Alpha 0 marks the transparent index, which leaves the pixel beneath as it was.
        if (c[3]) std::memcpy(out, c, 4);
    }
}

}  // namespace lc::platform
