// Explorer opened on the picture's folder.
#pragma once

#include <string>

namespace lc::win32 {

// Opens the folder of `path` in the system's file manager with the file selected. Fails when the
// file is no longer there or the shell cannot open it.
void ShowInExplorer(const std::wstring& path);

}  // namespace lc::win32
