// WebP through libwebp: a still picture is decoded straight to the smallest n/8 scale that covers
// what the window can show (libwebp scales as it decodes), upright as its EXIF orientation says;
// an animation shows its first frame as put together on its canvas, upright too.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Lossy, lossless, with alpha (laid on white) or not. A still picture whose data ends early shows
// the rows decoded before; one with no row at all fails, as does a damaged animation.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeWebp(const PictureFile& file, const platform::PictureFacts& facts,
                                                       const DecodeRequest& request);

}  // namespace lc::win32
