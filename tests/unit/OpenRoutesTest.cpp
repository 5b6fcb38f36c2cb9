// The two event routes that open a picture: a drop on the view, a selection in the file list.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

class OpenTest : public ViewerTest {
protected:
    OpenTest() {
        Folder(L"C:\\pics\\",
               {{L"a.jpg", {320, 240}}, {L"beach.jpg", {640, 480}}, {L"bad.jpg", {0, 0}}, {L"c.gif", {100, 50}}});
        Folder(L"D:\\other\\", {{L"x.bmp", {30, 40}}, {L"y.ico", {32, 32}}});
    }
    // Opens beach.jpg by the route kRoutes names; the command line's opens at start.
    void OpenBeachBy(const std::string& route) {
        if (route == "drop") {
            frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\beach.jpg"}));
        } else if (route == "list") {
            const auto& entries = list().entries;
            list().UserClick(
                static_cast<int>(std::find(entries.begin(), entries.end(), L"beach.jpg") - entries.begin()));
        } else {
            p.command = L"C:\\pics\\beach.jpg";
            frm.Form_Load();
        }
    }
};

TEST_F(OpenTest, ADropOpensTheFirstFileOnlyAndFitsTheWindow) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\beach.jpg", L"C:\\pics\\a.jpg", L"C:\\pics\\c.gif"}));
    EXPECT_EQ(core().CurrentPath, L"C:\\pics\\beach.jpg");
    EXPECT_EQ(win().title, L"beach.jpg [640x480]");
    EXPECT_EQ(win().width, ViewTw(640) + 120);
    EXPECT_EQ(list().index, 1);
    EXPECT_TRUE(p.boxes.empty());
}

TEST_F(OpenTest, ADropThatFailsSaysSoAndKeepsThePicture) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
    const auto shown = view().picture;
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\bad.jpg"}));
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"Unable to open the file: C:\\pics\\bad.jpg");
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest File Viewing");
    EXPECT_EQ(p.boxes[0].flags, kMbExclamation);
    EXPECT_EQ(view().picture, shown);
    EXPECT_EQ(win().title, L"Loading...bad.jpg");
}

TEST_F(OpenTest, ADropWithNoFileNamesThePreviousPath) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
    frm.imgVIEW_OLEDragDrop(DropData());  // dragged text holds no file
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"Unable to open the file: C:\\pics\\a.jpg");
    EXPECT_EQ(win().title, L"a.jpg [320x240]");
}

TEST_F(OpenTest, ADropFromAFolderThatCannotBeListedFails) {
    p.pictures[L"Q:\\x.jpg"] = {10, 10};
    frm.imgVIEW_OLEDragDrop(DropData({L"Q:\\x.jpg"}));
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"Unable to open the file: Q:\\x.jpg");
}

TEST_F(OpenTest, ClickingAnEntryOpensItFromTheListsFolder) {
    frm.imgVIEW_OLEDragDrop(DropData({L"D:\\other\\x.bmp"}));
    EXPECT_EQ(list().folder, L"D:\\other\\");
    list().UserClick(1);
    EXPECT_EQ(core().CurrentPath, L"D:\\other\\y.ico");
    EXPECT_EQ(core().CurrentName, L"y.ico");
    EXPECT_EQ(win().title, L"y.ico [32x32]");
    EXPECT_EQ(win().width, ViewTw(32) + 120);
}

TEST_F(OpenTest, AnEntryThatCannotOpenIsPassedOverSilently) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
    list().UserClick(2);
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_EQ(win().title, L"Loading...bad.jpg");
    list().UserClick(3);
    EXPECT_EQ(win().title, L"c.gif [100x50]");
}

TEST_F(OpenTest, ClickingTheSelectedEntryReloadsNothing) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
    const int loads = Count("Services.LoadPicture");
    list().UserClick(0);
    EXPECT_EQ(Count("Services.LoadPicture"), loads);
}

// The ways of opening a picture, each with its own way of failing.
const char* const kRoutes[] = {"drop", "list", "command line"};

TEST_F(OpenTest, ALoadTheUserGivesUpEndsSilentlyWithThePictureOnShowAsItWas) {
    p.cancelled.insert(L"C:\\pics\\beach.jpg");
    for (const std::string route : kRoutes) {
        SCOPED_TRACE(route);
        frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
        const auto shown = view().picture;
        p.boxes.clear();
        OpenBeachBy(route);
        EXPECT_TRUE(p.boxes.empty());
        EXPECT_EQ(view().picture, shown);
        // The title is the picture's on show again, not "Loading..." of the one given up.
        EXPECT_EQ(win().title, L"a.jpg [320x240]");
        EXPECT_EQ(core().CurrentPath, L"C:\\pics\\a.jpg");
        EXPECT_EQ(core().ShownFile.path, L"C:\\pics\\a.jpg");
        EXPECT_EQ(core().Resizing, kFalse);
    }
}

TEST_F(OpenTest, APictureThatFailsAfterItsFirstLookEndsAsAFailedOpenOfItsRoute) {
    struct Expect {
        std::wstring title;
        std::wstring box;
    };
    const Expect expected[] = {
        {L"Loading...beach.jpg", L"Unable to open the file: C:\\pics\\beach.jpg"},  // drop
        {L"Loading...beach.jpg", L""},                                              // list: silently
        {L"", L""},                                                                 // command line
    };
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
        SCOPED_TRACE(kRoutes[i]);
        frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\a.jpg"}));
        OpenBeachBy(kRoutes[i]);
        ASSERT_EQ(win().title, L"beach.jpg [640x480]");
        p.boxes.clear();
        frm.imgVIEW_PictureFailed();  // the photo itself would not decode after its thumbnail
        EXPECT_EQ(win().title, expected[i].title);
        if (expected[i].box.empty()) {
            EXPECT_TRUE(p.boxes.empty());
        } else {
            ASSERT_EQ(p.boxes.size(), 1u);
            EXPECT_EQ(p.boxes[0].text, expected[i].box);
            EXPECT_EQ(p.boxes[0].flags, kMbExclamation);
        }
        // Nothing of it stays on show, and no command acts on its file.
        EXPECT_EQ(view().picture, nullptr);
        EXPECT_TRUE(core().ShownFile.Empty());
    }
}

// A step to a file that fails is passed over silently and leaves its own path current while the
// thumbnail stays on show: the photo's failure then still names the thumbnail's file.
TEST_F(OpenTest, APictureThatFailsAfterItsFirstLookNamesItsOwnFileAfterASkippedStep) {
    frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\beach.jpg"}));
    const auto& entries = list().entries;
    list().UserClick(static_cast<int>(std::find(entries.begin(), entries.end(), L"bad.jpg") - entries.begin()));
    ASSERT_EQ(core().CurrentPath, L"C:\\pics\\bad.jpg");
    p.boxes.clear();
    frm.imgVIEW_PictureFailed();
    EXPECT_EQ(win().title, L"Loading...beach.jpg");
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"Unable to open the file: C:\\pics\\beach.jpg");
    EXPECT_EQ(view().picture, nullptr);
    EXPECT_TRUE(core().ShownFile.Empty());
}

}  // namespace
}  // namespace lc::test
