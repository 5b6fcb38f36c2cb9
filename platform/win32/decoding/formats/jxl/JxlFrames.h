// The frames of a JPEG XL animation after the one on show, for the view's player.
#pragma once

#include <memory>

#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Opens the frames that follow `shown`, a frame of a JPEG XL animation. Fails when the file has
// changed since it was opened.
[[nodiscard]] std::unique_ptr<FrameSource> OpenJxlFrames(const Win32Picture& shown);

}  // namespace lc::win32
