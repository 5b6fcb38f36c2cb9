// The rules that bound a decode: the memory budget, and the scale a picture is decoded at so that
// it covers what the window can show.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/picture/PictureRules.h"

namespace lc::test {
namespace {

using platform::PixelSize;

// Each row holds three bytes a pixel, rounded up to a multiple of four: 5 pixels take 15 bytes,
// padded to 16, and two rows make 32. In the last case 64250 × 3 = 192750 pads to 192752, and
// times 64250 rows that gives 12,384,316,000, past 32 bits, so the cases are 64-bit.
TEST(PictureRules, BitmapRowsArePaddedToFourBytes) {
    struct Case {
        std::uint64_t w, h, bytes;
    } cases[] = {
        {1, 1, 4}, {4, 1, 12}, {5, 2, 32}, {6000, 4000, 72000000}, {64250, 64250, 12384316000},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::BitmapBytes(c.w, c.h), c.bytes) << c.w << "x" << c.h;
}

// WithinBudget is true when the two byte counts together come to at most the budget, so one byte
// over on either side fails, and two counts whose plain sum would wrap past 2^64 must still fail.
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

// ScaledLength gives length × eighths / 8 rounded up: 6028 × 3 / 8 = 2260.5 becomes 2261, and
// 65500 × 7 / 8 = 57312.5 becomes 57313.
TEST(PictureRules, ScaledLengthsRoundUpAsTheDecoderDoes) {
    EXPECT_EQ(platform::ScaledLength(6028, 1), 754);  // 753.5
    EXPECT_EQ(platform::ScaledLength(6028, 3), 2261);
    EXPECT_EQ(platform::ScaledLength(6028, 8), 6028);
    EXPECT_EQ(platform::ScaledLength(1, 1), 1);
    EXPECT_EQ(platform::ScaledLength(65500, 7), 57313);
}

// ScaleToCover returns the least eighths at which both scaled sides reach the need, a need side
// beyond the picture counting as the picture's side, and never less than 1. For 6028x3391 on
// 1280x1024, 3/8 gives 2261x1272, which covers, while 2/8 gives a height of 848, short of 1024;
// for 2560x2045, 4/8 gives a height of 1023, so 5 is taken.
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

// LargestScaleWithin returns the largest scale no higher than the one given whose bytes fit the
// budget, or 0 when none does.
TEST(PictureRules, TheLargestScaleWithinTheBudgetIsTakenFromTheOneWanted) {
    // A 40000x40000 picture: whole it is 4.8 GB, at 3/8 about 675 MB.
    const auto bytesAt = [](int n) {
        // At 3/8 the side is 15000 pixels, 45000 bytes a row and 675,000,000 bytes in all, within
        // the 1,073,741,824-byte budget; at 4/8 it is 20000 pixels and 1,200,000,000 bytes, over
        // it.
        const auto side = static_cast<std::uint64_t>(platform::ScaledLength(40000, n));
        return platform::BitmapBytes(side, side);
    };
    EXPECT_EQ(platform::LargestScaleWithin(8, bytesAt), 3);
    // Starting at 2 the answer cannot rise above 2, even though 3 would fit.
    EXPECT_EQ(platform::LargestScaleWithin(2, bytesAt), 2);
    // A count over the budget at every scale leaves 0.
    EXPECT_EQ(platform::LargestScaleWithin(8, [](int) { return platform::kMemoryBudget + 1; }), 0);
    // The third argument replaces the budget; with 0, even the single byte asked for at 1/8 does
    // not fit.
    EXPECT_EQ(platform::LargestScaleWithin(
                  8, [](int n) { return std::uint64_t(n); }, 0),
              0);
}

// PlanScale gives eighths, the scale decoded now, and ceiling, the highest scale it may go up to
// later. Without whole, a covering scale that does not fit gives way to the largest that does;
// with whole, it is refused instead and the ceiling stays at the covering scale. A refusal throws
// TooLargeToOpen.
TEST(PictureRules, ThePlanCoversTheNeedWithinTheBudgetAndRefusesWhatCannotBeHad) {
    // 800x800: its bitmap takes 1,920,000 bytes whole, 1,470,000 at 7/8, 480,000 at 4/8,
    // 270,000 at 3/8 and 30,000 at 1/8.
    constexpr PixelSize natural = platform::kNaturalSize, half{400, 400};
    struct Case {
        const char* name;
        PixelSize need;
        bool whole;
        std::uint64_t budget, decoderBytes;
        int eighths, ceiling;  // 0: refused
    } cases[] = {
        {"the whole picture exactly fits", natural, false, 1920000, 0, 8, 8},
        {"a byte short, the next scale down", natural, false, 1919999, 0, 7, 7},
        {"a byte short with every pixel wanted", natural, true, 1919999, 0, 0, 0},
        {"the decoder's own bytes count too", natural, false, 1920000, 1, 7, 7},
        {"a smaller need takes a smaller scale, and may go up later", half, false, 1920000, 0, 4, 8},
        {"every pixel of a smaller need", half, true, 480000, 0, 4, 4},
        {"a smaller need a byte short", half, false, 479999, 0, 3, 3},
        {"a smaller need a byte short with every pixel wanted", half, true, 479999, 0, 0, 0},
        {"not even 1/8 fits", natural, false, 29999, 0, 0, 0},
        {"1/8 just fits", natural, false, 30000, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder's bytes are added at every scale, so one extra byte puts the 1,920,000-byte
        // whole bitmap outside a 1,920,000-byte budget.
        const auto bytesAt = [&](std::uint64_t w, std::uint64_t h) {
            return platform::BitmapBytes(w, h) + c.decoderBytes;
        };
        // Cases expecting 0 must throw; reaching ADD_FAILURE means a plan came back instead.
        if (c.eighths == 0) {
            try {
                (void)platform::PlanScale(800, 800, c.need, c.whole, bytesAt, c.budget);
                ADD_FAILURE() << "not refused";
            } catch (const platform::TooLargeToOpen& e) {
                EXPECT_STREQ(e.what(), "the picture is too large to open");
            }
            continue;
        }
        const platform::ScalePlan plan = platform::PlanScale(800, 800, c.need, c.whole, bytesAt, c.budget);
        EXPECT_EQ(plan.eighths, c.eighths);
        EXPECT_EQ(plan.ceiling, c.ceiling);
    }
}

// ThumbnailForFirstLook accepts a thumbnail only when it keeps the picture's proportions to within
// a pixel of rounding, neither side exceeds a quarter of the picture's, the picture is large
// enough (2048x2048 passes, 1500x2000 does not) and the need exceeds the thumbnail on at least one
// side. The 512x512 on 2048x2048 case shows the quarter and size limits both admit their exact
// values.
TEST(PictureRules, AThumbnailStandsForAPictureOnlyAtFirstAndOnlyWhenItShowsTheSamePicture) {
    constexpr PixelSize phone{3024, 4032}, screen{1280, 1024};
    struct Case {
        const char* name;
        PixelSize thumbnail, picture, need;
        bool stands;
    } cases[] = {
        {"a phone's thumbnail, turned as its photo", {240, 320}, phone, screen, true},
        {"a thumbnail rounded a pixel", {239, 320}, phone, screen, true},
        {"one not turned as the photo is", {320, 240}, phone, screen, false},
        {"one cut to a square", {240, 240}, phone, screen, false},
        {"a view no larger than the thumbnail: it would never be sharpened", {240, 320}, phone, {240, 320}, false},
        {"a view smaller across only still asks for more pixels down", {240, 320}, phone, {200, 1000}, true},
        {"a thumbnail larger than a quarter of the picture", {1024, 1365}, phone, screen, false},
        {"a picture under 4 megapixels decodes quickly enough", {240, 320}, {1500, 2000}, screen, false},
        {"exactly 4 megapixels", {512, 512}, {2048, 2048}, screen, true},
        {"no thumbnail size", {0, 0}, phone, screen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::ThumbnailForFirstLook(c.thumbnail, c.picture, c.need), c.stands);
    }
}

// CheckBudget throws TooLargeToOpen when the two counts exceed the budget, and its message begins
// with the name passed.
TEST(PictureRules, ABudgetCheckRefusesWithTheNameOfWhatIsTooLarge) {
    EXPECT_NO_THROW(platform::CheckBudget(platform::kMemoryBudget, 0));
    try {
        platform::CheckBudget(platform::kMemoryBudget, 1, "the metafile");
        ADD_FAILURE() << "not refused";
    } catch (const platform::TooLargeToOpen& e) {
        EXPECT_STREQ(e.what(), "the metafile is too large to open");
    }
}

// Only when the flag says the picture is turned a quarter are width and height exchanged.
TEST(PictureRules, AQuarterTurnSwapsTheSides) {
    EXPECT_EQ(platform::Transposed({4000, 3000}, true), (PixelSize{3000, 4000}));
    EXPECT_EQ(platform::Transposed({4000, 3000}, false), (PixelSize{4000, 3000}));
}

}  // namespace
}  // namespace lc::test
