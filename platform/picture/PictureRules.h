// How much memory one decode may take, and at what scale a picture is decoded so that it covers
// what the window can show without holding pixels nobody sees.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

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

// A length decoded at n/8 of its size, rounded up as the JPEG decoder does.
[[nodiscard]] int ScaledLength(int length, int eighths);

// The smallest scale n/8 (1..8) at which a width x height picture still covers `need` in both
// directions; never more than the picture itself.
[[nodiscard]] int ScaleToCover(int width, int height, PixelSize need);

// The largest scale from `wanted` down to 1/8 whose decode fits the budget, or 0 when none does.
[[nodiscard]] int LargestScaleWithin(int wanted, const std::function<std::uint64_t(int eighths)>& bytesAt,
                                     std::uint64_t budget = kMemoryBudget);

// Turns a size between the picture as shown and as stored when its orientation is a quarter
// turn (EXIF orientations 5 to 8).
[[nodiscard]] PixelSize Transposed(PixelSize size, bool quarterTurn);

}  // namespace lc::platform
