// Setting the picture as the desktop wallpaper, saving it as a bitmap first when it is not one.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

// The exact text of the first box, asked whenever the open file's name is not taken as a bitmap;
// every test compares against it character for character, line breaks included.
const std::wstring kQuestion =
    L"The image is not a Windows Bitmap (BMP).\r\n\r\nSave the Image as Bitmap and set it as Desktop wallpaper?";

// Each test starts from a folder of five pictures; p records the boxes, saves and wallpapers that
// a command produces, and the tests clear the lists they check before each case.
class WallpaperTest : public ViewerTest {
protected:
    WallpaperTest() {
        Folder(L"C:\\pics\\", {{L"sunset.BMP", {64, 48}},
                               {L"sunset.jpg", {64, 48}},
                               {L"holiday.summer.jpg", {64, 48}},
                               {L"xbmp", {8, 8}},
                               {L"noext", {8, 8}}});
    }
    // Opening goes through a drop of one path, the same way a dragged file arrives.
    void Open(const std::wstring& path) { frm.imgVIEW_OLEDragDrop(DropData({path})); }
};

TEST_F(WallpaperTest, ABitmapPathIsSetDirectly) {
    // Upper-case BMP counts as a bitmap, and so does a name that merely ends in the letters bmp
    // with no dot. Neither gets a question or a save.
    for (const std::wstring path : {L"C:\\pics\\sunset.BMP", L"C:\\pics\\xbmp"}) {
        // Cleared on each round so that the comparison below sees only this path.
        p.wallpapers.clear();
        Open(path);
        frm.mnuSETWALL_Click();
        EXPECT_TRUE(p.boxes.empty());
        EXPECT_TRUE(p.saved.empty());
        EXPECT_EQ(p.wallpapers, std::vector<std::wstring>{path});
    }
}

TEST_F(WallpaperTest, OtherPicturesAreSavedAsABitmapBesideThemAfterAQuestion) {
    // The target replaces everything from the first dot, so holiday.summer.jpg becomes holiday.bmp
    // rather than holiday.summer.bmp, and its extension is written in lower case.
    struct Case {
        std::wstring path, target;
    } cases[] = {
        {L"C:\\pics\\sunset.jpg", L"C:\\pics\\sunset.bmp"},
        {L"C:\\pics\\holiday.summer.jpg", L"C:\\pics\\holiday.bmp"},
    };
    for (const auto& c : cases) {
        p.boxes.clear(), p.saved.clear(), p.wallpapers.clear();
        Open(c.path);
        frm.mnuSETWALL_Click();
        // With no answers queued the question counts as OK, since the save and the wallpaper both
        // follow it.
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, kQuestion);
        EXPECT_EQ(p.boxes[0].title, L"Set Wallpaper");
        EXPECT_EQ(p.boxes[0].flags, kMbQuestionOkCancel);
        EXPECT_EQ(p.saved, std::vector<std::wstring>{c.target});
        EXPECT_EQ(p.wallpapers, std::vector<std::wstring>{c.target});
    }
}

TEST_F(WallpaperTest, CancelChangesNothing) {
    Open(L"C:\\pics\\sunset.jpg");
    // Cancel at the question must stop the command before the save.
    p.msgBoxAnswers = {kMbCancel};
    frm.mnuSETWALL_Click();
    EXPECT_EQ(p.boxes.size(), 1u);
    EXPECT_TRUE(p.saved.empty());
    EXPECT_TRUE(p.wallpapers.empty());
}

