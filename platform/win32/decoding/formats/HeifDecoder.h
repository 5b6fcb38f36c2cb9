// HEIC and AVIF through libheif (HEVC through libde265, AV1 through dav1d, both inside it).
// libheif.dll and libde265.dll sit beside the program and are loaded on the first HEIF picture,
// so start-up never pays for them; without them these pictures fail as an unreadable file does.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// The primary picture, upright (libheif applies the file's rotation, mirroring and crop), laid on
// white where it is transparent, at the smallest n/8 scale that covers what the request needs.
// A grid of tiles (a phone's photo) is decoded tile by tile into the bitmap; any other picture is
// decoded whole into libheif's own buffers first: `facts.decoderBytes` counts them.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeHeif(const PictureFile& file, const platform::PictureFacts& facts,
                                                       const DecodeRequest& request);

// Loads libheif now, so that it is ready when the picture is opened (a failure is left for the
// decode to report).
void PrepareHeif();

}  // namespace lc::win32
