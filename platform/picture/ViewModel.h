// Which part of the picture the view shows, and where: the one owner of the picture's place in
// its view. The sizing rules give the view its size; the model says at what size the picture is
// drawn there and how far it has been moved (panned) when it is larger than the part of the view
// that can be seen. Plain data with small verbs that say whether anything changed; drawing is the
// view's. Pixels throughout.
#pragma once

#include "platform/picture/PictureRules.h"
#include "platform/platform.h"

namespace lc::platform {

struct PixelPoint {
    int x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
    [[nodiscard]] int right() const { return left + width; }
    [[nodiscard]] int bottom() const { return top + height; }
};

class ViewModel {
public:
    // What the rules and the screen give the view: its client size, the part of it that can be
    // seen (not beyond the window or the screen), the picture's natural size (0 x 0: none) and
    // whether it is stretched to the view. A change of what is shown (another size of view or of
    // picture, stretching, another picture) puts the picture back at its top-left; a change of
    // the part seen alone only keeps the pan within the edges. True when anything changed.
    bool Layout(PixelSize client, PixelRect seen, PixelSize natural, bool stretch);
    // Back to the top-left: another picture (even of the same size), or a size the program gives
    // the view (a size command, a resize the view follows), even when it is the size it had.
    void Reset() { offset_ = {}; }

    // The size the picture is drawn at: the view's client size when stretched, else its own.
    [[nodiscard]] PixelSize Shown() const;
    // How far the picture is moved up and left, never beyond its edges.
    [[nodiscard]] PixelPoint Offset() const { return offset_; }
    // True when the picture is larger than the part seen, in either direction.
    [[nodiscard]] bool CanPan() const;
    // The part of the picture (as drawn, at its shown size) that the seen part of the view shows.
    [[nodiscard]] PixelRect Visible() const;

    // Moves the picture so that `offset` is its top-left's distance, kept within its edges.
    bool PanTo(PixelPoint offset);
    bool PanBy(int dx, int dy) { return PanTo({offset_.x + dx, offset_.y + dy}); }
    // A key's move: a tenth of the part seen, or to the top-left or bottom-right corner.
    bool Pan(PanMove move);

private:
    [[nodiscard]] PixelPoint Limit() const;  // the largest offset

    PixelSize client_, natural_;
    PixelRect seen_;
    bool stretch_ = false;
    PixelPoint offset_;
};

}  // namespace lc::platform
