/*
 * Decides how much memory a decoded picture needs and at which eighths of its size to decode it.
 * BitmapBytes sizes our 24-bit bitmap, and WithinBudget and CheckBudget weigh it plus the
 * decoder's bytes against a budget. PlanScale combines ScaleToCover, the smallest scale that
 * covers the needed size, with LargestScaleWithin, the largest scale the budget allows.
 */
#include "platform/picture/PictureRules.h"

#include <algorithm>

namespace lc::platform {

std::uint64_t BitmapBytes(std::uint64_t width, std::uint64_t height) {
    // Each row takes 3 bytes a pixel, rounded up to a multiple of 4: a width of 5 gives 15 bytes,
    // padded to 16.
    return ((width * 3 + 3) & ~std::uint64_t{3}) * height;
}

bool WithinBudget(std::uint64_t bitmapBytes, std::uint64_t decoderBytes, std::uint64_t budget) {
    // Subtracting instead of adding keeps a saturated decoderBytes from wrapping round under the
    // budget.
    return bitmapBytes <= budget && decoderBytes <= budget - bitmapBytes;
}

void CheckBudget(std::uint64_t bitmapBytes, std::uint64_t decoderBytes, const std::string& what) {
    if (!WithinBudget(bitmapBytes, decoderBytes)) throw TooLargeToOpen(what);
}

int ScaledLength(int length, int eighths) {
    // Rounds up: a length of 10 at 3 eighths is (30 + 7) / 8 = 4.
    return static_cast<int>((static_cast<std::int64_t>(length) * eighths + 7) / 8);
}

int ScaleToCover(int width, int height, PixelSize need) {
    const int wantW = std::min(std::max(need.width, 1), width);
    const int wantH = std::min(std::max(need.height, 1), height);
    // Shown at its natural size or above, every pixel is seen; a scale that only rounds up to
    // the length (7/8 of 4 pixels is 4) would show other pixels.
    if (wantW >= width || wantH >= height) return 8;
    // Smallest n whose scaled lengths reach both wanted ones: 100 x 80 needing 30 x 20 fails at n
    // = 2 (25 wide) and takes n = 3 (38 x 30).
    for (int n = 1; n < 8; ++n)
        if (ScaledLength(width, n) >= wantW && ScaledLength(height, n) >= wantH) return n;
    return 8;
}

int LargestScaleWithin(int wanted, const std::function<std::uint64_t(int)>& bytesAt, std::uint64_t budget) {
    // Tries the wanted scale first, then smaller ones; 0 when even one eighth does not fit.
    for (int n = std::clamp(wanted, 1, 8); n >= 1; --n)
        if (bytesAt(n) <= budget) return n;
    return 0;
}

ScalePlan PlanScale(int width, int height, PixelSize need, bool whole,
                    const std::function<std::uint64_t(std::uint64_t w, std::uint64_t h)>& bytesAt,
                    std::uint64_t budget) {
    ScalePlan plan;
    plan.ceiling = LargestScaleWithin(
        8,
        [&](int n) {
            return bytesAt(static_cast<std::uint64_t>(ScaledLength(width, n)),
                           static_cast<std::uint64_t>(ScaledLength(height, n)));
        },
        budget);
    const int wanted = ScaleToCover(width, height, need);
    plan.eighths = std::min(wanted, plan.ceiling);
    // A whole picture may not be shown smaller than wanted, so a budget below the wanted scale
    // fails too.
    if (plan.eighths == 0 || (whole && plan.eighths < wanted)) throw TooLargeToOpen();
    return plan;
}

bool ThumbnailForFirstLook(PixelSize thumbnail, PixelSize picture, PixelSize need) {
    const auto [w, h] = thumbnail;
    const auto [width, height] = picture;
    // Only a picture of at least 4 megapixels, with a thumbnail at most a quarter of its width and
    // height, qualifies.
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || std::int64_t{width} * height < (std::int64_t{4} << 20) ||
        4 * std::int64_t{w} > width || 4 * std::int64_t{h} > height)
        return false;
    const std::int64_t skew = std::int64_t{w} * height - std::int64_t{h} * width;
    // The thumbnail's shape must match the picture's: the cross products may differ by no more
    // than the picture's longer side.
    if (std::max(skew, -skew) > std::max(width, height)) return false;
    // True only when the thumbnail falls short of the need on some side, each side capped at the
    // picture's own length.
    return w < std::min(need.width, width) || h < std::min(need.height, height);
}

PixelSize Transposed(PixelSize size, bool quarterTurn) {
    return quarterTurn ? PixelSize{size.height, size.width} : size;
}

}  // namespace lc::platform
