// The small pure helpers: command-line quotes, the wallpaper bitmap's name, number patterns,
// and the scaler the picture view paints with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/FileNames.h"
#include "platform/NumberFormat.h"
#include "platform/picture/Resample.h"
#include "platform/platform.h"
#include "window/frmLC.h"

namespace lc::test {
namespace {

// The quotes go only when the whole line is one quoted token, and a pair of quotes alone leaves an
// empty string. Two quoted paths, an unclosed quote, a lone quote, or a leading space all come
// back unchanged.
TEST(CommandLine, OneQuotedPathLosesItsQuotesAndAnythingElseStays) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"\"C:\\my pics\\a.jpg\"", L"C:\\my pics\\a.jpg"},
        {L"C:\\pics\\a.jpg", L"C:\\pics\\a.jpg"},
        {L"\"C:\\a.jpg\" \"C:\\b.jpg\"", L"\"C:\\a.jpg\" \"C:\\b.jpg\""},
        {L"\"C:\\a.jpg", L"\"C:\\a.jpg"},
        {L"\"\"", L""},
        {L"\"", L"\""},
        {L"", L""},
        {L" \"C:\\a.jpg\"", L" \"C:\\a.jpg\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::UnquoteCommandLine(c.in), c.out);
}

// The directory is prefixed as given, and everything from the first dot on becomes .bmp. So
// a.b.jpg gives a.bmp and .hidden.gif gives just .bmp; a name with no dot throws.
TEST(WallpaperName, TheNameUpToItsFirstDotGetsBmp) {
    EXPECT_EQ(WallpaperBitmapPath(L"C:\\p\\", L"sunset.jpg"), L"C:\\p\\sunset.bmp");
    EXPECT_EQ(WallpaperBitmapPath(L"C:\\p\\", L"a.b.jpg"), L"C:\\p\\a.bmp");
    EXPECT_EQ(WallpaperBitmapPath(L"", L".hidden.gif"), L".bmp");
    EXPECT_THROW((void)WallpaperBitmapPath(L"C:\\p\\", L"noext"), platform::Error);
}

// Each 0 in the pattern is a minimum digit, padded with zeros, and a comma groups by threes with
// `sep`, which may be empty or a no-break space. 2.5 gives 03, so a half rounds up, and the sign
// goes before the padding (-05). A pattern with # or a point throws.
TEST(NumberPatterns, DigitsAreGroupedAndPadded) {
    struct Case {
        double value;
        std::wstring pattern, sep, out;
    } cases[] = {
        {12, L"0,000", L",", L"0,012"},  {1000005, L"0,000", L",", L"1,000,005"},
        {999, L"0,000", L".", L"0.999"}, {123456, L"0,000", L"\u00a0", L"123\u00a0456"},
        {3, L"00", L",", L"03"},         {15, L"00", L",", L"15"},
        {123, L"00", L",", L"123"},      {-5, L"00", L",", L"-05"},
        {2.5, L"00", L",", L"03"},       {1234, L"0,000", L"", L"1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FormatNumber(c.value, c.pattern, c.sep), c.out);
    EXPECT_THROW((void)platform::FormatNumber(1, L"#.##", L","), platform::Error);
}

struct Image {
    int w, h, stride;
    std::vector<std::uint8_t> px;
    // Each row is padded to a multiple of 4 bytes: 97 pixels take 291 bytes and a stride of 292,
    // while 3 pixels take 9 bytes and a stride of 12. at gives the pixel's three bytes, with index
    // 2 as red in the tests.
    Image(int w, int h) : w(w), h(h), stride((w * 3 + 3) & ~3), px(static_cast<std::size_t>(stride) * h) {}
    std::uint8_t* at(int x, int y) { return px.data() + y * stride + x * 3; }
};

// Scales the whole source into a fresh w by h image with its own padded stride.
Image Scale(Image& src, int w, int h) {
    Image dst(w, h);
    platform::ResampleBgr24(src.px.data(), src.w, src.h, src.stride, dst.px.data(), w, h, dst.stride);
    return dst;
}

TEST(Resample, ShrinkingAveragesTheCoveredArea) {
    Image src(4, 2);  // a 2x2 block of 0 and 255 on the left, solid 100 on the right
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) src.at(x, y)[c] = x < 2 ? ((x + y) % 2 ? 255 : 0) : 100;
    // The left output pixel averages two 0s and two 255s, giving 127.5, so 128 within 1. The right
    // output pixel covers only 100s.
    Image dst = Scale(src, 2, 1);
    EXPECT_NEAR(dst.at(0, 0)[0], 128, 1);
    EXPECT_EQ(dst.at(1, 0)[2], 100);
}

TEST(Resample, TwoColourHalvesStayApartAtAnySize) {
    // Left half pure red, right half pure blue, checked at both corners and a quarter of the way
    // across. At 1x1 the halves average to about 128 in both red and blue.
    Image src(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            auto* p = src.at(x, y);
            p[0] = x < 320 ? 0 : 255, p[1] = 0, p[2] = x < 320 ? 255 : 0;  // red | blue
        }
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 240}, {101, 77}, {1280, 960}, {1, 1}}) {
        Image dst = Scale(src, w, h);
        if (w > 1) {
            EXPECT_EQ(dst.at(0, 0)[2], 255) << w;
            EXPECT_EQ(dst.at(w - 1, h - 1)[0], 255) << w;
            EXPECT_EQ(dst.at(w / 4, h / 2)[0], 0) << w;
        } else {
            EXPECT_NEAR(dst.at(0, 0)[0], 128, 1);
            EXPECT_NEAR(dst.at(0, 0)[2], 128, 1);
        }
    }
}

