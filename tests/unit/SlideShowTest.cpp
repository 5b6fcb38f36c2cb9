// The slide show: the toggle, the tick, and what may happen while a tick yields.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

class ShowTest : public ViewerTest {
protected:
    ShowTest() {
        Folder(L"C:\\s\\", {{L"1.jpg", {100, 100}}, {L"2.jpg", {200, 100}}, {L"3.jpg", {300, 100}}});
        Folder(L"C:\\one\\", {{L"only.jpg", {10, 10}}});
        Folder(L"C:\\empty\\", {});
    }
    void Open(const std::wstring& path) { frm.imgVIEW_OLEDragDrop(DropData({path})); }
};

TEST_F(ShowTest, TheToggleMarksTheTitleAndKeepsTheCaption) {
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    EXPECT_TRUE(timer().enabled);
    EXPECT_EQ(win().title, L"1.jpg [100x100] - SlideShow");
    EXPECT_EQ(list().index, 0) << "enabling loads nothing at once";
    frm.mnuSLIDESHOW_Click();
    EXPECT_FALSE(timer().enabled);
    EXPECT_EQ(win().title, L"1.jpg [100x100]");
    EXPECT_EQ(form().items.at(MenuId::mnuSLIDESHOW)->caption, L"&SlideShow");
}

TEST_F(ShowTest, TicksStepThroughTheListAndWrap) {
    Open(L"C:\\s\\2.jpg");
    frm.mnuSLIDESHOW_Click();
    std::vector<std::wstring> titles;
    for (int i = 0; i < 4; ++i) {
        timer().Tick();
        titles.push_back(win().title);
    }
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"3.jpg [300x100] - SlideShow", L"1.jpg [100x100] - SlideShow",
                                                 L"2.jpg [200x100] - SlideShow", L"3.jpg [300x100] - SlideShow"}));
}

TEST_F(ShowTest, NothingSelectedStartsAtTheFirstEntry) {
    p.folders[L"C:\\s\\"].push_back(L"zz.txt");
    Open(L"C:\\s\\zz.txt");  // fails, but the list now shows the folder with nothing selected
    p.boxes.clear();
    ASSERT_EQ(list().index, -1);
    frm.mnuSLIDESHOW_Click();
    timer().Tick();
    EXPECT_EQ(list().index, 0);
    EXPECT_EQ(win().title, L"1.jpg [100x100] - SlideShow");
}

TEST_F(ShowTest, AnEmptyListOrOneEntryChangesNothingAndSaysNothing) {
    p.pictures[L"C:\\empty\\x.jpg"] = {5, 5};
    Open(L"C:\\empty\\x.jpg");
    frm.mnuSLIDESHOW_Click();
    EXPECT_NO_THROW(timer().Tick());
    EXPECT_EQ(win().title, L"x.jpg [5x5] - SlideShow") << "the title is rewritten";

    Open(L"C:\\one\\only.jpg");
    const int loads = Count("Services.LoadPicture");
    timer().Tick();
    EXPECT_EQ(Count("Services.LoadPicture"), loads);
    EXPECT_EQ(list().index, 0);
    EXPECT_TRUE(p.boxes.empty());
}

TEST_F(ShowTest, TheShowPausesWhileMinimizedAndResumesWhereItWas) {
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    win().UserSetState(WindowState::Minimized);
    timer().Tick();
    timer().Tick();
    EXPECT_EQ(list().index, 0);
    win().UserSetState(WindowState::Normal);
    timer().Tick();
    EXPECT_EQ(list().index, 1);
}

TEST_F(ShowTest, APictureThatCannotOpenIsPassedAndTheNextTickMovesOn) {
    p.pictures.erase(L"C:\\s\\2.jpg");
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    timer().Tick();
    EXPECT_EQ(list().index, 1);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(timer().enabled);
    timer().Tick();
    EXPECT_EQ(win().title, L"3.jpg [300x100] - SlideShow");
}

TEST_F(ShowTest, OtherHandlersRunInsideATicksYield) {
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    // The user drops a picture from another folder while the tick yields.
    p.onDoEvents = [&] { Open(L"C:\\one\\only.jpg"); };
    timer().Tick();
    EXPECT_EQ(list().folder, L"C:\\one\\");
    EXPECT_EQ(win().title, L"only.jpg [10x10] - SlideShow");

    // Turning the show off inside the yield: the tick still finishes, the title follows.
    p.onDoEvents = [&] { frm.mnuSLIDESHOW_Click(); };
    timer().Tick();
    EXPECT_FALSE(timer().enabled);
    EXPECT_EQ(win().title, L"only.jpg [10x10]");
}

TEST_F(ShowTest, ATickThatArrivesWhileATickYieldsIsSkipped) {
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    // A load slower than the interval: the next tick is already waiting at each yield.
    int nested = 0;
    std::function<void()> nextTickWaits = [&] {
        ++nested;
        timer().Tick();
        p.onDoEvents = nextTickWaits;
    };
    p.onDoEvents = nextTickWaits;
    timer().Tick();
    EXPECT_EQ(nested, 2) << "both yields still run";
    EXPECT_EQ(list().index, 1) << "one step, not one for each tick that arrived";
    EXPECT_EQ(win().title, L"2.jpg [200x100] - SlideShow");
    p.onDoEvents = nullptr;
    timer().Tick();  // the next tick on its own runs again
    EXPECT_EQ(list().index, 2);
}

TEST_F(ShowTest, ATickSurvivesAFailingStep) {
    Open(L"C:\\s\\1.jpg");
    frm.mnuSLIDESHOW_Click();
    p.failing = {"List.ListIndex"};  // the condition fails: the first entry is chosen
    timer().Tick();
    EXPECT_EQ(win().title, L"1.jpg [100x100] - SlideShow");
}

}  // namespace
}  // namespace lc::test

namespace lc::test {
namespace {

TEST_F(ShowTest, WhileTheShowRunsTheNextPictureIsReadAhead) {
    Open(L"C:\\s\\2.jpg");
    EXPECT_TRUE(p.readAhead.empty()) << "nothing is read ahead without a show";
    frm.mnuSLIDESHOW_Click();
    timer().Tick();  // shows 3.jpg; the next tick wraps to 1.jpg
    EXPECT_EQ(p.readAhead, (std::vector<std::wstring>{L"C:\\s\\3.jpg", L"C:\\s\\1.jpg"}));
    frm.mnuSLIDESHOW_Click();
    timer().Tick();
    EXPECT_EQ(p.readAhead.size(), 2u);
}

}  // namespace
}  // namespace lc::test
