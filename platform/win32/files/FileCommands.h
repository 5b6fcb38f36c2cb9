// The user's commands on a file over Win32: which file a path leads to, and the checks that make
// sure a command acts on the file that was opened and no other; the Recycle Bin, renaming, and
// the clipboard's text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

// The identity of the file `path` names now, the path made absolute. Fails for a missing file or
// a folder.
[[nodiscard]] platform::FileIdentity IdentifyFile(const std::wstring& path);

// The file `file` recorded, opened with `access`, sharing everything with other programs. Fails
// with the sentence the program shows when it is gone, in use by another program (opened without
// sharing), or the path now leads to another file or a changed one.
[[nodiscard]] File OpenSameFile(const platform::FileIdentity& file, DWORD access);

// The path in the form that reaches past MAX_PATH: \\?\C:\... or \\?\UNC\server\share\....
[[nodiscard]] std::wstring LongPath(const std::wstring& absolute);

// The system's own sentence for a Win32 error, ending in a full stop.
[[nodiscard]] std::wstring SystemReason(DWORD error);
// A failure the program shows: the sentence, as a platform::Error.
[[noreturn]] void FailWith(const std::wstring& sentence);

// Sends the file to the Recycle Bin through the shell, which asks the user first; false when the
// user said no.
bool RecycleFile(HWND owner, const platform::FileIdentity& file);

// Renames the file within its folder to `newName` without replacing another file. A change of
// the letters' case alone works, on a file system that tells case apart or not.
void RenameFile(const platform::FileIdentity& file, const std::wstring& newName);

// Puts the text on the clipboard as Unicode text.
void SetClipboardText(HWND owner, const std::wstring& text);

}  // namespace lc::win32
