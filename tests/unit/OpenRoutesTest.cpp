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

}  // namespace
}  // namespace lc::test
