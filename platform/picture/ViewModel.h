// Which part of the picture the view shows, and where: the one owner of the picture's place in
// its view. The sizing rules give the view its size; the model says at what size the picture is
// drawn there, how far it has been moved (panned) when it is larger than the part of the view
// that can be seen, how far the user has zoomed it and how it is turned. Plain data with small
// verbs that say whether anything changed; drawing is the view's. Pixels throughout.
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

// A picture turned by quarters clockwise (0 to 3; any other count is taken modulo 4).
[[nodiscard]] int Quarters(int quarters);
// The size of a `size` picture once turned.
[[nodiscard]] PixelSize TurnedSize(PixelSize size, int quarters);
// Where pixel `p` of an upright `size` picture lands once the picture is turned.
[[nodiscard]] PixelPoint TurnedPoint(PixelPoint p, PixelSize size, int quarters);
// The rectangle of the upright `size` picture that `turned` (a rectangle of the turned picture)
// shows: what must be scaled to draw that part turned.
[[nodiscard]] PixelRect UpturnedRect(PixelRect turned, PixelSize size, int quarters);

// The zoom's limits and stops.
inline constexpr double kZoomLeast = 1.0 / 16, kZoomMost = 32, kZoomStep = 1.25;

class ViewModel {
public:
    // What the rules and the screen give the view: its client size, the part of it that can be
    // seen (not beyond the window or the screen), the picture's natural size as stored, before
    // the user's turn (0 x 0: none) and whether it is stretched to the view. A change of what is
    // shown (another size of view or of picture, stretching, another picture) ends a zoom and puts
    // the picture back at its top-left; a change of the part seen alone only keeps the pan within
    // the edges. True when anything changed.
    bool Layout(PixelSize client, PixelRect seen, PixelSize natural, bool stretch);
    // Back to the top-left, unzoomed: another picture (even of the same size), or a size the
    // program gives the view (a size command, a resize the view follows), even when it is the
    // size it had. The turn stays.
    void Reset();

    // Full screen: the picture fitted into the view but never enlarged, in its middle, instead of
    // the size the rules give. Ends zoom and pan.
    void SetFitted(bool on);
    [[nodiscard]] bool Fitted() const { return fitted_; }

    // The user's turn on top of the picture's own orientation; a turn ends zoom and pan.
    [[nodiscard]] int Turn() const { return turn_; }
    void SetTurn(int quarters);
    // The picture's natural size as turned: what the title and the rules see.
    [[nodiscard]] PixelSize Natural() const { return TurnedSize(natural_, turn_); }

    // The size the picture is drawn at (turned): zoomed, the natural size at the zoom's scale;
    // else the view's client size when stretched, or its own.
    [[nodiscard]] PixelSize Shown() const;
    // Where the picture's top-left is, up and left of the view's: how far it is moved, never
    // beyond its edges. Negative when a zoomed picture smaller than the view sits in its middle.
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

    // ---- zoom ----
    [[nodiscard]] bool Zoomed() const { return zoom_ > 0; }
    // The scale the picture is drawn at: the zoom's, else the smaller of the two the rules left.
    [[nodiscard]] double Scale() const;
    // The largest scale at which the whole picture shows in the view.
    [[nodiscard]] double FitScale() const;
    // Zooms to `scale` (kept between the least, or the fitted scale when smaller, and the most)
    // about `anchor`, a point of the view whose picture point stays where it is as far as the
    // edges allow.
    bool ZoomTo(double scale, PixelPoint anchor);
    // A wheel's turn: 1.25 to the power of delta / 120, pausing at 100% and at the fitted scale.
    bool ZoomWheel(double delta, PixelPoint anchor);
    // One step in or out: at most 1.25 times the last, to the next power of 1.25 or of 2, never
    // over 100% or the fitted scale.
    bool ZoomStep(bool in, PixelPoint anchor);
    // Back to what the rules give.
    bool EndZoom();
    // The scale a step in or out from `scale` goes to, with `fit` as a stop; pure, for the tests.
    [[nodiscard]] static double SteppedScale(double scale, bool in, double fit);
    // The scale a wheel's `delta` from `scale` goes to.
    [[nodiscard]] static double WheeledScale(double scale, double delta, double fit);
    // The picture point (natural pixels, turned) under view point `p`.
    [[nodiscard]] double PictureX(int x) const;
    [[nodiscard]] double PictureY(int y) const;

private:
    [[nodiscard]] PixelPoint Least() const;  // the smallest offset
    [[nodiscard]] PixelPoint Limit() const;  // the largest offset
    [[nodiscard]] double Lowest() const;     // the least zoom

    PixelSize client_, natural_;
    PixelRect seen_;
    bool stretch_ = false;
    PixelPoint offset_;
    double zoom_ = 0;  // 0: not zoomed
    int turn_ = 0;
    bool fitted_ = false;
};

}  // namespace lc::platform