// Enlarging by 10/3 and 7/3 must reproduce 77 exactly in every pixel, with no rounding drift at
// any position.
TEST(Resample, AUniformPictureStaysUniformWhenEnlarged) {
    Image src(3, 3);
    std::fill(src.px.begin(), src.px.end(), 77);
    Image dst = Scale(src, 10, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.at(x, y)[1], 77);
}

// Against the area average worked out in doubles, at ratios where a target pixel takes one, a few
// or more source pixels than the unrolled passes handle, and where the last columns' taps must not
// reach past the row's end.
TEST(Resample, ShrinkingMatchesTheAreaAverageAtAnyRatio) {
    // The pattern changes with every x, y and channel, so a tap taken from the wrong column, row
    // or channel shows up.
    Image src(97, 61);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            for (int c = 0; c < 3; ++c) src.at(x, y)[c] = static_cast<std::uint8_t>((x * 53 + y * 29 + c * 71) % 256);
    // Returns the share of source pixel s that lies inside target pixel d's span from d*scale to
    // (d+1)*scale, divided by scale so that a target's weights sum to 1. For 97 columns to 1, each
    // source pixel weighs 1/97.
    const auto covered = [](int d, int dstLen, int s, int srcLen) {
        const double scale = static_cast<double>(srcLen) / dstLen;
        return std::max(0.0, std::min<double>((d + 1) * scale, s + 1) - std::max<double>(d * scale, s)) / scale;
    };
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{96, 60}, {50, 31}, {20, 13}, {11, 61}, {13, 9}, {1, 1}}) {
        const Image dst = Scale(src, w, h);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Brute force over every source pixel, most of which weigh 0. Adding 0.5
                    // before truncating gives the nearest integer, and a difference of 1 is
                    // allowed.
                    double sum = 0;
                    for (int sy = 0; sy < src.h; ++sy)
                        for (int sx = 0; sx < src.w; ++sx)
                            sum += covered(x, w, sx, src.w) * covered(y, h, sy, src.h) * src.at(sx, sy)[c];
                    // The const_cast is there only because at is not a const member.
                    worst =
                        std::max(worst, std::abs(const_cast<Image&>(dst).at(x, y)[c] - static_cast<int>(sum + 0.5)));
                }
        EXPECT_LE(worst, 1) << w << "x" << h;
    }
}

