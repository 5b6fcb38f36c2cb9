// File information, copying to the clipboard, cloning the window, the file list toggle.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

// Each test starts with one folder holding a 640x480 beach.jpg; OpenBeach opens it by dropping its
// path on the view.
class PopupTest : public ViewerTest {
protected:
    PopupTest() { Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}}); }
    void OpenBeach() { frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\beach.jpg"})); }
};

// The size is read from disk at each click, not kept from the open, so the second click shows 12.
// Sizes are padded to at least four digits before grouping, which turns 12 into 0,012 and 0 into
// 0,000.
TEST_F(PopupTest, FileInfoShowsNameFolderAndSizeReadFromDisk) {
    OpenBeach();
    p.fileLengths[L"C:\\pics\\beach.jpg"] = 1000005;
    frm.mnuINFO_Click();
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"File Name: beach.jpg\r\nDirectory: C:\\pics\\\r\nSize: 1,000,005 b");
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest File Info");
    EXPECT_EQ(p.boxes[0].flags, kMbInformation);

    p.fileLengths[L"C:\\pics\\beach.jpg"] = 12;  // changed on disk since
    frm.mnuINFO_Click();
    EXPECT_EQ(p.boxes.back().text, L"File Name: beach.jpg\r\nDirectory: C:\\pics\\\r\nSize: 0,012 b");
}

// The separator is read from the user's settings at each click, and 5,000,000,000 needs 64 bits.
TEST_F(PopupTest, FileInfoSizesUseTheUsersSeparator) {
    struct Case {
        std::int64_t size;
        std::wstring separator, shown;
    } cases[] = {
        {5, L",", L"0,005"},
        {999, L",", L"0,999"},
        {1000, L",", L"1,000"},
        {1234567, L".", L"1.234.567"},
        {1234567, L"\u00a0", L"1\u00a0234\u00a0567"},
        {0, L",", L"0,000"},
        {5000000000LL, L"'", L"5'000'000'000"},
    };
    OpenBeach();
    for (const auto& c : cases) {
        p.thousands = c.separator;
        p.fileLengths[L"C:\\pics\\beach.jpg"] = c.size;
        frm.mnuINFO_Click();
        EXPECT_EQ(p.boxes.back().text, L"File Name: beach.jpg\r\nDirectory: C:\\pics\\\r\nSize: " + c.shown + L" b");
    }
}

// Neither click may show a box: before any picture there is nothing to describe, and a path with
// no recorded length counts as gone.
TEST_F(PopupTest, FileInfoSaysNothingBeforeAPictureOrWhenTheFileHasGone) {
    frm.mnuINFO_Click();
    OpenBeach();  // no length on record: the file has gone
    frm.mnuINFO_Click();
    EXPECT_TRUE(p.boxes.empty());
}

// After half size the clipboard still gets the view's own picture object, at its loaded 640-pixel
// width.
TEST_F(PopupTest, CopyPutsThePictureAsLoadedOnTheClipboard) {
    OpenBeach();
    frm.mnuHALF_Click();
    frm.mnuCLIPCOPY_Click();
    EXPECT_TRUE(p.clipboardCleared);
    ASSERT_EQ(p.clipboardPicture, view().picture.get());
    EXPECT_EQ(p.clipboardFormat, 2);
    EXPECT_EQ(p.clipboardPicture->PixelWidth(), 640);
}

// A failed clear does not stop the copy from going ahead.
TEST_F(PopupTest, CopyWithNoPictureOnlyClearsAndAFailedClearStillCopies) {
    frm.mnuCLIPCOPY_Click();
    EXPECT_TRUE(p.clipboardCleared);
    EXPECT_EQ(p.clipboardPicture, nullptr);

    OpenBeach();
    p.clipboardCleared = false;
    p.failing = {"Services.ClipboardClear"};
    frm.mnuCLIPCOPY_Click();
    EXPECT_EQ(p.clipboardPicture, view().picture.get());
}

