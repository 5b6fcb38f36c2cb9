/*
 * Keeps the state of a picture view and derives from it the size the picture is shown at and the
 * range the pan offset may take. The state is the client and seen areas, the natural size,
 * stretch, fit, turn, a zoom factor (0 when not zooming) and the offset. Layout, SetFitted,
 * SetTurn and EndZoom reset zoom and offset when the state they depend on changes. PanTo and the
 * zoom calls keep the offset between Least and Limit. The free functions map sizes, points and
 * rectangles through quarter turns, and SteppedScale and WheeledScale choose the next zoom from a
 * set of stops.
 */
#include "platform/picture/ViewModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lc::platform {

namespace {

constexpr double kSame = 1e-9;  // scales this close are one stop

int Rounded(double v) {
    // Halves round away from zero.
    return static_cast<int>(std::lround(v));
}

}  // namespace

int Quarters(int quarters) {
    // Any count comes to 0..3: -1 gives 3, and 5 gives 1.
    return ((quarters % 4) + 4) % 4;
}

PixelSize TurnedSize(PixelSize size, int quarters) {
    return Quarters(quarters) % 2 ? PixelSize{size.height, size.width} : size;
}

PixelPoint TurnedPoint(PixelPoint p, PixelSize size, int quarters) {
    switch (Quarters(quarters)) {
        // This is the same mapping as TurnBgr24, with `size` the picture before turning: in a 4 x
        // 2 picture, (0, 0) goes to (1, 0).
        case 1: return {size.height - 1 - p.y, p.x};
        case 2: return {size.width - 1 - p.x, size.height - 1 - p.y};
        case 3: return {p.y, size.width - 1 - p.x};
        default: return p;
    }
}

PixelRect UpturnedRect(PixelRect r, PixelSize size, int quarters) {
    switch (Quarters(quarters)) {
        // Maps a rectangle in the turned picture back into the unturned picture of `size`, the
        // inverse of TurnedPoint. An odd number of quarter turns swaps the rectangle's width and
        // height.
        case 1: return {r.top, size.height - r.right(), r.height, r.width};
        case 2: return {size.width - r.right(), size.height - r.bottom(), r.width, r.height};
        case 3: return {size.width - r.bottom(), r.left, r.height, r.width};
        default: return r;
    }
}

bool ViewModel::Layout(PixelSize client, PixelRect seen, PixelSize natural, bool stretch) {
    // A change of client size, natural size or stretch ends any zoom and returns to the top-left.
    // A change of the seen part alone keeps the zoom and only brings the offset back into range.
    // Returns false when nothing changed.
    const bool shownChanged = !(client == client_) || !(natural == natural_) || stretch != stretch_;
    const bool seenChanged = !(seen == seen_);
    if (!shownChanged && !seenChanged) return false;
    client_ = client;
    natural_ = natural;
    stretch_ = stretch;
    seen_ = seen;
    if (shownChanged) zoom_ = 0, offset_ = {};
    // The offset is clamped only after the fields are set, because Least and Limit read them.
    offset_ = {std::clamp(offset_.x, Least().x, Limit().x), std::clamp(offset_.y, Least().y, Limit().y)};
    return true;
}

void ViewModel::Reset() {
    zoom_ = 0;
    offset_ = {};
    offset_ = Least();  // the top-left, or the middle for a picture fitted smaller than the view
}

void ViewModel::SetFitted(bool on) {
    fitted_ = on;
    Reset();
}

void ViewModel::SetTurn(int quarters) {
    turn_ = Quarters(quarters);
    Reset();
}

PixelSize ViewModel::Shown() const {
    if (natural_.width <= 0 || natural_.height <= 0) return {};
    const PixelSize natural = Natural();
    if (zoom_ > 0 || fitted_) {
        const double scale = Scale();
        // When zoomed or fitted, the shown size is the natural size times Scale, at least one
        // pixel each way: 1600 x 900 at 0.5 gives 800 x 450. Otherwise the picture fills the
        // client when stretched, or keeps its own size.
        return {std::max(1, Rounded(natural.width * scale)), std::max(1, Rounded(natural.height * scale))};
    }
    return stretch_ ? client_ : natural;
}

