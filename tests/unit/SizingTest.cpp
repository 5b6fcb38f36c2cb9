// Window sizing: the picture following the window, full size, fitting into the screen, and the
// four size commands. The fake screen is 1280 x 1024 pixels at 15 twips per pixel.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

class SizingTest : public ViewerTest {
protected:
    static constexpr float kSw = 1280 * 15, kSh = 1024 * 15;
    void Open(int w, int h) {
        Folder(L"C:\\p\\", {{L"pic.jpg", {w, h}}});
        OpenByPath(L"C:\\p\\pic.jpg");
    }
};

TEST_F(SizingTest, ThePictureFollowsTheWindow) {
    Open(640, 480);
    win().UserResize(5000, 4000);
    EXPECT_EQ(view().width, 5000 - 120);
    EXPECT_EQ(view().height, 4000 - 400);
    EXPECT_EQ(list().top, 4000 - 750);
}

TEST_F(SizingTest, NothingFollowsWhileMinimizedOrWhileTheProgramSizes) {
    Open(640, 480);
    const float w = view().width;
    win().UserSetState(WindowState::Minimized);
    EXPECT_EQ(view().width, w);
    core().Resizing = kTrue;
    win().state = WindowState::Normal;
    win().UserResize(3000, 3000);
    EXPECT_EQ(view().width, w);
}

TEST_F(SizingTest, AWindowSmallerThanItsFrameGivesTheViewNoSize) {
    Open(640, 480);
    EXPECT_NO_THROW(win().UserResize(60, 100));
    EXPECT_EQ(view().width, 0);
    EXPECT_EQ(view().height, 0);
}

TEST_F(SizingTest, ASmallPictureGetsAWindowAroundIt) {
    Open(640, 480);
    EXPECT_EQ(win().width, ViewTw(640) + 120);
    EXPECT_EQ(win().height, ViewTw(480) + 400);
    EXPECT_EQ(view().width, ViewTw(640)) << "the view keeps the natural size";
    EXPECT_EQ(list().top, win().height - 750);
    EXPECT_TRUE(view().visible);
    EXPECT_EQ(core().Resizing, kFalse);
}

TEST_F(SizingTest, FitInScreenChoosesTheSideToFitBy) {
    struct Case {
        int w, h;
        float viewW, viewH;  // expected twips
    } cases[] = {
        // wider and taller than the screen, wider than tall: by width
        {3000, 2000, kSw - 1000, static_cast<float>(kSw / (ViewTw(3000) / ViewTw(2000)) - 1000)},
        // wider and taller, square: by height
        {3000, 3000, static_cast<float>(kSh * 1.0 - 1000), kSh - 1000},
        // only wider, though much taller than wide... it is not taller than the screen
        {1500, 1000, kSw - 1000, static_cast<float>(kSw / (ViewTw(1500) / ViewTw(1000)) - 1000)},
        // only taller
        {800, 1200, static_cast<float>(kSh * (ViewTw(800) / ViewTw(1200)) - 1000), kSh - 1000},
        // exactly the screen's size (border included) fits
        {1276, 1020, ViewTw(1276), ViewTw(1020)},
    };
    for (const auto& c : cases) {
        p.pictures.clear();
        p.folders.clear();
        Open(c.w, c.h);
        EXPECT_NEAR(view().width, c.viewW, 0.5) << c.w << "x" << c.h;
        EXPECT_NEAR(view().height, c.viewH, 0.5) << c.w << "x" << c.h;
        EXPECT_NEAR(win().width, view().width + 120, 0.01);
        EXPECT_NEAR(win().height, view().height + 400, 0.01);
        EXPECT_TRUE(view().visible);
        EXPECT_EQ(core().Resizing, kFalse);
    }
}

TEST_F(SizingTest, ATallNarrowPictureWiderThanTheScreenIsFittedByWidth) {
    p.screenPxW = 400;
    Open(600, 900);  // taller than wide, wider than the screen, not taller
    EXPECT_EQ(view().width, 400 * 15 - 1000);
}

TEST_F(SizingTest, AFittedSizeBelowZeroFallsBackToFullSize) {
    p.screenPxW = 60;  // screen narrower than the margin
    p.screenPxH = 2000;
    Open(300, 200);
    EXPECT_EQ(win().width, ViewTw(300) + 120);
    EXPECT_TRUE(view().visible);
    EXPECT_EQ(core().Resizing, kFalse);
}

TEST_F(SizingTest, InScreenBeforeAnyPictureTakesTheFullSizePath) {
    const float vw = view().width, vh = view().height;
    p.log.clear();
    frm.mnuINSCREEN_Click();
    // 0 / 0: the window is asked for the bare frame, then set back around the view.
    std::vector<std::string> moves;
    for (const auto& op : p.log)
        if (op == "Window.Move") moves.push_back(op);
    EXPECT_EQ(moves.size(), 2u);
    EXPECT_EQ(win().width, vw + 120);
    EXPECT_EQ(win().height, vh + 400);
    EXPECT_TRUE(view().visible);
}

TEST_F(SizingTest, InScreenAfterHalfSizePutsTheWindowBackWhereItWas) {
    Open(640, 480);
    frm.mnuHALF_Click();
    const float w = win().width, h = win().height;
    frm.mnuINSCREEN_Click();
    EXPECT_EQ(win().width, w);
    EXPECT_EQ(win().height, h);
}

TEST_F(SizingTest, HalfAndDoubleSizeTheWindowAndTheViewFollows) {
    Open(36, 56);  // stored width 600 twips
    ASSERT_EQ(core().PictureWidth, 600);
    frm.mnuHALF_Click();
    EXPECT_EQ(win().width, 420);
    EXPECT_EQ(view().width, 300);
    EXPECT_EQ(view().height, core().PictureHeight / 2);
    frm.mnuDOUBLE_Click();
    EXPECT_EQ(win().width, 1320);
    EXPECT_EQ(view().width, 1200);
}

TEST_F(SizingTest, FullSizeRestoresTheNaturalSize) {
    Open(640, 480);
    frm.mnuHALF_Click();
    frm.mnuFULL_Click();
    EXPECT_EQ(view().width, ViewTw(640));
    EXPECT_EQ(win().width, ViewTw(640) + 120);
    EXPECT_EQ(win().height, ViewTw(480) + 400);
}

TEST_F(SizingTest, FullSizeStillSizesTheWindowWhenTheViewCannotMove) {
    Open(640, 480);
    frm.mnuHALF_Click();
    p.failing = {"View.Move"};
    frm.mnuFULL_Click();
    EXPECT_EQ(win().width, ViewTw(640) + 120);
}

TEST_F(SizingTest, InAMaximizedWindowSizesOnlyStretchTheView) {
    Open(640, 480);
    win().UserSetState(WindowState::Maximized);
    const float w = win().width, h = win().height;
    frm.mnuINSCREEN_Click();
    EXPECT_EQ(view().width, w - 120);
    EXPECT_EQ(view().height, h - 400);
    frm.mnuFULL_Click();
    EXPECT_EQ(view().width, core().PictureWidth);
    EXPECT_EQ(win().width, w);
    frm.mnuHALF_Click();  // a maximized window cannot be moved; the command says nothing
    EXPECT_EQ(win().width, w);
}

TEST_F(SizingTest, FitFallbackThatFailsTooLeavesTheWindowAndLetsTheViewFollow) {
    Open(640, 480);
    p.failing = {"Window.Move"};
    EXPECT_NO_THROW(core().FitInScreen());
    EXPECT_EQ(core().Resizing, kFalse);
    EXPECT_TRUE(view().visible);
}

}  // namespace
}  // namespace lc::test
