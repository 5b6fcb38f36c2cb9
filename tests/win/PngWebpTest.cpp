// PNG (libspng) and WebP (libwebp) through the program's own decode: the pixels a native reference
// decoder gives for the same file (ImageMagick's libpng, dwebp; tests/win/make_png_webp_fixtures.py
// makes both at build time), at full size and at the reduced scales a fitted window asks for; every
// PNG colour type and bit depth; files cut short; orientation; an animation's first frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/Utf8.h"
#include "platform/picture/Orientation.h"
#include "platform/picture/Resample.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/services/Handles.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::platform::PixelSize;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::Reference;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;
using lc::win32::DecodeRequest;
using lc::win32::Win32Picture;

std::wstring Fixture(const std::string& name) {
    return lc::test::Fixture(L"picture-fixtures", lc::platform::WidenUtf8(name));
}

Reference ReadPpm(const std::string& name) {
    Reference r = lc::test::ReadPpm(Fixture(name + ".ppm"));
    if (r.width == 0) ADD_FAILURE() << "no whole reference for " << name;
    return r;
}

// The reference scaled by area averaging to the size the decode gave.
Reference Scaled(const Reference& r, int width, int height) {
    if (width == r.width && height == r.height) return r;
    Reference s{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    lc::platform::ResampleBgr24(r.bgr.data(), r.width, r.height, r.width * 3, s.bgr.data(), width, height, width * 3);
    return s;
}

// Rows [first, last) of the picture against the reference, every channel within `tolerance`.
::testing::AssertionResult SameRows(const Win32Picture& p, const Reference& r, int first, int last, int tolerance = 2) {
    if (p.pixels().width() != r.width || p.pixels().height() != r.height)
        return ::testing::AssertionFailure() << "decoded " << p.pixels().width() << "x" << p.pixels().height()
                                             << ", reference " << r.width << "x" << r.height;
    int off = 0, worst = 0;
    std::string where;
    for (int y = first; y < last; ++y)
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(p.pixels().row(y)[x * 3 + c] - r.at(x, y)[c]);
                if (d > tolerance && off++ == 0) where = std::to_string(x) + "," + std::to_string(y);
                worst = std::max(worst, d);
            }
    if (off == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << off << " values differ by more than " << tolerance << ", the first at ("
                                         << where << "), by up to " << worst;
}

::testing::AssertionResult Same(const Win32Picture& p, const Reference& r) {
    return SameRows(p, r, 0, r.height);
}

bool RowIsWhite(const Win32Picture& p, int y) {
    const std::uint8_t* row = p.pixels().row(y);
    for (int i = 0; i < p.pixels().width() * 3; ++i)
        if (row[i] != 255) return false;
    return true;
}

TEST(PngTest, EveryColourTypeBitDepthAndTransparencyDecodesAsLibpngDoes) {
    for (const char* name : {"grey1.png",
                             "grey2.png",
                             "grey4.png",
                             "grey8.png",
                             "grey16.png",
                             "palette1.png",
                             "palette2.png",
                             "palette4.png",
                             "palette8.png",
                             "rgb8.png",
                             "rgb16.png",
                             "greyalpha8.png",
                             "greyalpha16.png",
                             "rgba8.png",
                             "rgba16.png",
                             "palette-trns.png",
                             "grey-trns.png",
                             "rgb-trns.png",
                             "grey2-interlaced.png",
                             "rgba16-interlaced.png",
                             "palette-interlaced.png"}) {
        SCOPED_TRACE(name);
        const auto picture = Decode(Fixture(name), {});
        ASSERT_EQ(picture->PixelWidth(), 37);
        EXPECT_TRUE(Same(*picture, ReadPpm(name)));
    }
}

// A fitted window asks for fewer pixels: the picture comes at the smallest n/8 that covers them,
// and its natural size stays what the file says.
TEST(PngTest, PicturesDecodeAtFullSizeAndAtReducedScales) {
    struct Case {
        PixelSize need;
        int width, height;
    } cases[] = {{lc::platform::kNaturalSize, 400, 300}, {{100, 75}, 100, 75}, {{150, 110}, 150, 113}};
    for (const char* name : {"smooth.png", "smooth-interlaced.png", "lossy.webp", "lossless.webp", "lossy-alpha.webp",
                             "lossless-alpha.webp"}) {
        const Reference full = ReadPpm(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << name << " at " << c.width << "x" << c.height);
            const auto picture = Decode(Fixture(name), {.need = c.need});
            EXPECT_EQ(picture->PixelWidth(), 400);
            EXPECT_EQ(picture->PixelHeight(), 300);
            // libwebp scales a lossy picture's colour planes before it converts them to RGB: at a
            // scale that is not a whole fraction, that differs from scaling the RGB by a level more.
            const bool planes = std::string(name).starts_with("lossy") && full.width % c.width != 0;
            EXPECT_TRUE(SameRows(*picture, Scaled(full, c.width, c.height), 0, c.height, planes ? 3 : 2));
        }
    }
}

