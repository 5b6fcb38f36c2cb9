// The program's own question when the folder a file goes to holds a file of its name: the shell
// would replace it without a word (a move under Wine) or offer no way to keep both.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace lc::win32 {

enum class ClashAnswer { Replace, KeepBoth, Cancel };

// Asks over `owner` whether the file named `name` in `folder` is replaced, kept beside the new one
// named `freeName`, or nothing is done. Without `replaceable` (the name is a folder's, or the file
// itself) Replace is not offered.
[[nodiscard]] ClashAnswer AskClash(HWND owner, platform::Transfer how, const std::wstring& name,
                                   const std::wstring& folder, const std::wstring& freeName, bool replaceable);

}  // namespace lc::win32