double ViewModel::Scale() const {
    if (zoom_ > 0) return zoom_;
    // Fitting shrinks a picture larger than the view but never enlarges a smaller one.
    if (fitted_) return std::min(1.0, FitScale());
    const PixelSize natural = Natural();
    if (natural.width <= 0 || natural.height <= 0 || !stretch_) return 1;
    return std::min(static_cast<double>(client_.width) / natural.width,
                    static_cast<double>(client_.height) / natural.height);
}

double ViewModel::FitScale() const {
    const PixelSize natural = Natural();
    if (natural.width <= 0 || natural.height <= 0) return 1;
    // For example, a client of 800 x 600 and a picture of 1600 x 900 give min(0.5, 0.667) = 0.5.
    // The floor keeps the scale above zero however small the view.
    return std::max(1e-6, std::min(static_cast<double>(client_.width) / natural.width,
                                   static_cast<double>(client_.height) / natural.height));
}

double ViewModel::Lowest() const {
    // A picture that fits only below kZoomLeast can still zoom out as far as its fitted scale.
    return std::min(kZoomLeast, FitScale());
}

PixelPoint ViewModel::Least() const {
    // A zoomed picture narrower than the view sits in its middle; otherwise its top-left goes no
    // further right than the view's.
    const PixelSize shown = Shown();
    PixelPoint least;
    const bool free = zoom_ > 0 || fitted_;
    // A view 800 wide showing a picture 500 wide gives -150, which centres the picture.
    if (free && shown.width < client_.width) least.x = -((client_.width - shown.width) / 2);
    if (free && shown.height < client_.height) least.y = -((client_.height - shown.height) / 2);
    return least;
}

PixelPoint ViewModel::Limit() const {
    // The seen part shows the picture from its own place in the view plus the offset; the offset
    // goes no further than brings the picture's far edge to the seen part's far edge.
    const PixelSize shown = Shown();
    const PixelPoint least = Least();
    // When the picture is centred, Limit equals Least, so that axis cannot pan. Otherwise, a
    // picture shown 2000 wide with the seen part ending at 800 can pan up to 1200.
    return {least.x < 0 ? least.x : std::max(0, shown.width - seen_.right()),
            least.y < 0 ? least.y : std::max(0, shown.height - seen_.bottom())};
}

bool ViewModel::CanPan() const {
    const PixelPoint least = Least(), limit = Limit();
    return limit.x > least.x || limit.y > least.y;
}

PixelRect ViewModel::Visible() const {
    const PixelSize shown = Shown();
    // Gives the seen part, moved by the offset and cut to the shown picture, in the shown
    // picture's pixels; it is empty where the seen part misses the picture.
    const int left = std::clamp(seen_.left + offset_.x, 0, shown.width);
    const int top = std::clamp(seen_.top + offset_.y, 0, shown.height);
    return {left, top, std::clamp(seen_.right() + offset_.x, left, shown.width) - left,
            std::clamp(seen_.bottom() + offset_.y, top, shown.height) - top};
}

bool ViewModel::PanTo(PixelPoint offset) {
    const PixelPoint least = Least(), limit = Limit();
    const PixelPoint kept{std::clamp(offset.x, least.x, limit.x), std::clamp(offset.y, least.y, limit.y)};
    // Returns false when clamping leaves the offset where it was, as when panning further at an
    // edge.
    if (kept == offset_) return false;
    offset_ = kept;
    return true;
}

bool ViewModel::Pan(PanMove move) {
    // A step is a tenth of the seen part, and at least one pixel.
    const int stepX = std::max(1, seen_.width / 10), stepY = std::max(1, seen_.height / 10);
    switch (move) {
        case PanMove::Left: return PanBy(-stepX, 0);
        case PanMove::Right: return PanBy(stepX, 0);
        case PanMove::Up: return PanBy(0, -stepY);
        case PanMove::Down: return PanBy(0, stepY);
        case PanMove::TopLeft: return PanTo(Least());
        case PanMove::BottomRight: return PanTo(Limit());
    }
    return false;
}

