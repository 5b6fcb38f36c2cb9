// Scaling a 24-bit BGR picture by area averaging: every target pixel is the mean of the source
// area it covers, so a large photo shrinks without aliasing. Rows are `stride` bytes apart.
#pragma once

#include <cstdint>

namespace lc::platform {

void ResampleBgr24(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst, int dstWidth,
                   int dstHeight, int dstStride);

// A rectangle of the scaled picture, in its pixels.
struct PartOf {
    int x, y, width, height;
};

// Only `part` of the picture scaled to dstWidth x dstHeight, into `dst` (part.width x part.height):
// a view larger than the screen scales no more than what can be seen.
void ResampleBgr24Part(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, int dstWidth,
                       int dstHeight, PartOf part, std::uint8_t* dst, int dstStride);

}  // namespace lc::platform
