// Showing a decoded picture upright: the shown size, where each stored pixel lands, and the
// row-at-a-time form the decoder writes with, for all eight recorded orientations.
#include <gtest/gtest.h>

#include <vector>

#include "platform/picture/Orientation.h"

namespace lc::test {
namespace {

using platform::Point;
using platform::RowStep;
using Grid = std::vector<std::vector<int>>;  // [row][column] of pixel ids

// Shows a stored grid of ids by ShownPlace; a pixel landing outside or on another fails.
Grid Show(int orientation, const Grid& stored) {
    const int width = static_cast<int>(stored[0].size()), height = static_cast<int>(stored.size());
    const auto size = platform::ShownSize(orientation, width, height);
    Grid shown(static_cast<std::size_t>(size.height), std::vector<int>(static_cast<std::size_t>(size.width), -1));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Point p = platform::ShownPlace(orientation, width, height, x, y);
            const bool inside = p.x >= 0 && p.x < size.width && p.y >= 0 && p.y < size.height;
            EXPECT_TRUE(inside) << "stored (" << x << "," << y << ") lands at (" << p.x << "," << p.y << ")";
            if (!inside) continue;
            int& slot = shown[static_cast<std::size_t>(p.y)][static_cast<std::size_t>(p.x)];
            EXPECT_EQ(slot, -1) << "stored (" << x << "," << y << ") lands on another pixel";
            slot = stored[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        }
    }
    return shown;
}

Grid Ids(int width, int height) {
    Grid g(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = y * width + x;
    return g;
}

// The stored 3x2 picture
//   0 1 2
//   3 4 5
// as it must look once shown, drawn by hand from what each orientation means.
TEST(Orientation, EachOrientationShowsThePictureAsDrawn) {
    struct Case {
        int orientation;
        Grid shown;
    } cases[] = {
        {1, {{0, 1, 2}, {3, 4, 5}}},   {2, {{2, 1, 0}, {5, 4, 3}}},  // mirrored left-right
        {3, {{5, 4, 3}, {2, 1, 0}}},                                 // half turn
        {4, {{3, 4, 5}, {0, 1, 2}}},                                 // mirrored top-bottom
        {5, {{0, 3}, {1, 4}, {2, 5}}},                               // across the main diagonal
        {6, {{3, 0}, {4, 1}, {5, 2}}},                               // quarter turn clockwise
        {7, {{5, 2}, {4, 1}, {3, 0}}},                               // across the other diagonal
        {8, {{2, 5}, {1, 4}, {0, 3}}},                               // quarter turn counter-clockwise
        {0, {{0, 1, 2}, {3, 4, 5}}},                                 // values out of range are as stored
        {9, {{0, 1, 2}, {3, 4, 5}}},   {-1, {{0, 1, 2}, {3, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const auto size = platform::ShownSize(c.orientation, 3, 2);
        EXPECT_EQ(size.width, static_cast<int>(c.shown[0].size()));
        EXPECT_EQ(size.height, static_cast<int>(c.shown.size()));
        EXPECT_EQ(Show(c.orientation, Ids(3, 2)), c.shown);
    }
}

// Where the stored top-left and top-right pixels end up, on a picture of another shape.
TEST(Orientation, StoredTopCornersLandInTheRightShownCorners) {
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Case {
        int orientation;
        Corner topLeft, topRight;
    } cases[] = {
        {1, TopLeft, TopRight},       {2, TopRight, TopLeft},   {3, BottomRight, BottomLeft},
        {4, BottomLeft, BottomRight}, {5, TopLeft, BottomLeft}, {6, TopRight, BottomRight},
        {7, BottomRight, TopRight},   {8, BottomLeft, TopLeft},
    };
    const int width = 5, height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const auto size = platform::ShownSize(c.orientation, width, height);
        const auto at = [&](Corner k) {
            return Point{k == TopRight || k == BottomRight ? size.width - 1 : 0,
                         k == BottomLeft || k == BottomRight ? size.height - 1 : 0};
        };
        const Point tl = platform::ShownPlace(c.orientation, width, height, 0, 0);
        const Point tr = platform::ShownPlace(c.orientation, width, height, width - 1, 0);
        EXPECT_EQ(tl.x, at(c.topLeft).x);
        EXPECT_EQ(tl.y, at(c.topLeft).y);
        EXPECT_EQ(tr.x, at(c.topRight).x);
        EXPECT_EQ(tr.y, at(c.topRight).y);
    }
}

TEST(Orientation, EveryPixelOfAnyShapeLandsOnItsOwnShownPixel) {
    const struct { int width, height; } shapes[] = {{1, 1}, {1, 4}, {4, 1}, {2, 3}, {5, 3}};
    for (const auto& s : shapes) {
        for (int orientation = 0; orientation <= 9; ++orientation) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " orientation " << orientation);
            const auto size = platform::ShownSize(orientation, s.width, s.height);
            const bool onItsSide = orientation >= 5 && orientation <= 8;
            EXPECT_EQ(size.width, onItsSide ? s.height : s.width);
            EXPECT_EQ(size.height, onItsSide ? s.width : s.height);
            // Show() fails on any pixel outside or doubled; with w*h pixels that makes it onto.
            (void)Show(orientation, Ids(s.width, s.height));
        }
    }
}

TEST(Orientation, WritingRowByRowPutsEveryPixelWhereShownPlaceDoes) {
    const struct { int width, height; } shapes[] = {{1, 1}, {1, 4}, {4, 1}, {3, 2}, {5, 3}};
    for (const auto& s : shapes) {
        for (int orientation = 0; orientation <= 9; ++orientation) {
            for (int y = 0; y < s.height; ++y) {
                const RowStep row = platform::ShownRow(orientation, s.width, s.height, y);
                for (int x = 0; x < s.width; ++x) {
                    const Point want = platform::ShownPlace(orientation, s.width, s.height, x, y);
                    EXPECT_EQ(row.first.x + x * row.dx, want.x) << orientation << " at (" << x << "," << y << ")";
                    EXPECT_EQ(row.first.y + x * row.dy, want.y) << orientation << " at (" << x << "," << y << ")";
                }
            }
        }
    }
}

}  // namespace
}  // namespace lc::test
