// Writing a picture as a Windows bitmap file, for the wallpaper.
#pragma once

#include <string>

#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Writes the pixels as a 24-bit bitmap file. The file is written beside its target under another
// name and moved over it only when complete, so a failed save leaves the old file whole.
void SaveBitmapFile(const Pixels& pixels, const std::wstring& path);

}  // namespace lc::win32
