#include "platform/picture/Orientation.h"

namespace lc::platform {

namespace {

// Every orientation is a linear map of the stored coordinates plus an offset:
// shown x = xx * x + xy * y + x0, shown y = yx * x + yy * y + y0.
// Keeping all eight in one table lets ShownPlace and ShownRow never disagree.
struct Map {
    int xx, xy, x0;
    int yx, yy, y0;
};

Map MapOf(int orientation, int width, int height) {
    const int right = width - 1, bottom = height - 1;
    switch (orientation) {
        case 2: return {-1, 0, right, 0, 1, 0};
        case 3: return {-1, 0, right, 0, -1, bottom};
        case 4: return {1, 0, 0, 0, -1, bottom};
        case 5: return {0, 1, 0, 1, 0, 0};
        case 6: return {0, -1, bottom, 1, 0, 0};  // stored top row becomes the right column
        case 7: return {0, -1, bottom, -1, 0, right};
        case 8: return {0, 1, 0, -1, 0, right};  // stored top row becomes the left column
        default: return {1, 0, 0, 0, 1, 0};
    }
}

Point Apply(const Map& m, int x, int y) {
    return {m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
}

}  // namespace

Size ShownSize(int orientation, int width, int height) noexcept {
    if (OnItsSide(orientation)) return {height, width};
    return {width, height};
}

Point ShownPlace(int orientation, int width, int height, int x, int y) noexcept {
    return Apply(MapOf(orientation, width, height), x, y);
}

RowStep ShownRow(int orientation, int width, int height, int y) noexcept {
    const Map m = MapOf(orientation, width, height);
    return {Apply(m, 0, y), m.xx, m.yx};
}

}  // namespace lc::platform