// A file that ends early shows the rows that came before the end, the rest white, as a cut JPEG
// does; one that ends before its first row fails.
TEST(PngTest, FilesCutShortShowWhatTheyHeldOrFail) {
    TempDir dir;
    for (const char* name : {"noise.png", "lossy.webp", "lossless.webp"}) {
        SCOPED_TRACE(name);
        const Bytes whole = ReadBytes(Fixture(name));
        WriteBytes(dir / L"half", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
        const auto picture = Decode(dir / L"half", {});
        const Reference reference = ReadPpm(name);
        EXPECT_TRUE(SameRows(*picture, reference, 0, reference.height / 8, 2));
        EXPECT_TRUE(RowIsWhite(*picture, reference.height - 1));
        WriteBytes(dir / L"head", Bytes(whole.begin(), whole.begin() + 45));
        EXPECT_THROW((void)Decode(dir / L"head", {}), Error);
    }
    // An interlaced picture cut in its passes still shows the rows its passes had completed.
    const Bytes interlaced = ReadBytes(Fixture("noise-interlaced.png"));
    const auto cut = static_cast<std::ptrdiff_t>(interlaced.size() * 3 / 4);
    WriteBytes(dir / L"passes", Bytes(interlaced.begin(), interlaced.begin() + cut));
    const auto picture = Decode(dir / L"passes", {});
    EXPECT_TRUE(SameRows(*picture, ReadPpm("noise.png"), 0, 20, 2));
}

// Header bombs beyond those every format has: a PNG with real data whose header claims a million
// rows, and WebP's three kinds of header, each at its largest. Refused or settled at once.
TEST(PngTest, HeaderBombsSettleAtOnce) {
    TempDir dir;
    Bytes png = ReadBytes(Fixture("rgb8.png"));
    ASSERT_GT(png.size(), 33u);
    const std::uint32_t rows = 1000000, sum = [&] {
        for (int i = 0; i < 4; ++i) png[20 + i] = static_cast<std::uint8_t>(rows >> (24 - 8 * i));
        return static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
    }();
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    const auto riff = [](const char* kind, const Bytes& payload) {
        Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
        b.insert(b.end(), kind, kind + 4);
        lc::test::Put32(b, static_cast<std::uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        const auto size = static_cast<std::uint32_t>(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        return b;
    };
    const Bytes canvas = riff("VP8X", {0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes lossy = riff("VP8 ", {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0xFF, 0x3F, 0xFF, 0x3F});
    const Bytes lossless = riff("VP8L", {0x2F, 0xFF, 0xFF, 0xFF, 0x0F});
    for (const auto& [name, data] : {std::pair{L"tall.png", png},
                                     {L"canvas.webp", canvas},
                                     {L"lossy.webp", lossy},
                                     {L"lossless.webp", lossless}}) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        WriteBytes(dir / name, data);
        const auto start = lc::test::ProcessorMs();
        try {
            const auto picture = Decode(dir / name, {.need = {1280, 1024}});
            EXPECT_EQ(picture->PixelHeight(), static_cast<int>(rows));  // the PNG: its rows, then white
        } catch (const Error&) {
        }
        EXPECT_LT(lc::test::ProcessorMs() - start, 2000u);
    }
}

TEST(WebpTest, StillsAreShownUprightForEveryOrientation) {
    // Quarters of the stored 16 x 8 picture: red, green / blue, yellow.
    const struct {
        int x, y;
        int bgr[3];
    } quarters[] = {{2, 1, {0, 0, 255}}, {13, 1, {0, 255, 0}}, {2, 6, {255, 0, 0}}, {13, 6, {0, 255, 255}}};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(::testing::Message() << "orientation " << o);
        const auto picture = Decode(Fixture("orientation" + std::to_string(o) + ".webp"), {});
        const lc::platform::Size shown = lc::platform::ShownSize(o, 16, 8);
        EXPECT_EQ(picture->PixelWidth(), shown.width);
        EXPECT_EQ(picture->PixelHeight(), shown.height);
        for (const auto& q : quarters) {
            const lc::platform::Point at = lc::platform::ShownPlace(o, 16, 8, q.x, q.y);
            const std::uint8_t* px = picture->pixels().row(at.y) + at.x * 3;
            EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{q.bgr[0], q.bgr[1], q.bgr[2]}))
                << "stored (" << q.x << "," << q.y << ")";
        }
    }
}

TEST(WebpTest, AnAnimationShowsItsFirstFrameOnItsCanvasUpright) {
    const Reference frame = ReadPpm("animated.webp");
    const auto picture = Decode(Fixture("animated.webp"), {});
    EXPECT_EQ(picture->PixelWidth(), 40);
    EXPECT_TRUE(Same(*picture, frame));
    // Its EXIF says a quarter turn clockwise: each pixel where the turn puts it.
    const auto turned = Decode(Fixture("animated6.webp"), {});
    ASSERT_EQ(turned->pixels().width(), 30);
    ASSERT_EQ(turned->pixels().height(), 40);
    int off = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const lc::platform::Point at = lc::platform::ShownPlace(6, frame.width, frame.height, x, y);
            off += std::memcmp(turned->pixels().row(at.y) + at.x * 3, frame.at(x, y), 3) != 0;
        }
    EXPECT_EQ(off, 0);
}

