#include "platform/picture/ViewModel.h"

#include <algorithm>

namespace lc::platform {

bool ViewModel::Layout(PixelSize client, PixelRect seen, PixelSize natural, bool stretch) {
    const bool shownChanged = !(client == client_) || !(natural == natural_) || stretch != stretch_;
    const bool seenChanged = !(seen == seen_);
    if (!shownChanged && !seenChanged) return false;
    client_ = client;
    natural_ = natural;
    stretch_ = stretch;
    seen_ = seen;
    if (shownChanged) offset_ = {};
    PanTo(offset_);
    return true;
}

PixelSize ViewModel::Shown() const {
    if (natural_.width <= 0 || natural_.height <= 0) return {};
    return stretch_ ? client_ : natural_;
}

PixelPoint ViewModel::Limit() const {
    // The seen part shows the picture from its own place in the view plus the offset; the offset
    // goes no further than brings the picture's far edge to the seen part's far edge.
    const PixelSize shown = Shown();
    return {std::max(0, shown.width - seen_.right()), std::max(0, shown.height - seen_.bottom())};
}

bool ViewModel::CanPan() const {
    const PixelPoint limit = Limit();
    return limit.x > 0 || limit.y > 0;
}

PixelRect ViewModel::Visible() const {
    const PixelSize shown = Shown();
    const int left = std::clamp(seen_.left + offset_.x, 0, shown.width);
    const int top = std::clamp(seen_.top + offset_.y, 0, shown.height);
    return {left, top, std::clamp(seen_.right() + offset_.x, left, shown.width) - left,
            std::clamp(seen_.bottom() + offset_.y, top, shown.height) - top};
}

bool ViewModel::PanTo(PixelPoint offset) {
    const PixelPoint limit = Limit();
    const PixelPoint kept{std::clamp(offset.x, 0, limit.x), std::clamp(offset.y, 0, limit.y)};
    if (kept == offset_) return false;
    offset_ = kept;
    return true;
}

bool ViewModel::Pan(PanMove move) {
    const int stepX = std::max(1, seen_.width / 10), stepY = std::max(1, seen_.height / 10);
    switch (move) {
        case PanMove::Left: return PanBy(-stepX, 0);
        case PanMove::Right: return PanBy(stepX, 0);
        case PanMove::Up: return PanBy(0, -stepY);
        case PanMove::Down: return PanBy(0, stepY);
        case PanMove::TopLeft: return PanTo({0, 0});
        case PanMove::BottomRight: return PanTo(Limit());
    }
    return false;
}

}  // namespace lc::platform
