// JPEG through libjpeg-turbo: decoded at the smallest scale n/8 that covers what the window can
// show, rows written straight into the bitmap, upright as the camera's EXIF orientation says.
#pragma once

#include <memory>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Every kind: baseline, progressive, grey, CMYK and YCCK, any subsampling, restart markers,
// arithmetic coding. A file whose data ends early shows what could be decoded. Fails for a file
// with no picture data, or one whose decode would not fit the memory budget.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeJpeg(const PictureFile& file, const DecodeRequest& request);

// A JPEG stored inside another file (a camera RAW's preview) that stands in for that file's
// picture: `natural` is the size of the picture it stands for, which `request.need` measures and
// which the picture made claims as its natural size.
struct JpegPart {
    std::uint64_t offset = 0, length = 0;
    int orientation = 1;          // how the preview is turned to stand upright (1..8)
    platform::PixelSize natural;  // upright
};

// The JPEG `part` of `file`, at the scale that covers the need, or whole when it is smaller. Fails
// like DecodeJpeg, and when the whole preview is less than half the need: a preview that small
// does not stand in for the picture.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeJpegPart(const PictureFile& file, const JpegPart& part,
                                                           const DecodeRequest& request);

}  // namespace lc::win32
