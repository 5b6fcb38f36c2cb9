// GIF through giflib, read record by record: every frame is composed on the logical screen as it is
// read, so the decoder holds the screen (and a copy of it for frames that put back what they
// covered) and one row, never the file's frames. The screen is scaled for the view as it is shown.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// The screen with the request's frame composed on it (the first, unless asked for another),
// transparent pixels laid on white. A file cut short shows what it had. A picture of an animated
// file can open its following frames (Win32Picture::animation()).
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeGif(const PictureFile& file, const platform::PictureFacts& facts,
                                                      const DecodeRequest& request);

}  // namespace lc::win32