TEST(Resample, APartIsExactlyThatPartOfTheWholeScaledPicture) {
    Image src(97, 61);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            for (int c = 0; c < 3; ++c) src.at(x, y)[c] = static_cast<std::uint8_t>((x * 37 + y * 91 + c * 53) % 256);
    struct Case {
        int w, h;
        platform::PartOf part;
    } cases[] = {
        {40, 25, {0, 0, 40, 25}},        // shrinking, the whole
        {40, 25, {7, 3, 20, 11}},        // shrinking, a part inside
        {300, 200, {250, 150, 50, 50}},  // enlarging, the bottom-right corner
        {300, 200, {0, 199, 300, 1}},    // the last row only
        {61, 97, {10, 40, 1, 57}},       // a column, shrinking one way and enlarging the other
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " part " << c.part.x << "," << c.part.y);
        // ResampleBgr24Part renders the rectangle {x, y, width, height} of the picture as if it
        // were scaled to w by h. Each of its rows must match the whole scaled picture byte for
        // byte.
        const Image whole = Scale(src, c.w, c.h);
        Image part(c.part.width, c.part.height);
        platform::ResampleBgr24Part(src.px.data(), src.w, src.h, src.stride, c.w, c.h, c.part, part.px.data(),
                                    part.stride);
        for (int y = 0; y < c.part.height; ++y)
            ASSERT_EQ(0, std::memcmp(part.at(0, y), const_cast<Image&>(whole).at(c.part.x, c.part.y + y),
                                     static_cast<std::size_t>(c.part.width) * 3))
                << "row " << y;
    }
}

}  // namespace
}  // namespace lc::test

