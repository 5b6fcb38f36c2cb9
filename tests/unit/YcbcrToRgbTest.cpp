// A codec's samples to 8-bit BGR by the matrix and range an nclx names: known colours of every
// matrix the program converts itself, the derived matrices against the named ones they equal, and
// the depths and matrices it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/picture/YcbcrToRgb.h"

namespace lc::test {
namespace {

using platform::YcbcrToRgb;
using Bgr = std::array<int, 3>;

// Pixel writes three bytes in blue, green, red order. Chroma is passed signed about zero, so 0 is
// neutral, and luma is unsigned at the conversion's depth.
Bgr Convert(const YcbcrToRgb& c, int luma, int cb, int cr) {
    std::uint8_t out[3];
    c.Pixel(luma, cb, cr, out);
    return {out[0], out[1], out[2]};
}

// In the identity case, luma carries green and chroma plus 128 carries blue and red: 10, 20 and 30
// give BGR 20, 10, 30. In limited range, 8-bit black is 16 and 12-bit black is 256, that is 16
// shifted up four bits.
TEST(YcbcrToRgb, EachMatrixGivesItsKnownColours) {
    const struct {
        const char* what;
        int matrix;
        bool full;
        int depth;
        int luma, cb, cr;
        Bgr bgr;
    } cases[] = {
        {"BT.601 grey", 6, true, 8, 128, 0, 0, {128, 128, 128}},
        {"BT.601 red", 6, true, 8, 76, -43, 127, {0, 0, 254}},
        {"unspecified is BT.601", 2, true, 8, 76, -43, 127, {0, 0, 254}},
        {"BT.709 limited white", 1, false, 8, 235, 0, 0, {255, 255, 255}},
        {"BT.709 limited black", 1, false, 8, 16, 0, 0, {0, 0, 0}},
        {"BT.709 blue", 1, true, 8, 18, 127, -12, {254, 0, 0}},
        {"identity: G, B and R planes", 0, true, 8, 10, 20 - 128, 30 - 128, {20, 10, 30}},
        {"YCgCo", 8, true, 8, 100, 20, 10, {70, 120, 90}},
        {"10 bits, full", 9, true, 10, 1023, 0, 0, {255, 255, 255}},
        {"10 bits, middle grey", 9, true, 10, 512, 0, 0, {128, 128, 128}},
        {"12 bits, limited black", 9, false, 12, 256, 0, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto conversion = YcbcrToRgb::For(c.matrix, c.full, c.depth);
        ASSERT_TRUE(conversion) << c.what;
        const Bgr got = Convert(*conversion, c.luma, c.cb, c.cr);
        // A tolerance of one level per channel absorbs rounding.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.bgr[i], 1) << c.what << " channel " << i;
    }
}

TEST(YcbcrToRgb, MatricesDerivedFromPrimariesMatchTheNamedOnes) {
    // Derived from BT.709's primaries it is BT.709's matrix; from BT.2020's, BT.2020's.
    const struct { int primaries, named; } cases[] = {{1, 1}, {2, 1}, {9, 9}};
    for (const auto& c : cases)
        for (const int derived : {12, 13}) {
            // For's fourth argument is the primaries, which matrices 12 and 13 use to build their
            // coefficients; each result must agree with the named matrix listed beside those
            // primaries.
            const auto a = YcbcrToRgb::For(derived, true, 8, c.primaries), b = YcbcrToRgb::For(c.named, true, 8);
            ASSERT_TRUE(a && b) << c.primaries;
            for (const Bgr& sample : {Bgr{76, -43, 127}, Bgr{150, 60, -70}, Bgr{30, 100, 20}}) {
                const Bgr x = Convert(*a, sample[0], sample[1], sample[2]);
                const Bgr y = Convert(*b, sample[0], sample[1], sample[2]);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], y[i], 1) << c.primaries << " " << derived;
            }
        }
}

TEST(YcbcrToRgb, DepthsAndPrimariesItCannotUseAreRefused) {
    // Depths 7 and 17 are refused, while the other tests accept 8, 10 and 12.
    EXPECT_FALSE(YcbcrToRgb::For(1, true, 7));
    EXPECT_FALSE(YcbcrToRgb::For(1, true, 17));
    // A derived matrix needs primaries it can use, whereas an unknown matrix code alone still
    // yields a conversion.
    EXPECT_FALSE(YcbcrToRgb::For(12, true, 8, 99));
    EXPECT_TRUE(YcbcrToRgb::For(99, true, 8)) << "an unknown matrix is BT.601, as libheif takes it";
}

}  // namespace
}  // namespace lc::test
