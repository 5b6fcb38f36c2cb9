// The table of keys: every row does what it says where it says, no key is there twice, and the
// keys' box and the README's list of keys are written from it.
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/unit/Harness.h"
#include "window/KeyTable.h"

namespace lc::test {
namespace {

// The three places a row can work; each row's contexts field is a mask of them.
constexpr KeyContext kContexts[] = {kInView, kInFullScreen, kInList};

// Used in failure messages; any value but the first two is named the file list.
const char* ContextName(KeyContext c) {
    return c == kInView ? "the window" : c == kInFullScreen ? "full screen" : "the file list";
}

// The modifiers a row is pressed with: its own, without the optional Shift.
int PressedShift(const platform::KeyChord& chord) {
    // A row that takes any modifiers is pressed with none. Otherwise it is pressed with its own
    // modifiers minus the kOrShift flag, so Ctrl with an optional Shift is pressed as Ctrl alone.
    return chord.shift & kAnyModifiers ? 0 : chord.shift & ~kOrShift;
}

// For every pair of rows that share a context, no modifier set may be matched by both rows on the
// second row's key.
TEST(KeyTable, NoKeyTwiceWithTheSameModifiersInOneContext) {
    const auto rows = KeyTable();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            for (const KeyContext context : kContexts) {
                if (!(rows[i].contexts & context) || !(rows[j].contexts & context)) continue;
                // Tries every integer from 0 up to all three modifiers together.
                for (int shift = 0; shift <= (kShiftKey | kCtrlKey | kAltKey); ++shift)
                    EXPECT_FALSE(rows[i].chord.Matches(rows[j].chord.key, shift) &&
                                 rows[j].chord.Matches(rows[j].chord.key, shift))
                        << rows[i].name << " and " << rows[j].name << " (rows " << i << ", " << j << "), shift "
                        << shift << " in " << ContextName(context);
            }
}

// Each case gives a chord, the modifiers pressed, and whether they match. kOrShift lets Shift be
// added or left off; kAnyModifiers lets any set pass.
TEST(KeyTable, ChordsMatchTheirModifiers) {
    struct Case {
        platform::KeyChord chord;
        int shift;
        bool matches;
    } cases[] = {
        {{kKeyF2, 0}, 0, true},
        {{kKeyF2, 0}, kShiftKey, false},
        {{kKeyDelete, kOrShift}, 0, true},
        {{kKeyDelete, kOrShift}, kShiftKey, true},
        {{kKeyDelete, kOrShift}, kCtrlKey, false},
        {{kKeyC, kCtrlKey | kOrShift}, kCtrlKey | kShiftKey, true},
        {{kKeyC, kCtrlKey}, kCtrlKey | kShiftKey, false},
        {{kKeyPlus, kAnyModifiers}, kCtrlKey | kAltKey, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chord.Matches(c.chord.key, c.shift), c.matches)
            << "key " << c.chord.key << " given " << c.chord.shift << ", pressed " << c.shift;
        // The next key code never matches, whatever the modifiers.
        EXPECT_FALSE(c.chord.Matches(c.chord.key + 1, c.shift));
    }
}

// A window on the middle picture of five, fresh for each press.
struct Bench {
    // Five pictures, each 10 high and 10 to 50 wide, so a title shows which one is open. Dropping
    // c.jpg opens the middle one.
    Bench() {
        const std::pair<const wchar_t*, int> files[] = {
            {L"a.jpg", 10}, {L"b.jpg", 20}, {L"c.jpg", 30}, {L"d.jpg", 40}, {L"e.jpg", 50}};
        for (const auto& [name, width] : files) {
            p.folders[L"C:\\pics\\"].push_back(name);
            p.pictures[std::wstring(L"C:\\pics\\") + name] = {width, 10};
        }
        frm.imgVIEW_OLEDragDrop(DropData({L"C:\\pics\\c.jpg"}));
        // Clears the boxes opening left, so a check counts only the ones its press shows.
        p.boxes.clear();
    }
    FakeWindow& win() { return p.form().win; }
    FakeView& view() { return p.form().view; }
    // Wheel, double-click, right-click and context-menu rows carry codes for those events, which
    // go to their own handlers. Any other row is a key-down with PressedShift's modifiers.
    void Press(const KeyRow& row) {
        const int key = row.chord.key;
        if (key == kWheelDown) return frm.Form_MouseWheel(-1);
        if (key == kWheelUp) return frm.Form_MouseWheel(1);
        if (key == kDoubleClick) return frm.imgVIEW_DblClick();
        if (key == kRightClick) return frm.imgVIEW_MouseDown(kRightButton, 0, 5, 5);
        if (key == kContextMenuKey) return frm.Form_ContextMenu();
        frm.Form_KeyDown(key, PressedShift(row.chord));
    }

