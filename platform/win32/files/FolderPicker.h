// The system's folder dialog, where the user picks the folder files are moved or copied to.
#pragma once

#include <windows.h>

#include <string>

namespace lc::win32 {

// The folder chosen in the dialog over `owner`, titled `title`, starting in `start`; it ends in a
// backslash. Empty text when the user cancelled.
[[nodiscard]] std::wstring PickFolder(HWND owner, const std::wstring& title, const std::wstring& start);

}  // namespace lc::win32
