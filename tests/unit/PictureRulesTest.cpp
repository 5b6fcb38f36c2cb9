// The rules that bound a decode: the memory budget, and the scale a picture is decoded at so that
// it covers what the window can show.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/picture/PictureRules.h"

namespace lc::test {
namespace {

using platform::PixelSize;

TEST(PictureRules, BitmapRowsArePaddedToFourBytes) {
    struct Case {
        std::uint64_t w, h, bytes;
    } cases[] = {
        {1, 1, 4}, {4, 1, 12}, {5, 2, 32}, {6000, 4000, 72000000}, {64250, 64250, 12384316000},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::BitmapBytes(c.w, c.h), c.bytes) << c.w << "x" << c.h;
}

TEST(PictureRules, TheBudgetHoldsTheBitmapAndTheDecoderTogether) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    EXPECT_EQ(platform::kMemoryBudget, gib);
    struct Case {
        std::uint64_t bitmap, decoder;
        bool fits;
    } cases[] = {
        {gib, 0, true},
        {gib - 10, 10, true},
        {gib - 10, 11, false},
        {gib + 1, 0, false},
        {0, gib + 1, false},
        {~std::uint64_t{0}, 1, false},  // no wrap-around lets a huge picture through
        {1, ~std::uint64_t{0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WithinBudget(c.bitmap, c.decoder), c.fits) << c.bitmap << " + " << c.decoder;
}

TEST(PictureRules, ScaledLengthsRoundUpAsTheDecoderDoes) {
    EXPECT_EQ(platform::ScaledLength(6028, 1), 754);  // 753.5
    EXPECT_EQ(platform::ScaledLength(6028, 3), 2261);
    EXPECT_EQ(platform::ScaledLength(6028, 8), 6028);
    EXPECT_EQ(platform::ScaledLength(1, 1), 1);
    EXPECT_EQ(platform::ScaledLength(65500, 7), 57313);
}

TEST(PictureRules, TheSmallestScaleThatCoversTheNeedIsChosen) {
    struct Case {
        int w, h;
        PixelSize need;
        int eighths;
    } cases[] = {
        // A camera photo on a 1280x1024 screen: the height decides.
        {6028, 3391, {1280, 1024}, 3},
        {6000, 4000, {1280, 1024}, 3},
        {8000, 6000, {1280, 1024}, 2},
        {20000, 20000, {1280, 1024}, 1},
        // Exactly covering at a scale takes that scale; short of it, the next.
        {2560, 2048, {1280, 1024}, 4},
        {2560, 2045, {1280, 1024}, 5},
        // A picture smaller than the need is decoded whole.
        {800, 600, {1280, 1024}, 8},
        {1280, 100, {1280, 1024}, 8},
        // The natural size asks for every pixel.
        {6000, 4000, platform::kNaturalSize, 8},
        // A view twice the picture still needs no more than the picture has.
        {3000, 2000, {6000, 4000}, 8},
        {3000, 2000, {1500, 1}, 4},
        {3000, 2000, {0, 0}, 1},
        // A tiny picture shown at or above its size is decoded whole: 7/8 of 4 pixels rounds up
        // to 4, but those are not its pixels.
        {4, 4, {1280, 1024}, 8},
        {7, 7, {7, 7}, 8},
        {8, 3, {8, 1}, 8},
        {16, 16, {8, 8}, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ScaleToCover(c.w, c.h, c.need), c.eighths)
            << c.w << "x" << c.h << " for " << c.need.width << "x" << c.need.height;
}

TEST(PictureRules, TheLargestScaleWithinTheBudgetIsTakenFromTheOneWanted) {
    // A 40000x40000 picture: whole it is 4.8 GB, at 3/8 about 675 MB.
    const auto bytesAt = [](int n) {
        const auto side = static_cast<std::uint64_t>(platform::ScaledLength(40000, n));
        return platform::BitmapBytes(side, side);
    };
    EXPECT_EQ(platform::LargestScaleWithin(8, bytesAt), 3);
    EXPECT_EQ(platform::LargestScaleWithin(2, bytesAt), 2);
    EXPECT_EQ(platform::LargestScaleWithin(8, [](int) { return platform::kMemoryBudget + 1; }), 0);
    EXPECT_EQ(platform::LargestScaleWithin(
                  8, [](int n) { return std::uint64_t(n); }, 0),
              0);
}

TEST(PictureRules, AQuarterTurnSwapsTheSides) {
    EXPECT_EQ(platform::Transposed({4000, 3000}, true), (PixelSize{3000, 4000}));
    EXPECT_EQ(platform::Transposed({4000, 3000}, false), (PixelSize{4000, 3000}));
}

}  // namespace
}  // namespace lc::test
