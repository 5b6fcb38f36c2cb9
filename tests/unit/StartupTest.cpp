// Start-up: the designed window, the version caption, the marker file and the command line.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

// Start runs frm.Start, the whole start-up, where some tests below call Form_Load alone.
class StartupTest : public ViewerTest {
protected:
    void Start() { frm.Start(); }
};

// With an empty command line the window is the designed 5070x4020-twip view plus the frame's 120
// twips across and 400 down, with the list hidden and the slide-show timer off at a 2000 ms
// interval.
TEST_F(StartupTest, WithNoArgumentsAnEmptyWindowOfTheDesignedSize) {
    Start();
    EXPECT_TRUE(form().shown);
    EXPECT_EQ(win().width, 5070 + 120);
    EXPECT_EQ(win().height, 4020 + 400);
    EXPECT_TRUE(view().visible);
    EXPECT_FALSE(list().visible);
    EXPECT_FALSE(timer().enabled);
    EXPECT_EQ(timer().interval, 2000);
    EXPECT_EQ(list().pattern, L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO");
    EXPECT_TRUE(p.boxes.empty());
    // The first argument is the mouse button: 1 opens nothing, 2 opens the popup once.
    frm.imgVIEW_MouseDown(1, 0, 10, 10);
    EXPECT_EQ(win().popups, 0) << "only the right button opens the popup";
    frm.imgVIEW_MouseDown(2, 0, 10, 10);
    EXPECT_EQ(win().popups, 1);
}

TEST_F(StartupTest, ThePopupHasEveryItemInOrder) {
    // The version item is designed with this build's version, as Form_Load then writes it.
    const std::vector<std::wstring> captions = {VersionCaption(LC_VERSION_MAJOR, LC_VERSION_MINOR),
                                                L"Fi&le Info",
                                                L"C&opy to Clipboard",
                                                L"Set as &Wallpaper",
                                                L"-",
                                                L"&Half Size",
                                                L"&Double Size",
                                                L"-",
                                                L"&In-Screen Size",
                                                L"&Full Size",
                                                L"-",
                                                L"&Clone Window",
                                                L"-",
                                                L"&SlideShow",
                                                L"&Browse On"};
    // The count is checked first so the loop cannot read past the order; separators appear as "-",
    // and the version item must be greyed.
    ASSERT_EQ(form().order.size(), captions.size());
    for (std::size_t i = 0; i < captions.size(); ++i) EXPECT_EQ(form().items.at(form().order[i])->caption, captions[i]);
    EXPECT_FALSE(form().items.at(MenuId::mnuVER)->enabled);
}

// The minor number is written with two digits, so 1.3 reads v1.03; Form_Load rereads the version
// on each call.
TEST_F(StartupTest, VersionCaptionComesFromTheProgramsVersion) {
    struct Case {
        int major, minor;
        std::wstring caption;
    } cases[] = {{1, 0, L"Lumicrest v1.00"}, {1, 3, L"Lumicrest v1.03"}, {2, 15, L"Lumicrest v2.15"}};
    for (const auto& c : cases) {
        p.major = c.major;
        p.minor = c.minor;
        frm.Form_Load();
        EXPECT_EQ(form().items.at(MenuId::mnuVER)->caption, c.caption);
        EXPECT_EQ(VersionCaption(c.major, c.minor), c.caption);
    }
}

// A plain path on the command line is opened, the window fitted around it, and its folder,
// trailing backslash included, becomes both the current folder and the list's.
TEST_F(StartupTest, TheCommandLinePictureOpensAndFits) {
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}});
    p.command = L"C:\\pics\\beach.jpg";
    Start();
    EXPECT_EQ(win().title, L"beach.jpg [640x480]");
    EXPECT_EQ(win().width, ViewTw(640) + 120);
    EXPECT_EQ(core().CurrentDir, L"C:\\pics\\");
    EXPECT_EQ(list().folder, L"C:\\pics\\");
}

// Only a command that is a single quoted path loses its quotes.
TEST_F(StartupTest, OneQuotedPathLosesItsQuotes) {
    Folder(L"C:\\my pics\\", {{L"a b.jpg", {64, 48}}});
    p.command = L"\"C:\\my pics\\a b.jpg\"";
    Start();
    EXPECT_EQ(core().CurrentPath, L"C:\\my pics\\a b.jpg");
    EXPECT_EQ(win().title, L"a b.jpg [64x48]");
}

