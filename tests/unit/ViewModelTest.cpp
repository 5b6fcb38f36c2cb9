// Where the picture sits in its view: the size it is drawn at, how far it can be moved, and when
// it goes back to its top-left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// A 6000 x 4000 photo fitted into a 1500 x 1000 view, stretched, as an open leaves it.
ViewModel FittedPhoto() {
    ViewModel m;
    m.Layout({1500, 1000}, {0, 0, 1500, 1000}, {6000, 4000}, true);
    return m;
}

TEST(ViewModel, AZoomKeepsThePicturePointUnderTheAnchor) {
    struct Case {
        double scale;
        PixelPoint anchor;
    } cases[] = {
        {1.0, {750, 500}}, {1.0, {300, 200}},  {0.5, {1200, 900}},
        {4.0, {10, 990}},  {32.0, {777, 333}}, {0.3125, {1499, 0}},
    };
    for (const auto& c : cases) {
        ViewModel m = FittedPhoto();
        const double px = m.PictureX(c.anchor.x), py = m.PictureY(c.anchor.y);
        EXPECT_TRUE(m.ZoomTo(c.scale, c.anchor));
        EXPECT_TRUE(m.Zoomed());
        EXPECT_EQ(m.Shown(), (PixelSize{static_cast<int>(6000 * c.scale), static_cast<int>(4000 * c.scale)}));
        // Within one screen pixel: a picture pixel is 1 / scale screen pixels.
        EXPECT_NEAR(m.PictureX(c.anchor.x), px, 1 / c.scale + 1e-9) << c.scale;
        EXPECT_NEAR(m.PictureY(c.anchor.y), py, 1 / c.scale + 1e-9) << c.scale;
        // and again from there, about another point
        const double qx = m.PictureX(c.anchor.x / 2), qy = m.PictureY(c.anchor.y / 2);
        m.ZoomTo(c.scale * 1.25, {c.anchor.x / 2, c.anchor.y / 2});
        EXPECT_NEAR(m.PictureX(c.anchor.x / 2), qx, 1 / c.scale);
        EXPECT_NEAR(m.PictureY(c.anchor.y / 2), qy, 1 / c.scale);
    }
}

TEST(ViewModel, AZoomedPictureSmallerThanTheViewSitsInItsMiddleElseStaysWithinItsEdges) {
    ViewModel m = FittedPhoto();
    m.ZoomTo(0.125, {0, 0});  // 750 x 500 in 1500 x 1000
    EXPECT_EQ(m.Offset(), (PixelPoint{-375, -250}));
    EXPECT_FALSE(m.CanPan());
    EXPECT_FALSE(m.PanBy(100, 100));
    EXPECT_EQ(m.Visible(), (PixelRect{0, 0, 750, 500}));
    // Wider than the view but not taller: it moves only sideways and sits in the middle upright.
    ViewModel wide;
    wide.Layout({1000, 1000}, {0, 0, 1000, 1000}, {4000, 1000}, true);
    wide.ZoomTo(0.5, {0, 0});  // 2000 x 500
    EXPECT_EQ(wide.Offset(), (PixelPoint{0, -250}));
    wide.PanBy(5000, 5000);
    EXPECT_EQ(wide.Offset(), (PixelPoint{1000, -250}));
    // Zoomed in at a corner: the corner stays, the picture never leaves the view's edge.
    ViewModel corner = FittedPhoto();
    corner.ZoomTo(1, {0, 0});
    EXPECT_EQ(corner.Offset(), (PixelPoint{0, 0}));
    corner.ZoomTo(2, {1500, 1000});  // the picture's 1500,1000 stays at the view's far corner
    EXPECT_EQ(corner.Offset(), (PixelPoint{1500, 1000}));
    corner.Pan(PanMove::BottomRight);
    EXPECT_EQ(corner.Offset(), (PixelPoint{12000 - 1500, 8000 - 1000}));
}

