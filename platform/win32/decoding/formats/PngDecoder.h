// PNG through libspng: rows decoded one at a time and scaled as they come to the smallest n/8
// scale that covers what the window can show, so a large PNG is never held at its natural size.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Every colour type and bit depth, palette and colour-key transparency (laid on white), 16-bit
// samples, interlaced files (whose earlier passes are held until the last one completes their
// rows). A file whose data ends early or goes bad part-way shows the rows decoded before (libspng
// takes the data 8 KiB a read, and a read the file cannot fill is lost); one with no row at all
// fails.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodePng(const PictureFile& file, const platform::PictureFacts& facts,
                                                      const DecodeRequest& request);

}  // namespace lc::win32
