// The current picture: splitting its path, loading and measuring it, the title, the list entry.
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

class CoreTest : public ViewerTest {};

// Everything up to and including the last backslash is the directory, and the rest is the name.
// Quotes are not stripped, so a quoted path keeps one quote on each side, and a path that ends in
// a backslash has an empty name.
TEST_F(CoreTest, SplitCurrentPathSeparatesAtTheLastBackslashOnly) {
    struct Case {
        std::wstring path, name, dir;
    } cases[] = {
        {L"C:\\pics\\beach.jpg", L"beach.jpg", L"C:\\pics\\"},
        {L"beach.jpg", L"beach.jpg", L""},
        {L"C:\\pics\\", L"", L"C:\\pics\\"},
        {L"C:\\pics\\a.b\\x.jpg", L"x.jpg", L"C:\\pics\\a.b\\"},
        {L"C:/pics/x.jpg", L"C:/pics/x.jpg", L""},  // a forward slash is an ordinary character
        {L"\"C:\\pics\\x.jpg\"", L"x.jpg\"", L"\"C:\\pics\\"},
        {L"\\\\server\\share\\p.gif", L"p.gif", L"\\\\server\\share\\"},
    };
    for (const auto& c : cases) {
        p.folders[c.dir];
        core().CurrentPath = c.path;
        core().SplitCurrentPath();
        EXPECT_EQ(core().CurrentName, c.name);
        EXPECT_EQ(core().CurrentDir, c.dir);
        EXPECT_EQ(list().folder, c.dir) << "the list must show the picture's folder";
    }
}

// The name is already stored when the split throws for a folder the list cannot show.
TEST_F(CoreTest, SplitCurrentPathFailsWhenTheListCannotShowTheFolder) {
    core().CurrentPath = L"Q:\\gone\\x.jpg";
    EXPECT_THROW(core().SplitCurrentPath(), Error);
    EXPECT_EQ(core().CurrentName, L"x.jpg");
}

// The window first shows a Loading... title with the name, then the name with the measured pixel
// size.
TEST_F(CoreTest, LoadMeasuresThePictureAndTitlesTheWindow) {
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}});
    core().CurrentPath = L"C:\\pics\\beach.jpg";
    core().SplitCurrentPath();
    core().LoadCurrentPicture();

    EXPECT_EQ(core().PictureWidth, ViewTw(640));
    EXPECT_EQ(core().PictureHeight, ViewTw(480));
    ASSERT_GE(p.titles.size(), 2u);
    EXPECT_EQ(p.titles[0], L"Loading...beach.jpg");
    EXPECT_EQ(win().title, L"beach.jpg [640x480]");
    EXPECT_TRUE(view().stretch) << "later size changes scale the picture";
    EXPECT_EQ(core().Resizing, kFalse);
}

// When broken.jpg fails to load, nothing that was measured changes: the old picture and width
// stay, and the title stays in its loading form.
TEST_F(CoreTest, AFailedLoadLeavesThePreviousPictureAndALoadingTitle) {
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}, {L"broken.jpg", {0, 0}}});
    OpenByPath(L"C:\\pics\\beach.jpg");
    const auto before = view().picture;

    core().CurrentPath = L"C:\\pics\\broken.jpg";
    core().SplitCurrentPath();
    EXPECT_THROW(core().LoadCurrentPicture(), Error);

    EXPECT_EQ(view().picture, before);
    EXPECT_EQ(core().PictureWidth, ViewTw(640));
    EXPECT_EQ(win().title, L"Loading...broken.jpg");
    EXPECT_FALSE(view().stretch);
    EXPECT_EQ(core().Resizing, kTrue) << "the picture does not follow resizes until the next load or sizing";
}

// After maximizing, PictureWidth and PictureHeight take the view's maximized size, not the size of
// the 20x10 picture.
TEST_F(CoreTest, AMaximizedWindowKeepsItsViewSizeWhileLoading) {
    Folder(L"C:\\pics\\", {{L"beach.jpg", {640, 480}}, {L"small.gif", {20, 10}}});
    OpenByPath(L"C:\\pics\\beach.jpg");
    win().UserSetState(WindowState::Maximized);
    const float w = view().width, h = view().height;
    ASSERT_GT(w, ViewTw(640));
    OpenByPath(L"C:\\pics\\small.gif");
    EXPECT_TRUE(view().stretch);
    EXPECT_EQ(core().PictureWidth, w);
    EXPECT_EQ(core().PictureHeight, h);
}