TEST(ViewModel, StepsGoAtMostAQuarterFurtherAndStopAtFullAndFittedSizes) {
    struct Case {
        double from;
        bool in;
        double fit, to;
    } cases[] = {
        {1.0, true, 0.25, 1.25},
        {1.0, false, 0.25, 0.8},
        {0.25, true, 0.25, 0.262144},  // 1.25^-6
        {0.2, true, 0.25, 0.2097152},  // 1.25^-7
        {0.24, true, 0.25, 0.25},      // the fitted scale is never stepped over
        {0.3, false, 0.25, 0.262144},
        {0.262144, false, 0.25, 0.25},
        {0.9, true, 0.25, 1.0},  // nor is 100%
        {1.1, false, 0.25, 1.0},
        {28.4217094304, true, 0.25, 32.0},
        {32.0, true, 0.25, 32.0},  // the most
        {0.07, false, 0.25, 0.068719476736},
        {0.065, false, 0.25, 1.0 / 16},
        {1.0 / 16, false, 0.25, 1.0 / 16},   // the least
        {0.01, false, 0.01, 0.01},           // or the fitted scale when it is smaller
        {0.01, true, 0.01, 0.011529215046},  // 1.25^-20
        {0.6, true, 0.7, 0.64},
        {1.953125, true, 0.25, 2.0},  // the powers of 2 are stops too: 400% is reached by steps
        {2.0, true, 0.25, 2.44140625},
        {3.814697265625, true, 0.25, 4.0},
        {4.0, false, 0.25, 3.814697265625},
        {0.4096, false, 0.25, 0.32768},
        {0.64, true, 0.7, 0.7},
        {0.7, true, 0.7, 0.8},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ViewModel::SteppedScale(c.from, c.in, c.fit), c.to, 1e-5)
            << c.from << (c.in ? " in" : " out") << " fit " << c.fit;
    // From the least to the most and back, no step is larger than 1.25 times.
    for (const double fit : {0.25, 1.0, 3.0, 0.003}) {
        int steps = 0;
        bool sawFit = false, sawFull = false;
        for (double s = std::min(1.0 / 16, fit); s < 32 && steps < 1000; ++steps) {
            const double next = ViewModel::SteppedScale(s, true, fit);
            EXPECT_GT(next, s);
            EXPECT_LE(next / s, 1.25 + 1e-9);
            sawFit = sawFit || std::fabs(next - fit) < 1e-12;
            sawFull = sawFull || std::fabs(next - 1) < 1e-12;
            s = next;
        }
        EXPECT_TRUE(sawFull) << fit;
        EXPECT_TRUE(sawFit || fit <= 1.0 / 16) << fit;
    }
}

