/*
 * Maps each key chord or pointer gesture to a command, the contexts it works in, and its name and
 * help for the keys' box. FindKeyCommand scans the table in order for the first row that works in
 * the asked context. KeysHelpText folds the table into one line per help text, and ListKeys picks
 * out the chords the file list must hand over. The order of the rows therefore decides which of
 * two matching rows wins, the order of the box's lines, and the order of the names on each line.
 */
#include "window/KeyTable.h"

#include <algorithm>
#include <string_view>

namespace lc {

namespace {

using namespace platform;
using enum KeyCommand;

// Window keys work in the view and in full screen. kAnywhere adds the file list, so ListKeys also
// has the list hand those keys over.
constexpr unsigned kWindow = kInView | kInFullScreen;
constexpr unsigned kAnywhere = kWindow | kInList;

// Help texts that several rows share. Rows whose help text is equal, compared by content, end up
// on one line of the keys' box.
constexpr const wchar_t* kNext = L"next picture of the folder";
constexpr const wchar_t* kPrevious = L"previous picture";
constexpr const wchar_t* kEnds = L"first / last picture";
constexpr const wchar_t* kZoom = L"zoom in / out";
constexpr const wchar_t* kPan = L"move a picture larger than the window";
constexpr const wchar_t* kTurn = L"turn a quarter clockwise / anticlockwise";
constexpr const wchar_t* kFull = L"full screen on or off";
constexpr const wchar_t* kPopup = L"the popup";

// Stepping keys work with Shift held too. The file list keeps its own arrows, pages, Home and
// End, which move its selection and so open pictures the same way.
constexpr KeyRow kRows[] = {
    {{kKeyRight, kOrShift}, kWindow, NextPicture, L"\u2192", kNext},
    {{kKeyPageDown, kOrShift}, kWindow, NextPicture, L"Page Down", kNext},
    {{kKeySpace, kOrShift}, kWindow, NextPicture, L"Space", kNext},
    {{kWheelDown, 0}, kWindow, NextPicture, L"wheel down", kNext},
    {{kKeyLeft, kOrShift}, kWindow, PreviousPicture, L"\u2190", kPrevious},
    {{kKeyPageUp, kOrShift}, kWindow, PreviousPicture, L"Page Up", kPrevious},
    {{kKeyBack, kOrShift}, kWindow, PreviousPicture, L"Backspace", kPrevious},
    {{kWheelUp, 0}, kWindow, PreviousPicture, L"wheel up", kPrevious},
    {{kKeyHome, kOrShift}, kWindow, FirstPicture, L"Home", kEnds},
    {{kKeyEnd, kOrShift}, kWindow, LastPicture, L"End", kEnds},
    {{kCtrlWheel, kCtrlKey}, kHelpOnly, ZoomIn, L"Ctrl+wheel", kZoom},
    {{kKeyPlus, kAnyModifiers}, kAnywhere, ZoomIn, L"+", kZoom},
    {{kKeyAdd, kAnyModifiers}, kAnywhere, ZoomIn, L"+", kZoom},
    {{kKeyMinus, kAnyModifiers}, kAnywhere, ZoomOut, L"\u2212", kZoom},
    {{kKeySubtract, kAnyModifiers}, kAnywhere, ZoomOut, L"\u2212", kZoom},
    {{kKey0, kCtrlKey}, kAnywhere, ZoomBack, L"Ctrl+0", L"back to the size before the zoom"},
    {{kKeyPad0, kCtrlKey}, kAnywhere, ZoomBack, L"Ctrl+0", L"back to the size before the zoom"},
    {{kKey1, kCtrlKey}, kAnywhere, ZoomActual, L"Ctrl+1", L"1:1 pixels"},
    {{kKeyPad1, kCtrlKey}, kAnywhere, ZoomActual, L"Ctrl+1", L"1:1 pixels"},
    {{kDrag, 0}, kHelpOnly, PanTopLeft, L"drag", kPan},
    {{kKeyLeft, kCtrlKey}, kWindow, PanLeft, L"Ctrl+arrows", kPan},
    {{kKeyRight, kCtrlKey}, kWindow, PanRight, L"Ctrl+arrows", kPan},
    {{kKeyUp, kCtrlKey}, kWindow, PanUp, L"Ctrl+arrows", kPan},
    {{kKeyDown, kCtrlKey}, kWindow, PanDown, L"Ctrl+arrows", kPan},
    {{kKeyHome, kCtrlKey}, kWindow, PanTopLeft, L"Ctrl+Home", kPan},
    {{kKeyEnd, kCtrlKey}, kWindow, PanBottomRight, L"Ctrl+End", kPan},
    {{kKeyR, 0}, kAnywhere, TurnClockwise, L"R", kTurn},
    {{kKeyL, 0}, kAnywhere, TurnAnticlockwise, L"L", kTurn},
    {{kKeyF11, 0}, kAnywhere, ToggleFullScreen, L"F11", kFull},
    {{kKeyReturn, 0}, kWindow, ToggleFullScreen, L"Enter", kFull},
    {{kDoubleClick, 0}, kWindow, ToggleFullScreen, L"double-click", kFull},
    {{kKeyEscape, kOrShift}, kInFullScreen, LeaveFullScreen, L"Esc", L"leave full screen, or close the window"},
    {{kKeyEscape, kOrShift}, kInView, Close, L"Esc", L"leave full screen, or close the window"},
    {{kKeyC, kCtrlKey}, kWindow, CopyPicture, L"Ctrl+C", L"copy to the clipboard"},
    {{kKeyO, kCtrlKey}, kWindow, OpenDialog, L"Ctrl+O", L"open a picture"},
    // Shift+Del deletes for good in Explorer; here it does what Del does: the Recycle Bin.
    {{kKeyDelete, kOrShift}, kAnywhere, DeleteFile, L"Del", L"send the picture's file to the Recycle Bin"},
    {{kKeyF2, 0}, kAnywhere, RenameFile, L"F2", L"rename the picture's file"},
    {{kKeyS, kCtrlKey}, kAnywhere, SaveTurn, L"Ctrl+S", L"save the turn into the JPEG file, losslessly"},
    {{kKeyC, kCtrlKey | kShiftKey}, kAnywhere, CopyPath, L"Ctrl+Shift+C", L"copy the file's path"},
    {{kKeyF7, 0}, kAnywhere, MoveFile, L"F7", L"move / copy the file to the folder chosen for it"},
    {{kKeyF8, 0}, kAnywhere, CopyFile, L"F8", L"move / copy the file to the folder chosen for it"},
    {{kKeyF7, kShiftKey}, kAnywhere, MoveFileAsking, L"Shift+F7", L"the same, choosing the folder again"},
    {{kKeyF8, kShiftKey}, kAnywhere, CopyFileAsking, L"Shift+F8", L"the same, choosing the folder again"},
    {{kKeyZ, kCtrlKey}, kAnywhere, Undo, L"Ctrl+Z", L"take back the last move, copy or rename"},
    {{kKeyE, kCtrlKey}, kAnywhere, ShowInExplorer, L"Ctrl+E", L"show the file in Explorer"},
    {{kRightClick, 0}, kWindow, Popup, L"right-click", kPopup},
    {{kContextMenuKey, 0}, kWindow, PopupAtCentre, L"context-menu key", kPopup},
    // The system turns Shift+F10 into the context-menu key.
    {{kKeyF10, kShiftKey}, kHelpOnly, PopupAtCentre, L"Shift+F10", kPopup},
    {{kKeyF1, 0}, kAnywhere, ShowKeys, L"F1", L"this list"},
};

}  // namespace

// A view over the whole table, in its order, for callers that walk every row.
std::span<const KeyRow> KeyTable() {
    return kRows;
}

// The first matching row wins, so an earlier row shadows a later one with the same chord in the
// same context. kHelpOnly rows have no context bits and never match. Esc is settled by context:
// LeaveFullScreen in kInFullScreen and Close in kInView.
std::optional<KeyCommand> FindKeyCommand(int key, int shift, KeyContext context) {
    for (const auto& row : kRows)
        if ((row.contexts & context) && row.chord.Matches(key, shift)) return row.command;
    return std::nullopt;
}

// Help texts are gathered in order of first appearance. Each line then lists that help's distinct
// names in table order, so the two "+" rows and the four "Ctrl+arrows" rows print once. For
// example, the zoom line reads "Ctrl+wheel / + / −", then a tab, then "zoom in / out".
std::wstring KeysHelpText() {
    std::vector<std::wstring_view> helps;
    for (const auto& row : kRows)
        if (std::find(helps.begin(), helps.end(), row.help) == helps.end()) helps.push_back(row.help);
    std::wstring text;
    for (const auto help : helps) {
        std::vector<std::wstring_view> names;
        for (const auto& row : kRows)
            if (row.help == help && std::find(names.begin(), names.end(), row.name) == names.end())
                names.push_back(row.name);
        // Lines are joined with CR LF, so the text has no trailing line break, and an empty table
        // gives an empty string.
        if (!text.empty()) text += L"\r\n";
        // The first name gets no separator; each later one is preceded by " / ".
        for (std::size_t i = 0; i < names.size(); ++i) text.append(i ? L" / " : L"").append(names[i]);
        text.append(L"\t").append(help);
    }
    return text;
}

// Takes every row whose contexts include kInList, as kAnywhere rows do, giving one chord per such
// row in table order.
std::vector<platform::KeyChord> ListKeys() {
    std::vector<platform::KeyChord> keys;
    for (const auto& row : kRows)
        if (row.contexts & kInList) keys.push_back(row.chord);
    return keys;
}

}  // namespace lc