TEST(WebpTest, AnAnimationPlaysItsFramesWithTheirDurationsAndLoops) {
    const auto first = Decode(Fixture("animated.webp"), {});
    ASSERT_TRUE(first->animation().next);
    EXPECT_EQ(first->animation().delayMs, 100);
    auto source = first->animation().next(*first);
    std::atomic<bool> cancel{false};
    // The second frame covers the canvas in blue; then the first again, for the file loops for ever.
    const auto blue = [](const Win32Picture& p) {
        const std::uint8_t* px = p.pixels().row(p.pixels().height() / 2) + 3;
        return px[0] > 200 && px[2] < 60;
    };
    for (const bool wantBlue : {true, false, true}) {
        const auto frame = source->Next({40, 30}, cancel);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->delayMs, 100);
        EXPECT_EQ(frame->picture->PixelWidth(), 40);
        EXPECT_EQ(blue(*frame->picture), wantBlue);
    }
    // The frame on show, decoded again whole (a copy of it), is that frame.
    const auto second = Decode(Fixture("animated.webp"), {.whole = true, .frame = 1});
    EXPECT_TRUE(blue(*second));
    cancel = true;
    EXPECT_THROW((void)source->Next({40, 30}, cancel), lc::win32::Cancelled);
    // One turned by its EXIF stands still.
    EXPECT_FALSE(Decode(Fixture("animated6.webp"), {})->animation().next);
}

TEST(WebpTest, ACancelledDecodeStops) {
    std::atomic<bool> cancel{true};
    for (const char* name : {"smooth.png", "lossy.webp", "animated.webp"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)Decode(Fixture(name), {.cancel = &cancel}), lc::win32::Cancelled);
    }
}

}  // namespace