    // Declared before frm, which is constructed from it; members are built in declaration order.
    FakePlatform p;
    frmLC frm{p};
};

// Each row, in each of its contexts, is pressed on a fresh Bench and must pass the check kept for
// its command.
TEST(KeyTable, EveryRowRunsItsCommandWhereItWorks) {
    using Check = std::function<bool(Bench&, bool fullBefore)>;
    const auto titled = [](const wchar_t* title) {
        // After a move, the title shows the picture's name and size.
        return Check([=](Bench& b, bool) { return b.win().title == title; });
    };
    const auto zoomed = [](ZoomMove m) {
        // Exactly one zoom move, the one named.
        return Check([=](Bench& b, bool) { return b.view().zooms == std::vector<ZoomMove>{m}; });
    };
    const auto panned = [](PanMove m) {
        return Check([=](Bench& b, bool) { return b.view().pans == std::vector<PanMove>{m}; });
    };
    const auto turned = [](int quarters) {
        return Check(
            [=](Bench& b, bool) { return b.view().quarters == quarters && b.win().title == L"c.jpg [10x30]"; });
    };
    const auto asked = [](const wchar_t* title) {
        // Exactly one folder dialog, with the title given.
        return Check(
            [=](Bench& b, bool) { return b.p.folderDialogs.size() == 1 && b.p.folderDialogs[0].first == title; });
    };
    const std::map<KeyCommand, Check> ran = {
        {KeyCommand::NextPicture, titled(L"d.jpg [40x10]")},
        {KeyCommand::PreviousPicture, titled(L"b.jpg [20x10]")},
        {KeyCommand::FirstPicture, titled(L"a.jpg [10x10]")},
        {KeyCommand::LastPicture, titled(L"e.jpg [50x10]")},
        {KeyCommand::ZoomIn, zoomed(ZoomMove::In)},
        {KeyCommand::ZoomOut, zoomed(ZoomMove::Out)},
        {KeyCommand::ZoomBack, zoomed(ZoomMove::End)},
        {KeyCommand::ZoomActual, zoomed(ZoomMove::Actual)},
        {KeyCommand::PanLeft, panned(PanMove::Left)},
        {KeyCommand::PanRight, panned(PanMove::Right)},
        {KeyCommand::PanUp, panned(PanMove::Up)},
        {KeyCommand::PanDown, panned(PanMove::Down)},
        {KeyCommand::PanTopLeft, panned(PanMove::TopLeft)},
        {KeyCommand::PanBottomRight, panned(PanMove::BottomRight)},
        {KeyCommand::TurnClockwise, turned(1)},
        {KeyCommand::TurnAnticlockwise, turned(3)},
        {KeyCommand::ToggleFullScreen,
         [](Bench& b, bool fullBefore) { return b.win().fullScreen != fullBefore && !b.win().closeAsked; }},
        {KeyCommand::LeaveFullScreen,
         [](Bench& b, bool fullBefore) { return fullBefore && !b.win().fullScreen && !b.win().closeAsked; }},
        {KeyCommand::Close, [](Bench& b, bool) { return b.win().closeAsked; }},
        {KeyCommand::CopyPicture, [](Bench& b, bool) { return b.p.clipboardPicture == b.view().picture.get(); }},
        {KeyCommand::OpenDialog, [](Bench& b, bool) { return b.p.openDialogs.size() == 1; }},
        {KeyCommand::DeleteFile,
         [](Bench& b, bool) { return b.p.recycled == std::vector<std::wstring>{L"C:\\pics\\c.jpg"}; }},
        {KeyCommand::RenameFile, [](Bench& b, bool) { return b.p.renameAsked == std::vector<std::wstring>{L"c.jpg"}; }},
        // Nothing is turned: it says how to turn and save.
        {KeyCommand::SaveTurn,
         [](Bench& b, bool) { return b.p.boxes.size() == 1 && b.p.boxes[0].title == L"Lumicrest Save"; }},
        {KeyCommand::CopyPath, [](Bench& b, bool) { return b.p.clipboardText == L"C:\\pics\\c.jpg"; }},
        // The first move or copy of a run asks for its folder (cancelled here).
        {KeyCommand::MoveFile, asked(L"Move to Folder")},
        {KeyCommand::MoveFileAsking, asked(L"Move to Folder")},
        {KeyCommand::CopyFile, asked(L"Copy to Folder")},
        {KeyCommand::CopyFileAsking, asked(L"Copy to Folder")},
        // Nothing was moved yet: it says what it would take back.
        {KeyCommand::Undo,
         [](Bench& b, bool) { return b.p.boxes.size() == 1 && b.p.boxes[0].title == L"Lumicrest Undo"; }},
        {KeyCommand::ShowInExplorer,
         [](Bench& b, bool) { return b.p.explored == std::vector<std::wstring>{L"C:\\pics\\c.jpg"}; }},
        {KeyCommand::Popup, [](Bench& b, bool) { return b.win().popups == 1 && b.win().centredPopups == 0; }},
        {KeyCommand::PopupAtCentre, [](Bench& b, bool) { return b.win().centredPopups == 1 && b.win().popups == 0; }},
        {KeyCommand::ShowKeys,
         [](Bench& b, bool) {
             // The keys box shows the whole of KeysHelpText.
             return b.p.boxes.size() == 1 && b.p.boxes[0].title == L"Lumicrest Keys" &&
                    b.p.boxes[0].text == KeysHelpText();
         }},
    };
    for (const auto& row : KeyTable())
        for (const KeyContext context : kContexts) {
            if (!(row.contexts & context)) continue;
            SCOPED_TRACE(::testing::Message()
                         << "row " << (&row - KeyTable().data()) << " in " << ContextName(context));
            const auto check = ran.find(row.command);
            // A command with no check fails here rather than passing unchecked.
            ASSERT_NE(check, ran.end()) << "no check for command " << static_cast<int>(row.command);
            Bench b;
            // Full screen is set straight on the fake window before the press.
            if (context == kInFullScreen) b.win().fullScreen = true;
            if (context == kInList) {
                // The list hands the key over as it is pressed; the window answers it as its own.
                const auto& keys = b.p.form().listKeys;
                EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const platform::KeyChord& k) {
                    return k.Matches(row.chord.key, PressedShift(row.chord));
                }));
            }
            // Kept so the full-screen checks can judge by the change.
            const bool fullBefore = b.win().fullScreen;
            b.Press(row);
            EXPECT_TRUE(check->second(b, fullBefore));
        }
}

