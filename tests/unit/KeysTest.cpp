// Keys and the wheel on the window: stepping through the folder through the file list, copying,
// the Open dialog, closing, and the popup from the keyboard.
#include <functional>

#include "platform/FileKinds.h"
#include "tests/unit/Harness.h"

namespace lc::test {
namespace {

TEST(SteppedIndex, StepsWrapAtTheEndsAndStartFromTheFirstEntry) {
    struct Case {
        int index, count;
        ListStep step;
        int want;
    } cases[] = {
        {1, 4, ListStep::Next, 2},      {3, 4, ListStep::Next, 0},      // wraps to the first
        {2, 4, ListStep::Previous, 1},  {0, 4, ListStep::Previous, 3},  // wraps to the last
        {2, 4, ListStep::First, 0},     {1, 4, ListStep::Last, 3},
        {-1, 4, ListStep::Next, 0},  // nothing selected: the first entry
        {-1, 4, ListStep::Previous, 3}, {-1, 4, ListStep::First, 0},
        {-1, 4, ListStep::Last, 3},     {0, 1, ListStep::Next, 0},
        {0, 1, ListStep::Previous, 0},  // one entry stays put
        {-1, 0, ListStep::Next, -1},    {-1, 0, ListStep::Previous, -1},
        {-1, 0, ListStep::First, -1},   {-1, 0, ListStep::Last, -1},    // an empty list goes nowhere
        {7, 4, ListStep::Next, 0},      {7, 4, ListStep::Previous, 3},  // an index the list lost
    };
    for (const auto& c : cases)
        EXPECT_EQ(SteppedIndex(c.index, c.count, c.step), c.want)
            << "from " << c.index << " of " << c.count << ", step " << static_cast<int>(c.step);
}

class KeysTest : public ViewerTest {
protected:
    KeysTest() {
        Folder(L"C:\\pics\\", {{L"a.jpg", {10, 10}},
                               {L"b.jpg", {20, 10}},
                               {L"broken.jpg", {0, 0}},
                               {L"d.gif", {40, 10}},
                               {L"e.bmp", {50, 10}}});
        p.pictures[L"C:\\pics\\other.png"] = {7, 7};  // opened by a drop, not in the list
    }
    void Open(const std::wstring& path) { frm.imgVIEW_OLEDragDrop(DropData({path})); }
    void Key(int code, int shift = 0) { frm.Form_KeyDown(code, shift); }
};

TEST_F(KeysTest, EachKeyStepsThroughTheFolderAsAClickInTheList) {
    Open(L"C:\\pics\\b.jpg");
    struct Case {
        int key;
        std::wstring title;  // after the key
    } cases[] = {
        {kKeyRight, L"d.gif [40x10]"},  // broken.jpg cannot be opened: passed over silently
        {kKeyPageDown, L"e.bmp [50x10]"}, {kKeySpace, L"a.jpg [10x10]"},  // wraps to the first
        {kKeyLeft, L"e.bmp [50x10]"},                                     // and back to the last
        {kKeyPageUp, L"d.gif [40x10]"},   {kKeyHome, L"a.jpg [10x10]"},
        {kKeyEnd, L"e.bmp [50x10]"},      {kKeyBack, L"d.gif [40x10]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        Key(c.key);
        if (list().FileName() == L"broken.jpg") Key(c.key);  // the user presses once more
        EXPECT_EQ(win().title, c.title);
        EXPECT_EQ(core().CurrentPath, L"C:\\pics\\" + list().FileName());
    }
    EXPECT_TRUE(p.boxes.empty());
    // Stepping onto the broken picture leaves its title, as a click on it does.
    Key(kKeyLeft);
    EXPECT_EQ(list().FileName(), L"broken.jpg");
    EXPECT_EQ(win().title, L"Loading...broken.jpg");
    EXPECT_TRUE(p.boxes.empty());
}

TEST_F(KeysTest, APictureTheListDoesNotHoldStepsToTheFirstEntry) {
    Open(L"C:\\pics\\other.png");
    ASSERT_EQ(list().index, -1);
    Key(kKeyRight);
    EXPECT_EQ(win().title, L"a.jpg [10x10]");

    // Nothing open yet: the list has no folder, so there is nowhere to go and nothing is said.
    FakePlatform fresh;
    frmLC empty(fresh);
    empty.Form_KeyDown(kKeyRight, 0);
    empty.Form_MouseWheel(-1);
    EXPECT_TRUE(fresh.boxes.empty());
    EXPECT_EQ(fresh.form().list.index, -1);
}

TEST_F(KeysTest, TheWheelStepsOnePictureANotchAndOpensOnlyWhereItStops) {
    Open(L"C:\\pics\\a.jpg");
    frm.Form_MouseWheel(-1);  // towards the user: the next picture
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    frm.Form_MouseWheel(1);
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
    const int loads = Count("Services.LoadPicture");
    frm.Form_MouseWheel(-3);  // a quick turn of three notches
    EXPECT_EQ(win().title, L"d.gif [40x10]");
    EXPECT_EQ(Count("Services.LoadPicture"), loads + 1);
}

TEST_F(KeysTest, ShortcutsCopyOpenAndClose) {
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyC, kCtrlKey);
    EXPECT_TRUE(p.clipboardCleared);
    EXPECT_EQ(p.clipboardPicture, view().picture.get());
    EXPECT_EQ(p.clipboardFormat, kClipboardBitmap);

    // The Open dialog offers the list's pattern and the formats the list leaves out, in the
    // current folder; its picture opens as a drop does, and fails with the drop's message.
    p.openDialogAnswer = L"C:\\pics\\e.bmp";
    Key(kKeyO, kCtrlKey);
    ASSERT_EQ(p.openDialogs.size(), 1u);
    EXPECT_EQ(p.openDialogs[0].first, platform::ListPattern() + platform::MorePattern(&platform::FileKind::offered));
    EXPECT_EQ(p.openDialogs[0].second, L"C:\\pics\\");
    EXPECT_EQ(win().title, L"e.bmp [50x10]");
    p.openDialogAnswer = L"C:\\pics\\broken.jpg";
    Key(kKeyO, kCtrlKey);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, L"Unable to open the file: C:\\pics\\broken.jpg");
    p.openDialogAnswer.clear();  // cancelled
    Key(kKeyO, kCtrlKey);
    EXPECT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(core().CurrentPath, L"C:\\pics\\broken.jpg");

