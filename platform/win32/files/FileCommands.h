// The user's commands on a file over Win32: which file a path leads to, and the checks that make
// sure a command acts on the file that was opened and no other; the Recycle Bin, renaming, and
// the clipboard's text.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

// The identity of the file `path` names now, the path made absolute. Fails for a missing file or
// a folder.
[[nodiscard]] platform::FileIdentity IdentifyFile(const std::wstring& path);

// The file `file` recorded, opened with `access`, sharing with other programs what `share` lets
// them do. Fails with the sentence the program shows when it is gone, in use by another program
// (opened without sharing), or the path now leads to another file or a changed one.
[[nodiscard]] File OpenSameFile(const platform::FileIdentity& file, DWORD access,
                                DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

// Where the system finds the file or folder open in `handle`, every link on the way followed;
// empty when it cannot tell.
[[nodiscard]] std::wstring RealPath(HANDLE handle);
// Whether two real paths name the same place, as the file system compares names.
[[nodiscard]] bool SamePlace(const std::wstring& a, const std::wstring& b);
// The real path of the file `path` names, and whether the name reaches it through a link: the
// file's real path is then not its folder's real path and its name. A folder reached through a
// link, other letters' case or a substituted drive are no link to the file itself. Fails when the
// system cannot tell where the file is.
struct RealFile {
    std::wstring path;
    std::wstring name;  // the file's name as its folder holds it, in the case of its letters there
    bool linked = false;
};
[[nodiscard]] RealFile FindRealFile(const std::wstring& path);

// The path in the form that reaches past MAX_PATH: \\?\C:\... or \\?\UNC\server\share\....
[[nodiscard]] std::wstring LongPath(const std::wstring& absolute);

// The system's own sentence for a Win32 error, ending in a full stop.
[[nodiscard]] std::wstring SystemReason(DWORD error);
// A failure the program shows: the sentence, as a platform::Error.
[[noreturn]] void FailWith(const std::wstring& sentence);

// Asks the user, then sends the file to the Recycle Bin through the shell; false when the user
// said no. A symbolic link is refused.
bool RecycleFile(HWND owner, const platform::FileIdentity& file);

// What the tests put in the system's place, to make a rename fail where it rarely does.
struct RenameHooks {
    std::function<BOOL(const wchar_t* from, const wchar_t* to)> move;  // MoveFileExW without flags
};

// Renames the file within its folder to `newName` without replacing another file. A change of
// the letters' case alone works, on a file system that tells case apart or not.
void RenameFile(const platform::FileIdentity& file, const std::wstring& newName, const RenameHooks& hooks = {});

// Puts the text on the clipboard as Unicode text.
void SetClipboardText(HWND owner, const std::wstring& text);

}  // namespace lc::win32