// In each case two boxes appear, the question first and the error second. The error reads a
// reason, a line break, then the target path, which is empty when no picture is open.
TEST_F(WallpaperTest, FailuresAreReportedAndNothingIsSet) {
    struct Case {
        std::wstring open;  // empty: no picture
        std::set<std::string> failing;
        std::wstring message;
    } cases[] = {
        {L"", {}, L"Unable to set the wallpaper: no picture is open.\r\n"},
        {L"C:\\pics\\noext",
         {},
         L"Unable to set the wallpaper: the file name has no extension to replace.\r\nC:\\pics\\noext"},
        {L"C:\\pics\\sunset.jpg",
         {"Services.SavePicture"},
         L"Unable to set the wallpaper: Services.SavePicture failed.\r\nC:\\pics\\sunset.bmp"},
    };
    for (const auto& c : cases) {
        p.boxes.clear(), p.saved.clear(), p.wallpapers.clear(), p.failing.clear();
        if (!c.open.empty()) Open(c.open);
        // Set after the open, so only the save made by the command fails.
        p.failing = c.failing;
        frm.mnuSETWALL_Click();
        // An assert rather than an expect, because the checks below index the second box.
        ASSERT_EQ(p.boxes.size(), 2u);
        EXPECT_EQ(p.boxes[1].text, c.message);
        EXPECT_EQ(p.boxes[1].title, L"Lumicrest Wallpaper Error");
        EXPECT_EQ(p.boxes[1].flags, kMbExclamation);
        EXPECT_TRUE(p.wallpapers.empty());
    }
}

// Removing the picture makes its open fail, so the view still shows the sunset while the path
// names the holiday file. The command asks, then refuses rather than save the sunset as
// holiday.bmp.
TEST_F(WallpaperTest, AfterAFailedOpenThePreviousPictureIsNotSavedUnderTheFailedName) {
    Open(L"C:\\pics\\sunset.jpg");
    // A picture that cannot be opened: the view keeps the sunset, the path names the new file.
    p.pictures.erase(L"C:\\pics\\holiday.summer.jpg");
    Open(L"C:\\pics\\holiday.summer.jpg");
    p.boxes.clear();
    frm.mnuSETWALL_Click();
    ASSERT_EQ(p.boxes.size(), 2u);
    EXPECT_EQ(p.boxes[0].text, kQuestion);
    EXPECT_EQ(p.boxes[1].text,
              L"Unable to set the wallpaper: the picture on show is not this file.\r\nC:\\pics\\holiday.bmp");
    EXPECT_EQ(p.boxes[1].flags, kMbExclamation);
    EXPECT_TRUE(p.saved.empty());
    EXPECT_TRUE(p.wallpapers.empty());

    // The same file named in other letters is the picture on show.
    p.boxes.clear();
    Open(L"C:\\pics\\sunset.jpg");
    // The same file in upper case still matches the picture on show, and the target keeps the
    // letters of the opened file.
    frm.core().CurrentPath = L"C:\\PICS\\SUNSET.JPG";
    frm.mnuSETWALL_Click();
    EXPECT_EQ(p.saved, std::vector<std::wstring>{L"C:\\pics\\sunset.bmp"});
}

TEST_F(WallpaperTest, ASlideShowTickDuringTheQuestionDoesNotChangeWhatIsSaved) {
    // The question box runs the message loop: the show opens the next picture before the answer.
    Open(L"C:\\pics\\sunset.jpg");
    frm.mnuSLIDESHOW_Click();
    // The hook clears itself first, so the tick runs once while the question is up.
    p.duringMsgBox = [&] {
        p.duringMsgBox = nullptr;
        frm.SlideShow_Timer();
    };
    frm.mnuSETWALL_Click();
    // Without this check the test would pass without proving anything.
    ASSERT_NE(core().CurrentPath, L"C:\\pics\\sunset.jpg");  // the show did move on
    EXPECT_EQ(p.saved, std::vector<std::wstring>{L"C:\\pics\\sunset.bmp"});
    // The save reads the picture that was current when the question was asked.
    EXPECT_EQ(p.savedFrom, std::vector<std::wstring>{L"C:\\pics\\sunset.jpg"});
    EXPECT_EQ(p.wallpapers, std::vector<std::wstring>{L"C:\\pics\\sunset.bmp"});
}

}  // namespace
}  // namespace lc::test
