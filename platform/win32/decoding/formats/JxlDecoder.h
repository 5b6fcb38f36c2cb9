// JPEG XL through libjxl: rows stream through the scaler as the decoder's threads finish them,
// so the picture is never held at its natural size by us; upright as the codestream's
// orientation says.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// The first frame as shown (or the animation's frame the request names), laid on white where it is
// transparent, at the smallest n/8 scale that covers what the request needs. An animation's frame
// is marked to play on from (jxl/JxlFrames.h) with its own duration. A file whose data ends early
// shows the rows that were decoded; one that ends before the first row fails.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeJxl(const PictureFile& file, const platform::PictureFacts& facts,
                                                      const DecodeRequest& request);

}  // namespace lc::win32