// KeysHelpText is lines split by CRLF, each one the keys, a tab and a row's help.
TEST(KeyTable, TheKeysBoxHasALineForEachHelpNamingItsKeys) {
    const std::wstring text = KeysHelpText();
    std::vector<std::wstring> lines;
    // Runs while at is at most the length. Text ending in CRLF gives a last empty line, and a last
    // line without CRLF is still kept.
    for (std::size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find(L"\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    for (const auto& row : KeyTable()) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
            // A row's line ends in a tab and its help.
            return l.ends_with(L'\t' + std::wstring(row.help));
        });
        ASSERT_NE(line, lines.end()) << "no line for " << row.name;
        // The part before the tab names the row's key.
        EXPECT_NE(line->substr(0, line->find(L'\t')).find(row.name), std::wstring::npos) << row.name;
        // The help appears on one line only, so no two rows share a help line.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::wstring& l) { return l.find(row.help) != std::wstring::npos; }),
                  1)
            << row.name;
    }
}

// The README's paragraph of keys is prose; each key of the table is named in it.
TEST(KeyTable, TheReadmeNamesEveryKey) {
    std::ifstream file(LC_SOURCE_DIR "/README.md", std::ios::binary);
    ASSERT_TRUE(file) << LC_SOURCE_DIR "/README.md";
    std::stringstream bytes;
    bytes << file.rdbuf();
    // Read as bytes and widened from UTF-8, so key names compare as wide strings.
    const std::wstring readme = platform::WidenUtf8(bytes.str());
    // The keys paragraph runs from its bullet to the next bullet, on zoom.
    const auto start = readme.find(L"- Keys: "), end = readme.find(L"\n- **Zoom**");
    ASSERT_NE(start, std::wstring::npos);
    ASSERT_NE(end, std::wstring::npos);
    const std::wstring keys = readme.substr(start, end - start);
    // Each row's name must appear inside that span.
    for (const auto& row : KeyTable()) EXPECT_NE(keys.find(row.name), std::wstring::npos) << row.help;
}

}  // namespace
}  // namespace lc::test
