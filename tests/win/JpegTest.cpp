// JPEG through libjpeg-turbo over real Win32: every kind of file, made here by libjpeg's own
// encoder; the scale a picture is decoded at; files cut short; header-only bombs; upright photos.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/BackgroundDecode.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::platform::PixelSize;
using lc::test::Bytes;
using lc::test::Near;
using lc::test::Rgb;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;
using lc::win32::DecodeRequest;
using lc::win32::Win32Picture;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kGrey{128, 128, 128};

// How a test JPEG is written.
struct Kind {
    const char* name;
    J_COLOR_SPACE stored = JCS_YCbCr;  // the colour space inside the file
    int lumaH = 2, lumaV = 2;          // the first component's sampling (2x2 is 4:2:0)
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    bool optimize = false;
};

// The colour of stored pixel (x, y) of a w x h picture: four quarters, red, green / blue, white.
Rgb Quarter(int x, int y, int w, int h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// A JPEG of w x h pixels whose colours `colour` gives, with an optional APP1 block.
Bytes MakeJpeg(const Kind& kind, int w, int h, const std::function<Rgb(int, int)>& colour, const Bytes& app1 = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    const bool grey = kind.stored == JCS_GRAYSCALE;
    const bool inks = kind.stored == JCS_CMYK || kind.stored == JCS_YCCK;
    c.input_components = grey ? 1 : inks ? 4 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, kind.stored);
    jpeg_set_quality(&c, 95, TRUE);
    if (!grey) {
        c.comp_info[0].h_samp_factor = kind.lumaH;
        c.comp_info[0].v_samp_factor = kind.lumaV;
    }
    if (kind.progressive) jpeg_simple_progression(&c);
    c.arith_code = kind.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = kind.restartRows;
    c.optimize_coding = kind.optimize ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    if (!app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * c.input_components);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            const Rgb p = colour(x, y);
            JSAMPLE* q = &row[static_cast<std::size_t>(x) * c.input_components];
            if (grey) {
                q[0] = static_cast<JSAMPLE>((p.r + p.g + p.b) / 3);
            } else if (inks) {
                // Inverted inks, as Adobe's programs write them: C' = 255 - C = R when K = 0.
                const int k = std::max({p.r, p.g, p.b});
                q[0] = static_cast<JSAMPLE>(k ? p.r * 255 / k : 0);
                q[1] = static_cast<JSAMPLE>(k ? p.g * 255 / k : 0);
                q[2] = static_cast<JSAMPLE>(k ? p.b * 255 / k : 0);
                q[3] = static_cast<JSAMPLE>(k);
            } else {
                q[0] = static_cast<JSAMPLE>(p.r), q[1] = static_cast<JSAMPLE>(p.g), q[2] = static_cast<JSAMPLE>(p.b);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

Bytes QuarterJpeg(const Kind& kind, int w, int h, const Bytes& app1 = {}) {
    return MakeJpeg(
        kind, w, h, [&](int x, int y) { return Quarter(x, y, w, h); }, app1);
}

// An EXIF block (APP1 payload) whose IFD0 holds only the orientation, little-endian.
Bytes ExifOrientationBlock(int orientation) {
    Bytes b{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    b.insert(b.end(), {0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0});
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

// The offset of the first byte after the marker `code` and its segment, or 0.
std::size_t AfterSegment(const Bytes& f, std::uint8_t code) {
    for (std::size_t i = 2; i + 4 <= f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == code) return i + 2 + (static_cast<std::size_t>(f[i + 2]) << 8 | f[i + 3]);
    return 0;
}

// Rewrites the frame header's size in place.
void ClaimSize(Bytes& f, std::uint8_t sof, int w, int h) {
    for (std::size_t i = 2; i + 9 <= f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == sof) {
            f[i + 5] = static_cast<std::uint8_t>(h >> 8), f[i + 6] = static_cast<std::uint8_t>(h);
            f[i + 7] = static_cast<std::uint8_t>(w >> 8), f[i + 8] = static_cast<std::uint8_t>(w);
            return;
        }
    ADD_FAILURE() << "no frame header";
}

class JpegTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }

    std::shared_ptr<Win32Picture> Open(const std::wstring& name, const Bytes& data, DecodeRequest request = {}) {
        WriteBytes(dir_ / name, data);
        return Decode(dir_ / name, request);
    }

    TempDir dir_;
};

TEST_F(JpegTest, EveryKindDecodesToItsColours) {
    const Kind kinds[] = {
        {"baseline 4:2:0"},
        {"baseline 4:4:4", JCS_YCbCr, 1, 1},
        {"baseline 4:2:2", JCS_YCbCr, 2, 1},
        {"baseline 4:4:0", JCS_YCbCr, 1, 2},
        {"baseline 4:1:1", JCS_YCbCr, 4, 1},
        {"optimized Huffman tables", JCS_YCbCr, 2, 2, false, false, 0, true},
        {"progressive", JCS_YCbCr, 2, 2, true},
        {"arithmetic", JCS_YCbCr, 2, 2, false, true},
        {"progressive arithmetic", JCS_YCbCr, 2, 2, true, true},
        {"restart markers", JCS_YCbCr, 2, 2, false, false, 1},
        {"RGB stored as RGB", JCS_RGB, 1, 1},
        {"CMYK (Adobe)", JCS_CMYK, 1, 1},
        {"YCCK (Adobe)", JCS_YCCK, 2, 2},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto pic = Open(L"k.jpg", QuarterJpeg(kind, 64, 48));
        ASSERT_EQ(pic->PixelWidth(), 64);
        ASSERT_EQ(pic->PixelHeight(), 48);
        ASSERT_TRUE(pic->Whole());
        for (const auto& [x, y] : {std::pair{8, 8}, {56, 8}, {8, 40}, {56, 40}})
            EXPECT_TRUE(Near(*pic, x, y, Quarter(x, y, 64, 48), 24));
    }
    // Grey pictures come out as grey.
    const auto grey = Open(L"g.jpg", MakeJpeg({"grey", JCS_GRAYSCALE}, 40, 24, [](int, int) { return kGrey; }));
    EXPECT_TRUE(Near(*grey, 20, 12, kGrey, 2));
}

TEST_F(JpegTest, ThePictureIsDecodedAtTheSmallestScaleThatCoversTheNeed) {
    const Bytes file = QuarterJpeg({"baseline"}, 1600, 1200);
    struct Case {
        PixelSize need;
        int width, height;  // of the pixels held
    } cases[] = {
        {{400, 300}, 400, 300},  // 2/8
        {{401, 300}, 600, 450},  // 3/8
        {{1280, 1024}, 1400, 1050},
        {{100, 10}, 200, 150},  // never below 1/8
        {lc::platform::kNaturalSize, 1600, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "need " << c.need.width << "x" << c.need.height);
        const auto pic = Open(L"s.jpg", file, {.need = c.need});
        // The picture reports its natural size whatever it holds.
        EXPECT_EQ(pic->PixelWidth(), 1600);
        EXPECT_EQ(pic->PixelHeight(), 1200);
        EXPECT_EQ(pic->pixels().width(), c.width);
        EXPECT_EQ(pic->pixels().height(), c.height);
        EXPECT_EQ(pic->Whole(), c.width == 1600);
        EXPECT_EQ(pic->CanSharpen(), c.width != 1600);
        const int w = pic->pixels().width(), h = pic->pixels().height();
        EXPECT_TRUE(Near(*pic, w / 4, h / 4, kRed, 24));
        EXPECT_TRUE(Near(*pic, 3 * w / 4, 3 * h / 4, kWhite, 24));
    }
}

TEST_F(JpegTest, AFileCutShortShowsWhatCouldBeDecoded) {
    const Kind kinds[] = {{"baseline"}, {"progressive", JCS_YCbCr, 2, 2, true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Bytes whole = QuarterJpeg(kind, 256, 256);
        // Cut in the second half of the data: the top of the picture is there.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 4));
        const auto pic = Open(L"cut.jpg", cut);
        EXPECT_EQ(pic->PixelWidth(), 256);
        EXPECT_EQ(pic->PixelHeight(), 256);
        EXPECT_TRUE(Near(*pic, 32, 16, kRed, 40));

        // Cut before any row of blocks is complete: there is no picture.
        const std::size_t scan = AfterSegment(whole, 0xDA);
        ASSERT_GT(scan, 0u);
        EXPECT_THROW(Open(L"bare.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(scan) + 3)), Error);
        // Cut inside the headers.
        EXPECT_THROW(Open(L"head.jpg", Bytes(whole.begin(), whole.begin() + 30)), Error);
    }
}

TEST_F(JpegTest, HeaderOnlyBombsFailAtOnce) {
    struct Case {
        const char* name;
        Kind kind;
        std::uint8_t sof;
    } cases[] = {
        {"baseline", {"baseline"}, 0xC0},
        {"progressive", {"progressive", JCS_YCbCr, 2, 2, true}, 0xC2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = QuarterJpeg(c.kind, 16, 16);
        ClaimSize(f, c.sof, 64250, 64250);
        f.resize(AfterSegment(f, 0xDA) + 16);  // the first scan's header and a few bytes
        ASSERT_LT(f.size(), 2000u);
        const DWORD start = GetTickCount();
        for (const PixelSize need : {PixelSize{1280, 1024}, lc::platform::kNaturalSize})
            EXPECT_THROW(Open(L"bomb.jpg", f, {.need = need}), Error);
        EXPECT_LT(GetTickCount() - start, 5000u);
    }
}

TEST_F(JpegTest, APictureOverTheBudgetIsRefusedOrDecodedSmaller) {
    // 40000 x 30000 declared, real data for the first rows only: whole it would take 3.6 GB.
    Bytes f = QuarterJpeg({"baseline"}, 64, 64);
    ClaimSize(f, 0xC0, 40000, 30000);
    const auto small = Open(L"huge.jpg", f, {.need = {1280, 1024}});
    EXPECT_EQ(small->PixelWidth(), 40000);
    EXPECT_EQ(small->pixels().width(), 5000);  // 1/8 covers the screen
    EXPECT_EQ(small->rescale().ceiling, 4);    // 4/8 (900 MB) is the most the budget allows
    // Every pixel is more than the budget allows: no picture rather than fewer pixels.
    EXPECT_THROW(Open(L"huge.jpg", f, {.whole = true}), Error);
}

TEST_F(JpegTest, PhotosAreShownUprightForEveryOrientation) {
    // Stored 32 x 16: red, green on top; blue, white below.
    const int w = 32, h = 16;
    // The colours at the shown picture's corners, top-left, top-right, bottom-left, bottom-right.
    struct Case {
        int orientation;
        bool quarterTurn;
        Rgb corners[4];
    } cases[] = {
        {1, false, {kRed, kGreen, kBlue, kWhite}}, {2, false, {kGreen, kRed, kWhite, kBlue}},
        {3, false, {kWhite, kBlue, kGreen, kRed}}, {4, false, {kBlue, kWhite, kRed, kGreen}},
        {5, true, {kRed, kBlue, kGreen, kWhite}},  {6, true, {kBlue, kRed, kWhite, kGreen}},
        {7, true, {kWhite, kGreen, kBlue, kRed}},  {8, true, {kGreen, kWhite, kRed, kBlue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation);
        const Bytes file = QuarterJpeg({"4:4:4", JCS_YCbCr, 1, 1}, w, h, ExifOrientationBlock(c.orientation));
        for (const PixelSize need : {lc::platform::kNaturalSize, PixelSize{4, 4}}) {
            const auto pic = Open(L"o.jpg", file, {.need = need});
            const int sw = c.quarterTurn ? h : w, sh = c.quarterTurn ? w : h;
            EXPECT_EQ(pic->PixelWidth(), sw);
            EXPECT_EQ(pic->PixelHeight(), sh);
            const int pw = pic->pixels().width(), ph = pic->pixels().height();
            EXPECT_EQ(pw * sh, ph * sw);  // the pixels held are upright too
            const int in = std::max(1, pw / 8);
            EXPECT_TRUE(Near(*pic, in, in, c.corners[0], 30));
            EXPECT_TRUE(Near(*pic, pw - 1 - in, in, c.corners[1], 30));
            EXPECT_TRUE(Near(*pic, in, ph - 1 - in, c.corners[2], 30));
            EXPECT_TRUE(Near(*pic, pw - 1 - in, ph - 1 - in, c.corners[3], 30));
        }
    }
    // A damaged EXIF block leaves the picture as stored.
    Bytes bad = ExifOrientationBlock(6);
    bad[8] = 41;  // not the TIFF magic
    const auto pic = Open(L"bad.jpg", QuarterJpeg({"4:4:4", JCS_YCbCr, 1, 1}, w, h, bad));
    EXPECT_EQ(pic->PixelWidth(), w);
    EXPECT_TRUE(Near(*pic, 2, 2, kRed, 30));
}

TEST_F(JpegTest, ACancelledDecodeStops) {
    const Bytes file = QuarterJpeg({"progressive", JCS_YCbCr, 2, 2, true}, 640, 480);
    std::atomic<bool> cancel{true};
    EXPECT_THROW(Open(L"c.jpg", file, {.cancel = &cancel}), lc::win32::Cancelled);
    cancel = false;
    EXPECT_NO_THROW(Open(L"c.jpg", file, {.cancel = &cancel}));
}

// ---- the loader over scaled pictures ---------------------------------------------------------

class LoaderTest : public JpegTest {
protected:
    // A loader for a small screen, so that a 1600 x 1200 picture is held at 2/8.
    lc::win32::PictureLoader loader_{{400, 300}};
};

TEST_F(LoaderTest, ThePictureAsLoadedIsDecodedWholeOnlyWhileItsFileIsUnchanged) {
    const std::wstring path = dir_ / L"big.jpg";
    WriteBytes(path, QuarterJpeg({"baseline"}, 1600, 1200));
    const auto shown = loader_.Load(path);
    ASSERT_EQ(shown->pixels().width(), 400);
    const auto whole = loader_.Whole(*shown);
    EXPECT_EQ(whole->pixels().width(), 1600);
    EXPECT_EQ(whole->pixels().height(), 1200);
    EXPECT_TRUE(Near(*whole, 1200, 900, kWhite, 24));
    // A picture that holds every pixel is its own whole picture.
    EXPECT_EQ(loader_.Whole(*whole), whole);

    // Changed on disk since it was opened: no other picture is passed off as this one.
    WriteBytes(path, QuarterJpeg({"baseline"}, 1600, 1000));
    EXPECT_THROW((void)loader_.Whole(*shown), Error);
    DeleteFileW(path.c_str());
    EXPECT_THROW((void)loader_.Whole(*shown), Error);
}

TEST_F(LoaderTest, AViewThatNeedsMorePixelsGetsThemDecodedInTheBackground) {
    const std::wstring path = dir_ / L"big.jpg";
    WriteBytes(path, QuarterJpeg({"baseline"}, 1600, 1200));
    const auto shown = loader_.Load(path);
    ASSERT_TRUE(shown->CanSharpen());
    EXPECT_EQ(loader_.decodes(), 1);

    // A view of 900 x 700 needs 5/8 of the picture.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    loader_.Sharpen(shown, {900, 700}, [ready] { SetEvent(ready); });
    loader_.Sharpen(shown, {900, 700}, [ready] { SetEvent(ready); });  // already on its way
    EXPECT_EQ(loader_.decodes(), 2);
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    CloseHandle(ready);
    const auto sharper = loader_.TakeSharper(*shown);
    ASSERT_TRUE(sharper);
    EXPECT_EQ(sharper->pixels().width(), 1000);
    EXPECT_EQ(sharper->pixels().height(), 750);
    EXPECT_EQ(sharper->PixelWidth(), 1600);
    EXPECT_FALSE(loader_.TakeSharper(*shown));  // taken once
    // Opened again, the file gives the sharper picture without a decode.
    EXPECT_EQ(loader_.Load(path), sharper);
    EXPECT_EQ(loader_.decodes(), 2);
    // Enough pixels already: nothing more is decoded.
    loader_.Sharpen(sharper, {800, 600}, [] {});
    EXPECT_EQ(loader_.decodes(), 2);
}

}  // namespace
