// Every key and pointer gesture the window answers, in one table: what it does where, and its line
// in the keys' box. The window dispatches from it, the F1 box is written from it, and the file
// list is told from it which keys to hand over.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lc {

enum class KeyCommand {
    NextPicture,
    PreviousPicture,
    FirstPicture,
    LastPicture,
    ZoomIn,
    ZoomOut,
    ZoomBack,
    ZoomActual,
    PanLeft,
    PanRight,
    PanUp,
    PanDown,
    PanTopLeft,
    PanBottomRight,
    TurnClockwise,
    TurnAnticlockwise,
    ToggleFullScreen,
    LeaveFullScreen,
    Close,
    CopyPicture,
    OpenDialog,
    DeleteFile,
    RenameFile,
    SaveTurn,
    CopyPath,
    MoveFile,
    MoveFileAsking,
    CopyFile,
    CopyFileAsking,
    Undo,
    ShowInExplorer,
    Popup,
    PopupAtCentre,
    ShowKeys,
};

// Where a key works. A key the file list hands over works there as it does in the window.
enum KeyContext : unsigned {
    kHelpOnly = 0,  // the view or the system answers it itself: it is only listed
    kInView = 1,
    kInFullScreen = 2,
    kInList = 4,
};

// The pointer's gestures, in the table beside the keys: codes beyond every virtual key.
inline constexpr int kWheelDown = 0x100, kWheelUp = 0x101, kCtrlWheel = 0x102, kDrag = 0x103, kDoubleClick = 0x104,
                     kRightClick = 0x105, kContextMenuKey = 0x106;

struct KeyRow {
    platform::KeyChord chord;
    unsigned contexts;
    KeyCommand command;
    const wchar_t* name;  // as the keys' box writes it
    const wchar_t* help;  // rows with the same help share one line of the box
};

[[nodiscard]] std::span<const KeyRow> KeyTable();

// The command of a key pressed with `shift` in `context` (kInView or kInFullScreen), if any.
[[nodiscard]] std::optional<KeyCommand> FindKeyCommand(int key, int shift, KeyContext context);

// The keys' box: a line for each help, its keys in the table's order, then a tab and the help.
[[nodiscard]] std::wstring KeysHelpText();

// The keys the file list hands to the window.
[[nodiscard]] std::vector<platform::KeyChord> ListKeys();

}  // namespace lc