// The program is the application folder plus Lumicrest.exe; the command line quotes it and appends
// the current path unquoted.
TEST_F(PopupTest, CloneStartsTheProgramOnTheCurrentPath) {
    p.appPath = L"C:\\Program Files\\Lumicrest";
    frm.mnuCLONE_Click();  // before any picture: the command line ends in one space
    OpenBeach();
    frm.mnuCLONE_Click();
    ASSERT_EQ(p.started.size(), 2u);
    const std::wstring program = L"C:\\Program Files\\Lumicrest\\Lumicrest.exe";
    EXPECT_EQ(p.started[0].first, program);
    EXPECT_EQ(p.started[0].second, L"\"" + program + L"\" ");
    EXPECT_EQ(p.started[1].second, L"\"" + program + L"\" C:\\pics\\beach.jpg");
    EXPECT_TRUE(p.boxes.empty());
}

// Both a failed shell call and a start that reports task 0 must give the same exclamation box.
TEST_F(PopupTest, CloneThatCannotStartSaysSo) {
    for (const bool failStart : {true, false}) {
        p.boxes.clear();
        p.failing.clear();
        if (failStart)
            p.failing = {"Services.Shell"};
        else
            p.nextTask = 0;
        frm.mnuCLONE_Click();
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, L"Unable to duplicate the current window");
        EXPECT_EQ(p.boxes[0].title, L"Lumicrest Cloning Error");
        EXPECT_EQ(p.boxes[0].flags, kMbExclamation);
    }
}

// The toggle goes by the caption's text: a caption that is neither Browse On nor Browse Off leaves
// the list and the caption alone.
TEST_F(PopupTest, BrowseTogglesTheListAndTheCaption) {
    auto& item = *form().items.at(MenuId::mnuBROWSE);
    frm.mnuBROWSE_Click();
    EXPECT_TRUE(list().visible);
    EXPECT_EQ(item.caption, L"&Browse Off");
    frm.mnuBROWSE_Click();
    EXPECT_FALSE(list().visible);
    EXPECT_EQ(item.caption, L"&Browse On");

    item.caption = L"Something else";
    frm.mnuBROWSE_Click();
    EXPECT_FALSE(list().visible);
    EXPECT_EQ(item.caption, L"Something else");
}

// An unreadable caption is taken as Browse On, so the list is shown and the caption set to Browse
// Off.
TEST_F(PopupTest, BrowseWithAnUnreadableCaptionShowsTheList) {
    p.failing = {"Menu.mnuBROWSE.Caption"};
    frm.mnuBROWSE_Click();
    EXPECT_TRUE(list().visible);
    EXPECT_EQ(form().items.at(MenuId::mnuBROWSE)->caption, L"&Browse Off");
}

// Handlers that go on past a failure, or end quietly, still leave its trace with where it was.
TEST_F(PopupTest, FailuresThatHandlersGoOnFromLeaveATrace) {
    // Each case names the operation made to fail, the handler to run, and the handler name its
    // trace must carry.
    struct Case {
        std::string failing;
        std::function<void(frmLC&)> act;
        std::string where;
    } cases[] = {
        {"Services.ClipboardClear", [](frmLC& f) { f.mnuCLIPCOPY_Click(); }, "mnuCLIPCOPY_Click"},
        {"Services.LoadPicture", [](frmLC& f) { f.lstFile_Click(); }, "lstFile_Click"},
        {"List.SetListIndex", [](frmLC& f) { f.SlideShow_Timer(); }, "SlideShow_Timer"},
        {"Window.Move", [](frmLC& f) { f.mnuHALF_Click(); }, "mnuHALF_Click"},
    };
    OpenBeach();
    for (const auto& c : cases) {
        // Traces are cleared and the failure removed around each case, so traces[0] belongs to
        // this case and the next one starts clean.
        p.traces.clear();
        p.failing = {c.failing};
        c.act(frm);
        p.failing.clear();
        ASSERT_FALSE(p.traces.empty()) << c.failing;
        EXPECT_NE(p.traces[0].find(c.where), std::string::npos) << p.traces[0];
        EXPECT_NE(p.traces[0].find(c.failing + " failed"), std::string::npos) << p.traces[0];
    }
}

}  // namespace
}  // namespace lc::test