namespace lc::test {
namespace {

// Each byte of a bad sequence becomes its own U+FFFD: the overlong slash gives two, the UTF-8
// surrogate three, and the code point past U+10FFFF four. Error's Text widens its UTF-8 message
// the same way.
TEST(Utf8, WidensEveryCharacterAndMarksWhatIsNotUtf8) {
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"plain text", L"plain text"},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\xE5\x9B\xBE\xE7\x89\x87", L"\u56FE\u7247"},
        {"\xF0\x9F\x93\xB7", L"\U0001F4F7"},  // beyond the basic plane: a surrogate pair on Windows
        {"", L""},
        {"a\x80z", L"a\uFFFDz"},  // a stray continuation byte
        {"\xC3", L"\uFFFD"},      // cut short
        {"\xE5\x9B", L"\uFFFD\uFFFD"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // an overlong slash
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", L"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::WidenUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(platform::Error("no file \xC3\xA9").Text(), L"no file \u00E9");
}

// Pushing every source row in order must finish the output and give the very bytes Scale gives,
// whether shrinking, enlarging or both at once.
TEST(RowResampler, RowsPushedOneByOneGiveTheWholePictureScaled) {
    Image src(97, 61);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            for (int c = 0; c < 3; ++c) src.at(x, y)[c] = static_cast<std::uint8_t>((x * 37 + y * 91 + c * 53) % 256);
    struct Case {
        int w, h;
    } cases[] = {{97, 61}, {13, 8}, {48, 31}, {1, 1}, {200, 150}, {12, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const Image whole = Scale(src, c.w, c.h);
        Image streamed(c.w, c.h);
        platform::RowResampler rows(src.w, src.h, c.w, c.h, streamed.px.data(), streamed.stride);
        for (int y = 0; y < src.h; ++y) rows.PushBgr(src.at(0, y));
        EXPECT_TRUE(rows.Done());
        ASSERT_EQ(whole.px, streamed.px);
    }
}

TEST(RowResampler, TransparencyIsLaidOnWhiteAndAMissingEndLeavesTheOutputAlone) {
    // RGBA: opaque red, fully transparent black, half-transparent blue.
    const std::uint8_t row[] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 128};
    // The output is filled with 9 so that any row left unwritten stays visible.
    Image out(3, 2);
    std::fill(out.px.begin(), out.px.end(), 9);
    platform::RowResampler rows(3, 2, 3, 2, out.px.data(), out.stride);
    rows.PushRgba(row);  // the second row never comes
    EXPECT_FALSE(rows.Done());
    // Output is in B, G, R order. Half-transparent blue on white keeps blue at 255 and takes 127
    // of white's 255 in green and red.
    const std::uint8_t red[] = {0, 0, 255}, white[] = {255, 255, 255}, blueOnWhite[] = {255, 127, 127};
    EXPECT_EQ(0, std::memcmp(out.at(0, 0), red, 3));
    EXPECT_EQ(0, std::memcmp(out.at(1, 0), white, 3));
    EXPECT_EQ(0, std::memcmp(out.at(2, 0), blueOnWhite, 3));
    EXPECT_EQ(out.at(0, 1)[0], 9);
}

// LayOnBackground converts `count` pixels to B, G, R over the 0xRRGGBB background. Here it returns
// true exactly for the cases whose alpha is below 255.
TEST(LayOnBackground, EachLayoutWeighsItsColoursAgainstTheBackgroundRoundedToTheNearest) {
    using platform::AlphaPixels;
    struct Case {
        const char* name;
        AlphaPixels layout;
        std::uint8_t in[4];
        std::uint32_t background;  // 0xRRGGBB
        std::uint8_t out[3];       // B, G, R
        bool blended;
    } cases[] = {
        {"opaque RGBA keeps its colour", AlphaPixels::Rgba, {10, 20, 30, 255}, 0x405060, {30, 20, 10}, false},
        {"clear RGBA is the background", AlphaPixels::Rgba, {10, 20, 30, 0}, 0x405060, {0x60, 0x50, 0x40}, true},
        {"half red on white", AlphaPixels::Rgba, {255, 0, 0, 128}, 0xFFFFFF, {127, 127, 255}, true},
        {"a half rounds up", AlphaPixels::Rgba, {1, 0, 0, 128}, 0, {0, 0, 1}, true},
        {"under a half rounds down", AlphaPixels::Rgba, {1, 0, 0, 127}, 0, {0, 0, 0}, true},
        {"opaque BGRA keeps its colour", AlphaPixels::Bgra, {10, 20, 30, 255}, 0x405060, {10, 20, 30}, false},
        {"half BGRA on a colour", AlphaPixels::Bgra, {200, 100, 0, 128}, 0x00FF00, {100, 177, 0}, true},
        // Premultiplied: a colour is itself plus what the alpha leaves of the background.
        {"clear", AlphaPixels::PremultipliedBgra, {0, 0, 0, 0}, 0x405060, {0x60, 0x50, 0x40}, true},
        {"half on white", AlphaPixels::PremultipliedBgra, {64, 0, 128, 128}, 0xFFFFFF, {191, 127, 255}, true},
        {"past its alpha", AlphaPixels::PremultipliedBgra, {255, 255, 255, 0}, 0xFFFFFF, {255, 255, 255}, true},
    };
    // Half red on white gives red 255*128/255 + 255*127/255 = 255, and green and blue 0 + 127 =
    // 127. Premultiplied half on white gives 64 + 127 = 191, then 127, then 128 + 127 = 255. In
    // the last case, 255 + 255 is held at 255.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixel after an opaque one: a row is blended when any of its pixels is.
        std::uint8_t in[8] = {0, 0, 0, 255};
        std::memcpy(in + 4, c.in, 4);
        // The second pixel's B, G and R land in out[3] to out[5].
        std::uint8_t out[6] = {};
        EXPECT_EQ(platform::LayOnBackground(in, c.layout, 2, c.background, out), c.blended);
        EXPECT_EQ(out[3], c.out[0]);
        EXPECT_EQ(out[4], c.out[1]);
        EXPECT_EQ(out[5], c.out[2]);
    }
}

}  // namespace
}  // namespace lc::test
