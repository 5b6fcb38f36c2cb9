// Where the pixels of a decoded picture go when it is shown upright by its recorded orientation
// (1..8, see ExifOrientation). Orientations 5..8 lie on their side, so the shown picture is
// `height` wide and `width` tall. Any other orientation value is taken as 1, as stored.
#pragma once

namespace lc::platform {

struct Size {
    int width, height;
};

struct Point {
    int x, y;
};

// The first shown place of a stored row, and how the shown place moves for each next pixel.
struct RowStep {
    Point first;
    int dx, dy;
};

// Whether the orientation lies the picture on its side (5..8): shown, it is as wide as it is
// stored tall.
[[nodiscard]] constexpr bool OnItsSide(int orientation) noexcept {
    return orientation >= 5 && orientation <= 8;
}

[[nodiscard]] Size ShownSize(int orientation, int width, int height) noexcept;

// Where stored pixel (x, y) of a `width` x `height` picture lands in the upright picture.
// 2 mirrors left-right, 3 turns half round, 4 mirrors top-bottom, 5 mirrors across the
// top-left/bottom-right diagonal, 6 turns a quarter clockwise, 7 mirrors across the other
// diagonal, 8 turns a quarter counter-clockwise.
[[nodiscard]] Point ShownPlace(int orientation, int width, int height, int x, int y) noexcept;

// ShownPlace for a whole stored row `y` at once, so a decoder can write each row straight into
// the upright picture: pixel x of the row lands at first + x * (dx, dy).
[[nodiscard]] RowStep ShownRow(int orientation, int width, int height, int y) noexcept;

}  // namespace lc::platform
