// Animated AVIF: an image sequence (brand `avis`) plays as GIF and WebP do. Its sample table is
// read by our own box walker and each frame's AV1 data goes to dav1d; the colours are those the
// track declares (its `colr`, else the AV1 stream's own), converted as a still AVIF's are. The
// still picture such a file also names is left to libheif when the file holds no sequence that
// plays.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// The sequence's first frame (or the one the request asks for), marked as animated when it has
// more than one; null when the file is no sequence of the size its still picture declares (a
// still AVIF), which libheif then decodes. Fails as any bad picture does when the sample table
// is broken or points outside the file, or the frame cannot be decoded.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeAvifSequence(const PictureFile& file,
                                                               const platform::PictureFacts& facts,
                                                               const DecodeRequest& request);

}  // namespace lc::win32
