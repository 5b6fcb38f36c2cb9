// JPEG through libjpeg-turbo: decoded at the smallest scale n/8 that covers what the window can
// show, rows written straight into the bitmap, upright as the camera's EXIF orientation says.
#pragma once

#include <memory>

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Every kind: baseline, progressive, grey, CMYK and YCCK, any subsampling, restart markers,
// arithmetic coding. A file whose data ends early shows what could be decoded. Fails for a file
// with no picture data, or one whose decode would not fit the memory budget.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeJpeg(const PictureFile& file, const DecodeRequest& request);

}  // namespace lc::win32
