// The rename dialog: a small modal dialog with the file's name in an edit box, the part before
// the extension selected, as Explorer selects it. It has the system's dialog font at the window's
// DPI, and the keys of any Windows dialog (Enter, Esc, Tab).
#pragma once

#include <windows.h>

#include <string>

namespace lc::win32 {

inline constexpr int kRenameEditId = 1001;
inline constexpr wchar_t kRenameDialogTitle[] = L"Lumicrest Rename";

// The name the user gave, or empty text when they cancelled. Fails when the dialog cannot be shown.
[[nodiscard]] std::wstring AskNewName(HINSTANCE instance, HWND owner, const std::wstring& name);

}  // namespace lc::win32
