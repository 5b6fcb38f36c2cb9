// Where the picture sits in its view: the size it is drawn at, how far it can be moved, and when
// it goes back to its top-left.
#include <gtest/gtest.h>

#include "platform/picture/ViewModel.h"

namespace lc::test {
namespace {

using platform::PanMove;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::ViewModel;

// A 3000 x 2000 picture at full size in a view of its size, of which a 1000 x 800 window shows
// the top-left part.
ViewModel FullSizeInWindow() {
    ViewModel m;
    m.Layout({3000, 2000}, {0, 0, 1000, 800}, {3000, 2000}, false);
    return m;
}

TEST(ViewModel, TheShownSizeIsTheViewsWhenStretchedElseThePictures) {
    ViewModel m;
    m.Layout({500, 400}, {0, 0, 500, 400}, {3000, 2000}, true);
    EXPECT_EQ(m.Shown(), (PixelSize{500, 400}));
    EXPECT_FALSE(m.CanPan());
    m.Layout({3000, 2000}, {0, 0, 1000, 800}, {3000, 2000}, false);
    EXPECT_EQ(m.Shown(), (PixelSize{3000, 2000}));
    EXPECT_TRUE(m.CanPan());
    m.Layout({3000, 2000}, {0, 0, 1000, 800}, {0, 0}, false);  // no picture
    EXPECT_EQ(m.Shown(), (PixelSize{0, 0}));
    EXPECT_FALSE(m.CanPan());
}

TEST(ViewModel, PansStayWithinThePicturesEdges) {
    struct Case {
        PixelPoint to, kept;
    } cases[] = {
        {{500, 300}, {500, 300}},     {{-5, -1}, {0, 0}},      {{2000, 1200}, {2000, 1200}},
        {{2001, 1201}, {2000, 1200}}, {{99999, 5}, {2000, 5}}, {{-99999, 99999}, {0, 1200}},
    };
    for (const auto& c : cases) {
        ViewModel m = FullSizeInWindow();
        m.PanTo(c.to);
        EXPECT_EQ(m.Offset(), c.kept) << c.to.x << "," << c.to.y;
        // The part shown is always inside the picture and as large as the part seen.
        const PixelRect v = m.Visible();
        EXPECT_EQ(v, (PixelRect{c.kept.x, c.kept.y, 1000, 800}));
    }
    // A picture wider than the window but not taller moves only sideways.
    ViewModel wide;
    wide.Layout({3000, 600}, {0, 0, 1000, 600}, {3000, 600}, false);
    wide.PanBy(400, 400);
    EXPECT_EQ(wide.Offset(), (PixelPoint{400, 0}));
    // A picture the window shows whole does not move.
    ViewModel small;
    small.Layout({300, 200}, {0, 0, 300, 200}, {300, 200}, false);
    EXPECT_FALSE(small.PanBy(10, 10));
    EXPECT_FALSE(small.Pan(PanMove::BottomRight));
    EXPECT_EQ(small.Offset(), (PixelPoint{0, 0}));
}

TEST(ViewModel, KeysMoveByATenthOfThePartSeenOrToACorner) {
    struct Case {
        PanMove move;
        PixelPoint from, to;
    } cases[] = {
        {PanMove::Right, {0, 0}, {100, 0}},
        {PanMove::Down, {0, 0}, {0, 80}},
        {PanMove::Left, {500, 500}, {400, 500}},
        {PanMove::Up, {500, 500}, {500, 420}},
        {PanMove::Left, {50, 0}, {0, 0}},
        {PanMove::Right, {1950, 0}, {2000, 0}},
        {PanMove::BottomRight, {7, 7}, {2000, 1200}},
        {PanMove::TopLeft, {700, 900}, {0, 0}},
    };
    for (const auto& c : cases) {
        ViewModel m = FullSizeInWindow();
        m.PanTo(c.from);
        m.Pan(c.move);
        EXPECT_EQ(m.Offset(), c.to) << static_cast<int>(c.move) << " from " << c.from.x << "," << c.from.y;
    }
}

TEST(ViewModel, WhatChangesTheShownPictureGoesBackToTheTopLeft) {
    struct Case {
        const char* what;
        PixelSize client;
        PixelRect seen;
        PixelSize natural;
        bool stretch;
        PixelPoint after;
    } cases[] = {
        {"nothing changed", {3000, 2000}, {0, 0, 1000, 800}, {3000, 2000}, false, {600, 600}},
        {"the window grew", {3000, 2000}, {0, 0, 1200, 1000}, {3000, 2000}, false, {600, 600}},
        {"the window grew past the pan", {3000, 2000}, {0, 0, 2800, 1500}, {3000, 2000}, false, {200, 500}},
        {"double size", {6000, 4000}, {0, 0, 1000, 800}, {3000, 2000}, true, {0, 0}},
        {"another picture size", {3000, 2000}, {0, 0, 1000, 800}, {3000, 1999}, false, {0, 0}},
        {"stretched to the view", {3000, 2000}, {0, 0, 1000, 800}, {3000, 2000}, true, {0, 0}},
        {"in-screen size", {1000, 800}, {0, 0, 1000, 800}, {3000, 2000}, true, {0, 0}},
    };
    for (const auto& c : cases) {
        ViewModel m = FullSizeInWindow();
        m.PanTo({600, 600});
        m.Layout(c.client, c.seen, c.natural, c.stretch);
        EXPECT_EQ(m.Offset(), c.after) << c.what;
    }
    ViewModel m = FullSizeInWindow();
    m.PanTo({600, 600});
    m.Reset();  // an open, or a size command, even one that leaves the size as it was
    EXPECT_EQ(m.Offset(), (PixelPoint{0, 0}));
}

}  // namespace
}  // namespace lc::test