// The cases show the title number as the floor of the size in pixels less four, at 15 twips a
// pixel. 644.9 * 15 twips is 644.9 px, less 4 is 640.9, which floors to 640; 3.5 px gives -0.5,
// which floors to -1; and 0 gives -4.
TEST_F(CoreTest, TitleNumbersAreTheFloorOfThePixelSize) {
    struct Case {
        float w, h;
        bool show;
        std::wstring title;
    } cases[] = {
        {ViewTw(640), ViewTw(480), false, L"n.jpg [640x480]"},
        {ViewTw(640), ViewTw(480), true, L"n.jpg [640x480] - SlideShow"},
        {(644.9f) * 15, 484 * 15, false, L"n.jpg [640x480]"},
        {3.5f * 15, 4 * 15, false, L"n.jpg [-1x0]"},  // -0.5 floors to -1
        {0, 0, false, L"n.jpg [-4x-4]"},
    };
    core().CurrentName = L"n.jpg";
    for (const auto& c : cases) {
        core().PictureWidth = c.w;
        core().PictureHeight = c.h;
        timer().enabled = c.show;
        core().UpdateTitle();
        EXPECT_EQ(win().title, c.title);
    }
}

// An empty name and a zero size give the same minus four as the zero case above.
TEST_F(CoreTest, TitleBeforeAnyPictureHasNoNameAndMinusFour) {
    core().UpdateTitle();
    EXPECT_EQ(win().title, L" [-4x-4]");
}

TEST_F(CoreTest, TitleFailuresAreSkippedStepByStep) {
    core().CurrentName = L"n.jpg";
    core().PictureWidth = ViewTw(10);
    core().PictureHeight = ViewTw(20);
    win().title = L"old";

    p.failing = {"Services.TwipsPerPixelX"};
    core().UpdateTitle();
    EXPECT_EQ(win().title, L"old") << "a title that cannot be built leaves the old one";

    p.failing = {"Timer.Enabled"};
    core().UpdateTitle();
    EXPECT_EQ(win().title, L"n.jpg [10x20] - SlideShow") << "an unreadable timer gives the slide-show form";

    // A failure to set the title is swallowed rather than thrown.
    p.failing = {"Window.SetTitle"};
    EXPECT_NO_THROW(core().UpdateTitle());
}

TEST_F(CoreTest, TitleSurvivesAScreenWithNoTwipsPerPixel) {
    core().CurrentName = L"n.jpg";
    win().title = L"old";
    // The title cannot be sized, so the old one stays and nothing is thrown.
    p.tpp = 0;
    EXPECT_NO_THROW(core().UpdateTitle());
    EXPECT_EQ(win().title, L"old");
}

// The match ignores case, so Photo.Jpg matches both photo.jpg and PHOTO.JPG, and the earlier one,
// at index 1, is taken.
TEST_F(CoreTest, SelectFileInListMatchesRegardlessOfCaseAndTakesTheFirst) {
    Folder(L"C:\\p\\", {{L"a.jpg", {0, 0}}, {L"photo.jpg", {0, 0}}, {L"PHOTO.JPG", {0, 0}}});
    list().SetFolder(L"C:\\p\\");
    std::wstring name = L"Photo.Jpg";
    core().SelectFileInList(name);
    EXPECT_EQ(list().index, 1);

    std::wstring none = L"missing.jpg";
    core().SelectFileInList(none);
    EXPECT_EQ(list().index, 1) << "no match keeps the selection";
}

// Opening by path loads the picture and selects its list entry, and that selection loads it once
// more. That gives two LoadPicture calls and one list notification.
TEST_F(CoreTest, OpeningByPathOpensOnceMoreThroughTheListAndTheChainEnds) {
    Folder(L"C:\\pics\\", {{L"a.jpg", {100, 100}}, {L"beach.jpg", {640, 480}}});
    OpenByPath(L"C:\\pics\\beach.jpg");

    EXPECT_EQ(list().index, 1);
    EXPECT_EQ(list().notifications, 1) << "the second load finds its entry already selected";
    EXPECT_EQ(Count("Services.LoadPicture"), 2);
    EXPECT_EQ(core().CurrentPath, L"C:\\pics\\beach.jpg");
    EXPECT_EQ(win().title, L"beach.jpg [640x480]");
    EXPECT_EQ(core().Resizing, kFalse);
}

}  // namespace
}  // namespace lc::test