TEST(ViewModel, TheWheelTakesFractionsAndPausesAtFullAndFittedSizes) {
    struct Case {
        double from, delta, fit, to;
    } cases[] = {
        {1.0, 120, 0.25, 1.25}, {1.0, -120, 0.25, 0.8},     {1.0, 12, 0.25, 1.0225651826}, {1.0, 240, 0.25, 1.5625},
        {0.9, 120, 0.25, 1.0},  {1.1, -120, 0.25, 1.0},     {0.3, -240, 0.25, 0.25},       {0.2, 360, 0.25, 0.25},
        {30, 120, 0.25, 32},    {0.07, -120, 0.25, 0.0625}, {0.2, 360, 0.1, 0.390625},     {2.0, -1200, 0.25, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ViewModel::WheeledScale(c.from, c.delta, c.fit), c.to, 1e-5) << c.from << " by " << c.delta;
    // Ten fractions of a notch come to one notch.
    ViewModel m = FittedPhoto();
    m.ZoomTo(1, {750, 500});
    for (int i = 0; i < 10; ++i) m.ZoomWheel(12, {750, 500});
    EXPECT_NEAR(m.Scale(), 1.25, 1e-9);
}

TEST(ViewModel, TheScaleStartsFromTheRulesAndEndsWithThem) {
    ViewModel m = FittedPhoto();
    EXPECT_FALSE(m.Zoomed());
    EXPECT_DOUBLE_EQ(m.Scale(), 0.25);
    EXPECT_DOUBLE_EQ(m.FitScale(), 0.25);
    EXPECT_TRUE(m.ZoomStep(true, {750, 500}));
    EXPECT_NEAR(m.Scale(), 0.262144, 1e-6);
    EXPECT_FALSE(m.EndZoom() && m.Zoomed());
    EXPECT_EQ(m.Shown(), (PixelSize{1500, 1000}));
    EXPECT_EQ(m.Offset(), (PixelPoint{0, 0}));
    // Not stretched (full size), the rules' scale is 1; a window of another shape takes the
    // smaller of its two scales.
    ViewModel full = FullSizeInWindow();
    EXPECT_DOUBLE_EQ(full.Scale(), 1);
    ViewModel squashed;
    squashed.Layout({1500, 500}, {0, 0, 1500, 500}, {6000, 4000}, true);
    EXPECT_DOUBLE_EQ(squashed.Scale(), 0.125);
    // What ends a zoom: a reset (an open, a size command), a new size of view, a turn.
    const auto zoomed = [] {
        ViewModel z = FittedPhoto();
        z.ZoomTo(2, {100, 100});
        return z;
    };
    ViewModel a = zoomed();
    a.Reset();
    ViewModel b = zoomed();
    b.Layout({1400, 1000}, {0, 0, 1400, 1000}, {6000, 4000}, true);
    ViewModel c = zoomed();
    c.SetTurn(1);
    ViewModel d = zoomed();
    d.Layout({1500, 1000}, {0, 0, 700, 1000}, {6000, 4000}, true);  // only the part seen: the zoom stays
    for (const ViewModel* v : {&a, &b, &c}) {
        EXPECT_FALSE(v->Zoomed());
        EXPECT_EQ(v->Offset(), (PixelPoint{0, 0}));
    }
    EXPECT_TRUE(d.Zoomed());
}

TEST(ViewModel, TurnsSwapSizesAndCarryPointsAndParts) {
    const PixelSize size{4, 3};
    struct Case {
        int quarters;
        PixelSize size;
        PixelPoint topLeft, bottomLeft;  // where the upright picture's corners land
        PixelRect part, upright;         // a part of the turned picture, and what it shows
    } cases[] = {
        {0, {4, 3}, {0, 0}, {0, 2}, {1, 0, 2, 1}, {1, 0, 2, 1}},
        {1, {3, 4}, {2, 0}, {0, 0}, {0, 0, 1, 2}, {0, 2, 2, 1}},
        {2, {4, 3}, {3, 2}, {3, 0}, {0, 0, 1, 2}, {3, 1, 1, 2}},
        {3, {3, 4}, {0, 3}, {2, 3}, {0, 0, 1, 2}, {2, 0, 2, 1}},
        {-1, {3, 4}, {0, 3}, {2, 3}, {0, 0, 1, 2}, {2, 0, 2, 1}},
        {5, {3, 4}, {2, 0}, {0, 0}, {0, 0, 1, 2}, {0, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::TurnedSize(size, c.quarters), c.size) << c.quarters;
        EXPECT_EQ(platform::TurnedPoint({0, 0}, size, c.quarters), c.topLeft) << c.quarters;
        EXPECT_EQ(platform::TurnedPoint({0, 2}, size, c.quarters), c.bottomLeft) << c.quarters;
        EXPECT_EQ(platform::UpturnedRect(c.part, size, c.quarters), c.upright) << c.quarters;
        // Every pixel of the upright part lands inside the turned part.
        for (int y = c.upright.top; y < c.upright.bottom(); ++y)
            for (int x = c.upright.left; x < c.upright.right(); ++x) {
                const PixelPoint t = platform::TurnedPoint({x, y}, size, c.quarters);
                EXPECT_TRUE(t.x >= c.part.left && t.x < c.part.right() && t.y >= c.part.top && t.y < c.part.bottom())
                    << c.quarters << ": " << x << "," << y;
            }
    }
    // The model: the turned size is what is shown and what the rules see.
    ViewModel m;
    m.Layout({4000, 6000}, {0, 0, 1000, 800}, {6000, 4000}, false);
    m.SetTurn(1);
    EXPECT_EQ(m.Natural(), (PixelSize{4000, 6000}));
    EXPECT_EQ(m.Shown(), (PixelSize{4000, 6000}));
    EXPECT_EQ(m.Turn(), 1);
    m.SetTurn(m.Turn() - 1);
    EXPECT_EQ(m.Natural(), (PixelSize{6000, 4000}));
}

TEST(ViewModel, FullScreenFitsThePictureNeverLargerThanItIsInTheMiddle) {
    struct Case {
        PixelSize natural;
        PixelSize shown;
        PixelPoint offset;
    } cases[] = {
        {{6000, 4000}, {1280, 853}, {0, -85}},   // shrunk to fit
        {{640, 480}, {640, 480}, {-320, -272}},  // never enlarged
        {{1000, 2048}, {500, 1024}, {-390, 0}},
    };
    for (const auto& c : cases) {
        ViewModel m;
        m.SetFitted(true);
        m.Layout({1280, 1024}, {0, 0, 1280, 1024}, c.natural, true);
        EXPECT_EQ(m.Shown(), c.shown) << c.natural.width;
        EXPECT_EQ(m.Offset(), c.offset) << c.natural.width;
        // A zoom goes on from there, and ends back in the middle.
        EXPECT_TRUE(m.ZoomStep(true, {640, 512}));
        m.EndZoom();
        EXPECT_EQ(m.Offset(), c.offset) << c.natural.width;
    }
    ViewModel m;
    m.Layout({1280, 1024}, {0, 0, 1280, 1024}, {640, 480}, true);
    m.SetFitted(true);
    EXPECT_EQ(m.Offset(), (PixelPoint{-320, -272}));
    m.SetFitted(false);
    EXPECT_EQ(m.Shown(), (PixelSize{1280, 1024}));
    EXPECT_EQ(m.Offset(), (PixelPoint{0, 0}));
}

}  // namespace
}  // namespace lc::test