// Each command starts from a changed title, Resizing set and the view hidden, so the checks show
// that Form_Load itself clears the title, ends Resizing and shows the view whatever the failure.
TEST_F(StartupTest, AFileThatCannotOpenLeavesAnEmptyTitleAndNoMessage) {
    const std::wstring commands[] = {
        L"C:\\pics\\missing.jpg",        // not there
        L"C:\\pics\\notes.txt",          // not a picture
        L"\"C:\\a.jpg\" \"C:\\b.jpg\"",  // two quoted paths stay as they are
        L"Q:\\nowhere\\x.jpg",           // a folder the list cannot show
    };
    for (const auto& command : commands) {
        p.folders[L"C:\\pics\\"] = {L"notes.txt"};
        // The text up to the last backslash of the two-path command is listed as an empty folder,
        // so that case fails on the picture rather than on the folder.
        p.folders[L"\"C:\\a.jpg\" \"C:\\"] = {};
        p.command = command;
        win().title = L"something";
        core().Resizing = kTrue;
        view().visible = false;
        frm.Form_Load();
        EXPECT_EQ(win().title, L"") << std::string(command.begin(), command.end());
        EXPECT_TRUE(p.boxes.empty());
        EXPECT_EQ(core().Resizing, kFalse);
        EXPECT_TRUE(view().visible);
    }
}

// Puts two pictures in the program's folder, which is given without a trailing backslash.
class MarkerTest : public StartupTest {
protected:
    MarkerTest() {
        p.appPath = L"C:\\Apps";
        Folder(L"C:\\Apps", {{L"a.jpg", {200, 100}}, {L"b.gif", {50, 50}}});
    }
};

TEST_F(MarkerTest, TheMarkerFileStartsTheShowOnTheFirstPicture) {
    // dirNames gives the name stored on disk for a looked-up path; the marker counts only when
    // that name matches Lumicrest.txt in case too.
    p.dirNames[L"C:\\Apps\\Lumicrest.txt"] = L"Lumicrest.txt";
    Start();
    EXPECT_EQ(list().folder, L"C:\\Apps");
    EXPECT_EQ(list().index, 0);
    EXPECT_EQ(core().CurrentPath, L"C:\\Apps\\a.jpg") << "the list route names the program's folder";
    EXPECT_TRUE(timer().enabled);
    EXPECT_EQ(win().title, L"a.jpg [200x100] - SlideShow");
}

TEST_F(MarkerTest, AMarkerFileInAnotherCaseStartsNothing) {
    p.dirNames[L"C:\\Apps\\Lumicrest.txt"] = L"lumicrest.txt";  // as stored on disk
    Start();
    EXPECT_FALSE(timer().enabled);
    EXPECT_EQ(list().index, -1);
    EXPECT_EQ(Count("Services.LoadPicture"), 0);
}

// With the marker but no pictures in the folder, nothing loads, not even the command-line picture,
// and the show stays off.
TEST_F(MarkerTest, AMarkerFileWithNoPicturesLeavesTheShowOffAndSkipsTheCommandLine) {
    p.folders[L"C:\\Apps"] = {};
    p.dirNames[L"C:\\Apps\\Lumicrest.txt"] = L"Lumicrest.txt";
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}});
    p.command = L"C:\\pics\\beach.jpg";
    Start();
    EXPECT_FALSE(timer().enabled);
    EXPECT_EQ(win().title, L"");
    EXPECT_EQ(Count("Services.LoadPicture"), 0);
}

// With both, the show starts and its list moves to the command-line picture's folder.
TEST_F(MarkerTest, MarkerAndCommandLineShowTheCommandLinePictureInTheShow) {
    p.dirNames[L"C:\\Apps\\Lumicrest.txt"] = L"Lumicrest.txt";
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}});
    p.command = L"C:\\pics\\beach.jpg";
    Start();
    EXPECT_TRUE(timer().enabled);
    EXPECT_EQ(list().folder, L"C:\\pics\\") << "the show now runs over the picture's folder";
    EXPECT_EQ(win().title, L"beach.jpg [640x480] - SlideShow");
}

}  // namespace
}  // namespace lc::test