double ViewModel::PictureX(int x) const {
    const PixelSize shown = Shown();
    // Maps a view x to a picture x: with offset 100, x 200, a shown width of 2000 and a natural
    // width of 4000, the result is 600.
    return shown.width > 0 ? (x + offset_.x) * static_cast<double>(Natural().width) / shown.width : 0;
}

double ViewModel::PictureY(int y) const {
    const PixelSize shown = Shown();
    return shown.height > 0 ? (y + offset_.y) * static_cast<double>(Natural().height) / shown.height : 0;
}

bool ViewModel::ZoomTo(double scale, PixelPoint anchor) {
    const PixelSize natural = Natural();
    if (natural.width <= 0 || natural.height <= 0 || !std::isfinite(scale)) return false;
    const double kept = std::clamp(scale, Lowest(), kZoomMost);
    // Nothing changes when the clamped scale is within a relative 1e-9 of the current zoom. When
    // there is no zoom yet, any scale applies.
    if (zoom_ > 0 && std::fabs(kept - zoom_) <= kSame * zoom_) return false;
    // The picture point under the anchor, before and after.
    const double px = PictureX(anchor.x), py = PictureY(anchor.y);
    zoom_ = kept;
    const PixelSize shown = Shown();
    offset_ = {};  // a fresh place, within the new size's edges
    PanTo(
        {Rounded(px * shown.width / natural.width - anchor.x), Rounded(py * shown.height / natural.height - anchor.y)});
    return true;
}

bool ViewModel::ZoomWheel(double delta, PixelPoint anchor) {
    // Each 120 of delta multiplies the scale by kZoomStep once.
    return ZoomTo(WheeledScale(Scale(), delta, FitScale()), anchor);
}

bool ViewModel::ZoomStep(bool in, PixelPoint anchor) {
    return ZoomTo(SteppedScale(Scale(), in, FitScale()), anchor);
}

bool ViewModel::EndZoom() {
    // Returns false when no zoom was in effect. Otherwise the view goes back to its fitted or
    // natural size, at the top-left or centred.
    if (zoom_ == 0) return false;
    Reset();
    return true;
}

double ViewModel::SteppedScale(double scale, bool in, double fit) {
    const double lowest = std::min(kZoomLeast, fit);
    // The kSame nudges make a scale already on a stop move to the next stop rather than stay on
    // itself. From 1, zooming in goes to the smaller of kZoomStep and 2.
    const double power = std::log(scale) / std::log(kZoomStep);
    // The stops: the powers of 1.25 and of 2 (100%, 200%, 400%...), the fitted scale and the two
    // ends.
    double next;
    if (in) {
        next = std::min(std::pow(kZoomStep, std::floor(power + kSame) + 1),
                        std::pow(2.0, std::floor(std::log2(scale) + kSame) + 1));
        // The fitted scale counts as a stop only when it lies strictly in the direction of travel.
        if (fit > scale * (1 + kSame)) next = std::min(next, fit);
        next = std::min(next, kZoomMost);
    } else {
        next = std::max(std::pow(kZoomStep, std::ceil(power - kSame) - 1),
                        std::pow(2.0, std::ceil(std::log2(scale) - kSame) - 1));
        if (fit < scale * (1 - kSame)) next = std::max(next, fit);
        next = std::max(next, lowest);
    }
    return std::clamp(next, lowest, kZoomMost);
}

double ViewModel::WheeledScale(double scale, double delta, double fit) {
    double next = scale * std::pow(kZoomStep, delta / 120.0);
    for (const double stop : {1.0, fit}) {
        // A move that would cross 1 or the fitted scale stops on it: from 0.9, a wheel turn that
        // would reach 1.1 gives 1.
        if (scale < stop * (1 - kSame) && next > stop) next = stop;
        if (scale > stop * (1 + kSame) && next < stop) next = stop;
    }
    return std::clamp(next, std::min(kZoomLeast, fit), kZoomMost);
}

}  // namespace lc::platform
