// How much memory one decode may take, and at what scale a picture is decoded so that it covers
// what the window can show without holding pixels nobody sees.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace lc::platform {

// One decode may hold this much: the bitmap it makes plus what the decoder itself keeps. A file
// that declares more is refused before anything is allocated.
inline constexpr std::uint64_t kMemoryBudget = std::uint64_t{1} << 30;

struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Asks for every pixel the picture has.
inline constexpr PixelSize kNaturalSize{INT_MAX, INT_MAX};

// Bytes of a 24-bit bitmap, its rows padded to four bytes.
[[nodiscard]] std::uint64_t BitmapBytes(std::uint64_t width, std::uint64_t height);

[[nodiscard]] bool WithinBudget(std::uint64_t bitmapBytes, std::uint64_t decoderBytes,
                                std::uint64_t budget = kMemoryBudget);

// A picture refused because its decode would not fit the memory budget: "the picture is too large
// to open" (`what` names it otherwise: "the metafile").
class TooLargeToOpen : public Error {
public:
    explicit TooLargeToOpen(const std::string& what = "the picture") : Error(what + " is too large to open") {}
};

// Throws TooLargeToOpen unless the bitmap and what the decoder holds besides fit the budget.
void CheckBudget(std::uint64_t bitmapBytes, std::uint64_t decoderBytes, const std::string& what = "the picture");

// A length decoded at n/8 of its size, rounded up as the JPEG decoder does.
[[nodiscard]] int ScaledLength(int length, int eighths);

// The smallest scale n/8 (1..8) at which a width x height picture still covers `need` in both
// directions; never more than the picture itself.
[[nodiscard]] int ScaleToCover(int width, int height, PixelSize need);

// The largest scale from `wanted` down to 1/8 whose decode fits the budget, or 0 when none does.
[[nodiscard]] int LargestScaleWithin(int wanted, const std::function<std::uint64_t(int eighths)>& bytesAt,
                                     std::uint64_t budget = kMemoryBudget);

// The scale n/8 a decode makes its bitmap at, and the largest the budget allows (which a decode
// again at a larger scale may go up to).
struct ScalePlan {
    int eighths = 8;
    int ceiling = 8;
};

// Plans the decode of a width x height picture (as stored) for a view that needs `need` (as
// stored too): the smallest scale that covers the need, or the largest that fits the budget when
// that one does not. `bytesAt` is what the decode holds with its bitmap w x h: the bitmap and
// whatever the decoder keeps besides. Fails with TooLargeToOpen when no scale fits, or when the
// request wants every pixel (`whole`) and the scale that covers the need does not fit.
[[nodiscard]] ScalePlan PlanScale(int width, int height, PixelSize need, bool whole,
                                  const std::function<std::uint64_t(std::uint64_t w, std::uint64_t h)>& bytesAt,
                                  std::uint64_t budget = kMemoryBudget);

// Whether a thumbnail the file keeps (`thumbnail`, as shown) may stand for a `picture` (as shown)
// at first, while the picture itself is decoded for a view that needs `need`: only for a picture
// large enough to take a while (4 megapixels or more), a thumbnail a quarter of its size or less,
// of the same proportions (a pixel of rounding; one not turned as the picture is differs), and
// smaller than the view needs, so that the view asks for the picture itself.
[[nodiscard]] bool ThumbnailForFirstLook(PixelSize thumbnail, PixelSize picture, PixelSize need);

// Turns a size between the picture as shown and as stored when its orientation is a quarter
// turn (EXIF orientations 5 to 8).
[[nodiscard]] PixelSize Transposed(PixelSize size, bool quarterTurn);

}  // namespace lc::platform
