// The curve HDR pictures are shown through: grey levels a user knows (paper white, a face, a
// lamp) checked against the figures they must land on, below, at and past the content's peak.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/picture/HdrToneMap.h"

namespace lc::test {
namespace {

using platform::HdrCurve;
using platform::HdrToneMap;

// One row of the table: a coded signal under a given curve and peak, with the linear level it must
// reach and the byte it must show as.
struct Level {
    const char* what;
    HdrCurve curve;
    double peak;      // cd/m², PQ only
    double signal;    // the coded value, 0 to 1
    double relative;  // of the screen's white, linear
    // This is sRGB's encoding of relative. For example, 0.7835 gives 1.055 x 0.7835^(1/2.4) -
    // 0.055, about 0.898, and times 255 that rounds to 229, the diffuse-white figure.
    int shown;        // 8 bits, sRGB's curve
};

// PQ signals of 0.5, 10, 100, 203, 1000 and 4000 cd/m²: 0.11746, 0.299699, 0.508078, 0.580689,
// 0.751827, 0.902572.
const Level kLevels[] = {
    {"PQ 0.5 cd/m2, deep shadow, keeps its level", HdrCurve::Pq, 1000, 0.11746, 0.00246, 8},
    {"PQ 10 cd/m2 keeps its level", HdrCurve::Pq, 1000, 0.299699, 0.04926, 63},
    {"PQ 100 cd/m2 nearly keeps its level", HdrCurve::Pq, 1000, 0.508078, 0.4895, 186},
    {"PQ diffuse white near 90%", HdrCurve::Pq, 1000, 0.580689, 0.7835, 229},
    {"PQ at the content's peak: white", HdrCurve::Pq, 1000, 0.751827, 1, 255},
    {"PQ past the content's peak: white", HdrCurve::Pq, 1000, 0.902572, 1, 255},
    {"PQ 1000 cd/m2 below a 4000 peak is not clipped", HdrCurve::Pq, 4000, 0.751827, 0.9542, 250},
    {"PQ diffuse white under a 4000 peak", HdrCurve::Pq, 4000, 0.580689, 0.6302, 208},
    {"PQ at a 4000 peak: white", HdrCurve::Pq, 4000, 0.902572, 1, 255},
    {"PQ no brighter than white: no roll-off", HdrCurve::Pq, 150, 0.508078, 0.4926, 186},
    {"PQ no brighter than white: white clips", HdrCurve::Pq, 150, 0.751827, 1, 255},
    {"HLG 25% signal, below white", HdrCurve::Hlg, 0, 0.25, 0.04732, 61},
    {"HLG 50% signal, below white", HdrCurve::Hlg, 0, 0.5, 0.2497, 137},
    {"HLG 75% signal is diffuse white", HdrCurve::Hlg, 0, 0.75, 0.7837, 229},
    {"HLG 90% signal, a highlight", HdrCurve::Hlg, 0, 0.9, 0.9831, 253},
    {"HLG full signal: white", HdrCurve::Hlg, 0, 1, 1, 255},
};

// Relative is checked within 0.001, while Shown must match exactly, so a change that moves a byte
// by one fails even when the linear level stays close.
TEST(HdrToneMap, LevelsLandWhereTheyMust) {
    for (const Level& l : kLevels) {
        const HdrToneMap map(l.curve, l.peak);
        EXPECT_NEAR(map.Relative(l.signal), l.relative, 0.001) << l.what;
        EXPECT_EQ(map.Shown(l.signal), l.shown) << l.what;
    }
}

// PQ's top code maps to 10000 cd/m² and its bottom code to exactly 0. The round trip through
// NitsToPq must hold within one part in a million across the whole range.
TEST(HdrToneMap, CurvesAgreeWithTheirStandards) {
    EXPECT_NEAR(HdrToneMap::PqToNits(0.580689), 203, 0.05);
    EXPECT_NEAR(HdrToneMap::PqToNits(1), 10000, 0.5);
    EXPECT_EQ(HdrToneMap::PqToNits(0), 0);
    for (const double nits : {0.01, 1.0, 203.0, 1000.0, 9000.0})
        EXPECT_NEAR(HdrToneMap::PqToNits(HdrToneMap::NitsToPq(nits)), nits, nits * 1e-6);
    EXPECT_NEAR(HdrToneMap::HlgToNits(0.75), 203, 0.5);  // BT.2408's reference white
    // HLG's full signal is 1000 cd/m²; the HLG rows of the table pass a peak of 0.
    EXPECT_NEAR(HdrToneMap::HlgToNits(1), 1000, 0.01);
}

// Brighter never shows darker, and nothing short of the content's peak reaches the screen's white.
TEST(HdrToneMap, RisesWithoutClippingBelowThePeak) {
    struct Case {
        HdrCurve curve;
        double peak;
        double peakSignal;
    };
    // The peak signals are the PQ codes of 1000 and 4000 cd/m² listed above the table, the full PQ
    // code for 10000, and full HLG signal.
    for (const Case c : {Case{HdrCurve::Pq, 1000, 0.751827}, Case{HdrCurve::Pq, 4000, 0.902572},
                         Case{HdrCurve::Pq, 10000, 1}, Case{HdrCurve::Hlg, 0, 1}}) {
        const HdrToneMap map(c.curve, c.peak);
        double last = -1;
        // Signals step by 1/4096 and stop 1e-4 short of the peak signal, so every sampled level
        // lies strictly below the peak and must stay under 1.
        for (int i = 1; i < 4096 && i / 4096.0 < c.peakSignal - 1e-4; ++i) {
            const double r = map.Relative(i / 4096.0);
            // ASSERT ends the test at the first failing step rather than reporting each of
            // thousands.
            ASSERT_GT(r, last) << "signal " << i / 4096.0 << " peak " << c.peak;
            ASSERT_LT(r, 1) << "signal " << i / 4096.0 << " peak " << c.peak;
            last = r;
        }
        // At the peak itself, the curve must give exactly 1, not merely close to it.
        EXPECT_EQ(map.Relative(c.peakSignal), 1) << c.peak;
    }
}

TEST(HdrToneMap, TableHoldsEveryCodedValue) {
    const HdrToneMap map(HdrCurve::Pq, 1000);
    for (const int depth : {8, 10, 12, 16}) {
        const std::vector<std::uint8_t> table = map.Table(depth);
        // top is the largest code at each depth, from 255 to 65535. The table holds one byte for
        // each code from 0 to top, so its length is 2^depth.
        const std::uint32_t top = (1u << depth) - 1;
        ASSERT_EQ(table.size(), top + 1) << depth;
        for (std::uint32_t v = 1; v <= top; ++v) ASSERT_GE(table[v], table[v - 1]) << depth << " " << v;
        // Sampled codes must match Shown of the code scaled to 0 to 1, which keeps the table and
        // Shown on one curve.
        for (const std::uint32_t v : {0u, top / 3, top / 2, top * 3 / 5, top})
            EXPECT_EQ(table[v], map.Shown(static_cast<double>(v) / top)) << depth << " " << v;
    }
    // 10 bits: 203 cd/m² is code 595 of 1023.
    EXPECT_EQ(map.Table(10)[595], 229);
}

TEST(HdrToneMap, PicturesSayTheirCurveAndPeak) {
    EXPECT_EQ(HdrToneMap::CurveOf(16), HdrCurve::Pq);
    EXPECT_EQ(HdrToneMap::CurveOf(18), HdrCurve::Hlg);
    // Each of the codes listed here gives no HDR curve; only 16 and 18 name one.
    for (const int sdr : {0, 1, 2, 6, 13, 14, 15, 17}) EXPECT_FALSE(HdrToneMap::CurveOf(sdr)) << sdr;
    struct Case {
        double maxCll, mastering, peak;
    };
    // A damaged file's figures: none, negative, not a number, past what PQ can code.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A positive maxCll is taken over mastering (4000 against 1000 gives 4000). Otherwise a
    // positive mastering figure is used, and otherwise 1000. Negatives and NaN count as absent,
    // and anything past 10000, infinity included, is held at 10000, so 20000 gives 10000.
    for (const Case c : {Case{4000, 1000, 4000}, Case{0, 1000, 1000}, Case{0, 4000, 4000}, Case{0, 0, 1000},
                         Case{-1, 0, 1000}, Case{20000, 0, 10000}, Case{nan, nan, 1000}, Case{0, inf, 10000}})
        EXPECT_EQ(HdrToneMap::ContentPeak(c.maxCll, c.mastering), c.peak) << c.maxCll << " " << c.mastering;
}

}  // namespace
}  // namespace lc::test