    // With another shift state the keys do nothing of their own.
    const auto title = win().title;
    Key(kKeyRight, kCtrlKey);
    Key(kKeyRight, kAltKey);
    Key(kKeyC);
    EXPECT_EQ(win().title, title);
    EXPECT_FALSE(win().closeAsked);
    Key(kKeyEscape);
    EXPECT_TRUE(win().closeAsked);
}

TEST_F(KeysTest, TheContextMenuKeyShowsThePopupAtTheCentre) {
    frm.Form_ContextMenu();
    EXPECT_EQ(win().centredPopups, 1);
    EXPECT_EQ(win().popups, 0);
    p.failing = {"Window.PopupMenuAtCentre"};
    EXPECT_NO_THROW(frm.Form_ContextMenu());
}

TEST_F(KeysTest, CtrlWithArrowsHomeAndEndPansThePictureAndOpensNothing) {
    Open(L"C:\\pics\\a.jpg");
    const int loads = Count("Services.LoadPicture");
    const std::pair<int, PanMove> keys[] = {
        {kKeyLeft, PanMove::Left}, {kKeyRight, PanMove::Right},  {kKeyUp, PanMove::Up},
        {kKeyDown, PanMove::Down}, {kKeyHome, PanMove::TopLeft}, {kKeyEnd, PanMove::BottomRight},
    };
    for (const auto& [key, move] : keys) frm.Form_KeyDown(key, kCtrlKey);
    std::vector<PanMove> want;
    for (const auto& k : keys) want.push_back(k.second);
    EXPECT_EQ(view().pans, want);
    EXPECT_EQ(Count("Services.LoadPicture"), loads);
    EXPECT_EQ(core().CurrentName, L"a.jpg");
    // Other Ctrl keys and Ctrl+Alt pan nothing; a failing pan is passed over.
    frm.Form_KeyDown(kKeyPageDown, kCtrlKey);
    frm.Form_KeyDown(kKeyLeft, kCtrlKey | kAltKey);
    EXPECT_EQ(view().pans.size(), want.size());
    p.failing = {"View.Pan"};
    frm.Form_KeyDown(kKeyLeft, kCtrlKey);
    EXPECT_EQ(p.traces.size(), 1u);
}

TEST_F(KeysTest, StepsReachEveryPictureOfTheFolderThroughTheListWhereItShowsThem) {
    // The list shows only its pattern; the folder holds more that the program opens.
    p.openable[L"C:\\pics\\"] = {L"a.jpg", L"a2.heic", L"b.jpg", L"broken.jpg", L"c.webp", L"d.gif", L"e.bmp"};
    p.pictures[L"C:\\pics\\a2.heic"] = {30, 20};
    p.pictures[L"C:\\pics\\c.webp"] = {33, 22};
    Open(L"C:\\pics\\a.jpg");
    struct Case {
        int key;
        std::wstring title;
        int listIndex;  // the list's selection after the key
    } cases[] = {
        {kKeyRight, L"a2.heic [30x20]", -1},  // by its path, as a drop: nothing selected
        {kKeyRight, L"b.jpg [20x10]", 1},     // through the list
        {kKeyLeft, L"a2.heic [30x20]", -1},  {kKeyLeft, L"a.jpg [10x10]", 0},
        {kKeyLeft, L"e.bmp [50x10]", 4},  // wraps
        {kKeyLeft, L"d.gif [40x10]", 3},     {kKeyLeft, L"c.webp [33x22]", -1},
        {kKeyHome, L"a.jpg [10x10]", 0},     {kKeyEnd, L"e.bmp [50x10]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        Key(c.key);
        EXPECT_EQ(win().title, c.title);
        EXPECT_EQ(list().index, c.listIndex);
    }
    // The wheel goes the same way, notch by notch, opening only where it stops.
    Open(L"C:\\pics\\a.jpg");
    const int loads = Count("Services.LoadPicture");
    frm.Form_MouseWheel(-2);
    EXPECT_EQ(win().title, L"b.jpg [20x10]");
    EXPECT_EQ(Count("Services.LoadPicture"), loads + 1);
    // A folder that cannot be read for the wider listing steps through the list, as before.
    p.failing = {"List.FolderNames"};
    Key(kKeyRight);
    Key(kKeyRight);  // broken.jpg is passed over silently; the user presses once more
    EXPECT_EQ(win().title, L"d.gif [40x10]");
}

TEST_F(KeysTest, EachStepReadsTheNextPictureInItsDirectionAhead) {
    p.openable[L"C:\\pics\\"] = {L"a.jpg", L"a2.heic", L"b.jpg", L"broken.jpg", L"d.gif", L"e.bmp"};
    p.pictures[L"C:\\pics\\a2.heic"] = {30, 20};
    Open(L"C:\\pics\\a.jpg");
    struct Case {
        int key;
        std::wstring ahead;  // read ahead after the key
    } cases[] = {
        {kKeyRight, L"b.jpg"},      // on a2.heic, going forward
        {kKeyLeft, L"e.bmp"},       // back on a.jpg: backward, wrapping to the last
        {kKeyEnd, L"d.gif"},        // End goes backward from the last
        {kKeyHome, L"a2.heic"},     // Home forward from the first
        {kKeyLeft, L"d.gif"},       // e.bmp
        {kKeyLeft, L"broken.jpg"},  // d.gif: the next is read ahead even if it will not open
        {kKeyLeft, L"b.jpg"},       // broken.jpg, which shows its title: the user will step on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key);
        p.readAhead.clear();
        Key(c.key);
        EXPECT_EQ(p.readAhead, std::vector<std::wstring>{L"C:\\pics\\" + c.ahead});
    }
}

TEST_F(KeysTest, AnOpenReadsAheadTheNextPictureOnceTheFolderIsRead) {
    p.openable[L"C:\\pics\\"] = {L"a.jpg", L"a2.heic", L"b.jpg", L"d.gif", L"e.bmp"};
    p.pictures[L"C:\\pics\\a2.heic"] = {30, 20};
    struct Case {
        const char* what;
        std::function<void()> open;
        std::vector<std::wstring> ahead;  // read ahead once the names are at hand
    } cases[] = {
        {"a drop", [&] { Open(L"C:\\pics\\a2.heic"); }, {L"C:\\pics\\b.jpg"}},
        {"the last of the folder: wraps", [&] { Open(L"C:\\pics\\e.bmp"); }, {L"C:\\pics\\a.jpg"}},
        {"a click in the list", [&] { list().UserClick(3); }, {L"C:\\pics\\e.bmp"}},
        // A step reads ahead in its own direction: the names coming later add nothing.
        {"a step back after an open",
         [&] {
             Open(L"C:\\pics\\d.gif");
             Key(kKeyLeft);
         },
         {L"C:\\pics\\a2.heic"}},
        // The picture that failed reads nothing ahead; the one on show already did.
        {"a drop that cannot be opened", [&] { Open(L"C:\\pics\\missing.jpg"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p.readAhead.clear();
        c.open();
        frm.lstFile_FolderRead();
        EXPECT_EQ(p.readAhead, c.ahead);
    }
    // While the show runs it reads the next of its own list, and only that.
    frm.mnuSLIDESHOW_Click();
    p.readAhead.clear();
    list().UserClick(0);
    frm.lstFile_FolderRead();
    EXPECT_TRUE(p.readAhead.empty());
}

TEST_F(KeysTest, ZoomTurnAndTheKeysBoxWhateverTheModifiers) {
    Open(L"C:\\pics\\b.jpg");
    const int loads = Count("Services.LoadPicture");
    Key(kKeyPlus);
    Key(kKeyAdd, kCtrlKey);
    Key(kKeyMinus, kShiftKey);
    Key(kKeySubtract);
    Key(kKey0, kCtrlKey);
    Key(kKeyPad1, kCtrlKey);
    Key(kKey1);  // without Ctrl: nothing
    EXPECT_EQ(view().zooms, (std::vector<ZoomMove>{ZoomMove::In, ZoomMove::In, ZoomMove::Out, ZoomMove::Out,
                                                   ZoomMove::End, ZoomMove::Actual}));
    EXPECT_EQ(Count("Services.LoadPicture"), loads);
    // R turns clockwise: the title shows the turned size and the window follows it.
    Key(kKeyR);
    EXPECT_EQ(win().title, L"b.jpg [10x20]");
    EXPECT_EQ(view().quarters, 1);
    EXPECT_EQ(win().width, ViewTw(10) + LC_Core::kFrameWidth);
    EXPECT_EQ(win().height, ViewTw(20) + LC_Core::kFrameHeight);
    Key(kKeyC, kCtrlKey);  // the clipboard takes the picture as turned
    EXPECT_EQ(p.clipboardQuarters, 1);
    Key(kKeyL);
    Key(kKeyL);
    EXPECT_EQ(view().quarters, 3);
    EXPECT_EQ(win().title, L"b.jpg [10x20]");
    Key(kKeyR, kCtrlKey);  // not with Ctrl
    EXPECT_EQ(view().quarters, 3);
    Key(kKeyLeft);  // another picture starts unturned
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
    EXPECT_EQ(view().quarters, 0);
    EXPECT_EQ(core().Resizing, kFalse);
    // F1 lists the keys.
    Key(kKeyF1);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].title, L"Lumicrest Keys");
    for (const wchar_t* key : {L"Ctrl+1", L"F11", L"Del", L"F2", L"Ctrl+S", L"Ctrl+Shift+C"})
        EXPECT_NE(p.boxes[0].text.find(key), std::wstring::npos) << key;
    // A failing zoom or turn is passed over.
    p.failing = {"View.Zoom", "View.Turn"};
    Key(kKeyPlus);
    Key(kKeyR);
    EXPECT_EQ(p.traces.size(), 2u);
    EXPECT_EQ(core().Resizing, kFalse);
}

TEST_F(KeysTest, FullScreenByF11EnterOrADoubleClickEndsWithEscOrASizeCommand) {
    Open(L"C:\\pics\\b.jpg");
    Key(kKeyF11);
    EXPECT_TRUE(win().fullScreen);
    Key(kKeyF11);
    EXPECT_FALSE(win().fullScreen);
    Key(kKeyReturn);
    EXPECT_TRUE(win().fullScreen);
    Key(kKeyLeft);  // steps stay in full screen
    EXPECT_EQ(win().title, L"a.jpg [10x10]");
    EXPECT_TRUE(win().fullScreen);
    Key(kKeyEscape);  // Esc leaves full screen, and only then closes the window
    EXPECT_FALSE(win().fullScreen);
    EXPECT_FALSE(win().closeAsked);
    frm.imgVIEW_DblClick();
    EXPECT_TRUE(win().fullScreen);
    frm.imgVIEW_DblClick();
    EXPECT_FALSE(win().fullScreen);
    // A size command, or the file list, leaves full screen first.
    for (const MenuId item :
         {MenuId::mnuHALF, MenuId::mnuDOUBLE, MenuId::mnuINSCREEN, MenuId::mnuFULL, MenuId::mnuBROWSE}) {
        Key(kKeyF11);
        ASSERT_TRUE(win().fullScreen);
        frm.Menu_Click(item);
        EXPECT_FALSE(win().fullScreen) << static_cast<int>(item);
    }
    EXPECT_TRUE(list().visible);
    Key(kKeyEscape);
    EXPECT_TRUE(win().closeAsked);
}

}  // namespace
}  // namespace lc::test
