// The orientation a WebP file records in its EXIF chunk, which writers put after the picture's
// data: found by walking the file's RIFF chunks, reading only their 8-byte headers and the start
// of the EXIF block. Portable: tested natively over bytes in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/PictureFacts.h"

namespace lc::platform {

// 1..8 as ExifOrientation gives it; 1 (as stored) for a file whose extended header does not say it
// has EXIF, whose chunks run past the file's end, or whose EXIF block is damaged. The block may be
// bare TIFF, as the format says, or start with "Exif\0\0" as some writers copy it from a JPEG.
[[nodiscard]] int WebpOrientation(const ReadAt& read, std::uint64_t fileSize);

// The colour profile of a WebP file's ICCP chunk, which comes before the picture's data; empty for a
// file whose extended header does not say it has one, whose chunk runs past the file's end, or
// whose profile is larger than any real one (4 MiB).
[[nodiscard]] std::vector<std::uint8_t> WebpIccProfile(const ReadAt& read, std::uint64_t fileSize);

}  // namespace lc::platform
