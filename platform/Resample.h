// Scaling a 24-bit BGR picture by area averaging: every target pixel is the mean of the source
// area it covers, so a large photo shrinks without aliasing. Rows are `stride` bytes apart.
#pragma once

#include <cstdint>

namespace lc::platform {

void ResampleBgr24(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst, int dstWidth,
                   int dstHeight, int dstStride);

}  // namespace lc::platform
