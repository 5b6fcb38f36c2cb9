// HEIC, AVIF and JPEG XL through the decoder registry, against the pictures their native reference
// decoders (heif-convert, djxl) make of the same files (tests/win/make_heif_jxl_fixtures.sh): at
// full size and at a reduced scale, turned by the file's own orientation, cut short, as header-only
// bombs, and without libheif's DLLs beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture/Resample.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/services/Handles.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::ReadPpm;
using lc::test::Reference;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;
using lc::win32::Win32Picture;

std::wstring Fixture(const std::wstring& name) {
    return lc::test::Fixture(L"heif-jxl-fixtures", name);
}

// Every pixel the picture holds against the reference scaled to the same size (by the program's
// own scaler: streaming rows through it must give what scaling the whole picture gives).
::testing::AssertionResult SamePixels(const Win32Picture& pic, const Reference& ref, int tolerance) {
    const int w = pic.pixels().width(), h = pic.pixels().height();
    std::vector<std::uint8_t> want(static_cast<std::size_t>(w) * h * 3);
    lc::platform::ResampleBgr24(ref.bgr.data(), ref.width, ref.height, ref.width * 3, want.data(), w, h, w * 3);
    int worst = 0, wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* got = pic.pixels().row(y);
        const std::uint8_t* ok = want.data() + static_cast<std::size_t>(y) * w * 3;
        for (int i = 0; i < w * 3; ++i) {
            const int d = std::abs(got[i] - ok[i]);
            worst = std::max(worst, d);
            if (d > tolerance && wrong++ == 0) firstX = i / 3, firstY = y;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " samples of " << w << "x" << h << " differ by more than "
                                         << tolerance << " (at most " << worst << "), the first at (" << firstX << ","
                                         << firstY << ")";
}

// photo.*: 4:2:0 HEVC, 4:2:2 AV1, JPEG XL; turned.*: the same turned a quarter (HEIF by its irot,
// which the program applies itself); limited.heic: BT.709 over the limited range (its reference
// worked out from the formula); alpha.heic: a transparent corner, laid on white; grey.jxl: one
// channel; deep.heic: 10 bits a sample; grid*.heic: one tile used four times, turned or not. These
// are cropped by libheif. planes*.heic are not: 4:2:0, grey, 4:4:4 G/B/R, 10 bits, alpha, limited
// range. Every HEIF picture comes as the codec's planes, converted here.
struct Picture {
    const wchar_t* name;
    int width;  // as shown
};
constexpr Picture kPictures[] = {
    {L"photo.heic", 301},        {L"photo.avif", 301},          {L"photo.jxl", 301},       {L"turned.heic", 203},
    {L"turned.avif", 203},       {L"turned.jxl", 203},          {L"grey.jxl", 301},        {L"limited.heic", 301},
    {L"alpha.heic", 301},        {L"deep.heic", 301},           {L"grid.heic", 500},       {L"grid-turned.heic", 390},
    {L"planes.heic", 320},       {L"planes-grey.heic", 320},    {L"planes-gbr.heic", 320}, {L"planes-deep.heic", 320},
    {L"planes-alpha.heic", 320}, {L"planes-limited.heic", 320},
};

TEST(HeifJxl, EachDecodesToItsReferenceDecodersPixelsWholeAndScaled) {
    for (const auto& [name, width] : kPictures) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        const Reference ref = ReadPpm(Fixture(name) + L".ppm");
        ASSERT_GT(ref.width, 0) << "the fixtures are made at build time by tests/win/make_heif_jxl_fixtures.sh";
        // Turned pictures show upright: 203x301 from 301x203 stored.
        EXPECT_EQ(ref.width, width);

        const auto whole = Decode(Fixture(name), {});
        EXPECT_EQ(whole->PixelWidth(), ref.width);
        EXPECT_EQ(whole->PixelHeight(), ref.height);
        ASSERT_TRUE(whole->Whole());
        EXPECT_TRUE(SamePixels(*whole, ref, 2));

        // A view of a third of the size: decoded at 3/8, every row streamed through the scaler.
        const auto scaled = Decode(Fixture(name), {.need = {ref.width / 3, ref.height / 3}});
        EXPECT_EQ(scaled->PixelWidth(), ref.width);
        EXPECT_EQ(scaled->PixelHeight(), ref.height);
        EXPECT_EQ(scaled->rescale().eighths, 3);
        EXPECT_EQ(scaled->pixels().width(), (ref.width * 3 + 7) / 8);
        EXPECT_TRUE(SamePixels(*scaled, ref, 2));
    }
}

TEST(HeifJxl, AnEmbeddedProfileIsConvertedAsLcmsConvertsIt) {
    // The plain decode (no conversion) converted from Display P3 to sRGB by lcms2 itself.
    const Bytes icc = ReadBytes(Fixture(L"p3.icc"));
    ASSERT_FALSE(icc.empty());
    cmsHPROFILE p3 = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(p3, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    for (const wchar_t* name : {L"p3.heic", L"p3.jxl"}) {
        SCOPED_TRACE(::testing::Message() << "p3 " << (name[3] == 'h' ? "HEIC" : "JPEG XL"));
        const Reference plain = ReadPpm(Fixture(name) + L".ppm");
        ASSERT_GT(plain.width, 0);
        Reference converted = plain;
        cmsDoTransform(t, plain.bgr.data(), converted.bgr.data(),
                       static_cast<cmsUInt32Number>(plain.width) * static_cast<cmsUInt32Number>(plain.height));
        const auto picture = Decode(Fixture(name), {});
        EXPECT_TRUE(SamePixels(*picture, converted, 2));
        EXPECT_FALSE(SamePixels(*picture, plain, 10)) << "the conversion must show";
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(p3);
}

// phone.heic (tests/win/make_phone_fixture.sh): a phone's photo, 4032x3024 in 512x512 HEVC tiles,
// turned upright by its `irot` (so the grid's spare pixels come on the left), in Display P3 by its
// `colr`, with a thumbnail. Decoded tile by tile straight into the bitmap, whole and at two
// reduced scales, against heif-convert's pixels converted from P3 by lcms2.
TEST(HeifJxl, APhonesGridOfTilesDecodesTileByTileToTheReferencePixels) {
    const Reference plain = ReadPpm(Fixture(L"phone.heic.ppm"));
    ASSERT_EQ(plain.width, 3024) << "made at build time by tests/win/make_phone_fixture.sh";
    ASSERT_EQ(plain.height, 4032);
    const Bytes icc = ReadBytes(Fixture(L"p3.icc"));
    ASSERT_FALSE(icc.empty());
    cmsHPROFILE p3 = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(p3, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    cmsCloseProfile(srgb);
    cmsCloseProfile(p3);

    for (const int eighths : {8, 3, 1}) {
        SCOPED_TRACE(::testing::Message() << eighths << "/8");
        const lc::platform::PixelSize need = {3024 * eighths / 8, 4032 * eighths / 8};
        const auto picture = Decode(Fixture(L"phone.heic"), {.need = need});
        EXPECT_EQ(picture->PixelWidth(), 3024);
        EXPECT_EQ(picture->PixelHeight(), 4032);
        EXPECT_EQ(picture->rescale().eighths, eighths);
        EXPECT_EQ(picture->pixels().width(), need.width);
        // The colours are converted once scaled, as the program does: so is the reference.
        Reference want{need.width, need.height, std::vector<std::uint8_t>(std::size_t(need.width) * need.height * 3)};
        lc::platform::ResampleBgr24(plain.bgr.data(), plain.width, plain.height, plain.width * 3, want.bgr.data(),
                                    want.width, want.height, want.width * 3);
        cmsDoTransform(t, want.bgr.data(), want.bgr.data(),
                       static_cast<cmsUInt32Number>(want.width) * static_cast<cmsUInt32Number>(want.height));
        EXPECT_TRUE(SamePixels(*picture, want, 3));
    }
    cmsDeleteTransform(t);

    std::atomic<bool> cancel{true};
    EXPECT_THROW((void)Decode(Fixture(L"phone.heic"), {.cancel = &cancel}), lc::win32::Cancelled);
}

// A first look at the phone's photo, as an open asks for it, is its thumbnail: 320x240 stored,
// turned upright as the photo is, in the screen's colours, held as the photo's natural size that
// can be had sharper. Asked with no first look, for every pixel, or for a view no larger than the
// thumbnail, it is the photo itself.
TEST(HeifJxl, AFirstLookAtAPhonesPhotoIsItsThumbnailAndNothingElseIs) {
    const lc::platform::PixelSize screen{1280, 1024};
    const auto look = Decode(Fixture(L"phone.heic"), {.need = screen, .firstLook = true});
    EXPECT_EQ(look->PixelWidth(), 3024);
    EXPECT_EQ(look->PixelHeight(), 4032);
    ASSERT_EQ(look->pixels().width(), 240);
    ASSERT_EQ(look->pixels().height(), 320);
    EXPECT_TRUE(look->CanSharpen());
    // The same picture as the photo's own pixels, though coded smaller and coarser.
    const auto photo = Decode(Fixture(L"phone.heic"), {.need = screen});
    EXPECT_EQ(photo->pixels().width(), 1512) << "the photo itself at the scale that covers the screen";
    Reference sharp{photo->pixels().width(), photo->pixels().height(), {}};
    for (int y = 0; y < sharp.height; ++y)
        sharp.bgr.insert(sharp.bgr.end(), photo->pixels().row(y), photo->pixels().row(y) + sharp.width * 3);
    std::vector<std::uint8_t> want(std::size_t{240} * 320 * 3);
    lc::platform::ResampleBgr24(sharp.bgr.data(), sharp.width, sharp.height, sharp.width * 3, want.data(), 240, 320,
                                240 * 3);
    double sum = 0;
    for (int y = 0; y < 320; ++y)
        for (int i = 0; i < 240 * 3; ++i)
            sum += std::abs(look->pixels().row(y)[i] - want[std::size_t(y) * 240 * 3 + i]);
    EXPECT_LT(sum / double(want.size()), 6) << "the thumbnail is the photo, turned and in the same colours";

    struct Case {
        const char* what;
        lc::win32::DecodeRequest request;
        int width;
    } cases[] = {
        {"every pixel", {.whole = true, .firstLook = true}, 3024},
        {"a view no larger than the thumbnail", {.need = {240, 320}, .firstLook = true}, 378},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(Fixture(L"phone.heic"), c.request)->pixels().width(), c.width);
    }
}

// An HDR phone photo (PQ grey patches of 0.5 to 1000 cd/m², 8-bit tiles) goes through the tone
// map, and so does the thumbnail its first look shows.
TEST(HeifJxl, AnHdrPhotoAndItsFirstLookAreToneMapped) {
    const lc::platform::PixelSize screen{1280, 1024};
    const auto look = Decode(Fixture(L"hdr-phone.heic"), {.need = screen, .firstLook = true});
    const auto photo = Decode(Fixture(L"hdr-phone.heic"), {.need = screen});
    ASSERT_EQ(look->pixels().width(), 320) << "the first look is the thumbnail";
    const int greys[] = {8, 62, 187, 229, 255};  // PQ codes 30, 76, 130, 148, 192 shown
    for (const auto& picture : {look, photo}) {
        const auto& pixels = picture->pixels();
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t* bgr = pixels.row(pixels.height() / 2) + (pixels.width() * (2 * i + 1) / 10) * 3;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(bgr[c], greys[i], 4) << "patch " << i << " of a picture " << pixels.width() << " wide";
        }
    }
}

// A read-ahead of a picture libheif decodes in one call cannot be cut short when the user steps
// elsewhere: it is let go and runs on. While it does, no other read-ahead starts, so that steps
// back and forth cannot pile such decodes up; once it has ended, reading ahead goes on.
TEST(HeifJxl, NoReadAheadStartsWhileOneLetGoStillDecodes) {
    lc::win32::PictureLoader loader{{1280, 1024}};
    loader.ReadAhead(Fixture(L"whole.heic"));
    ASSERT_EQ(loader.decodes(), 1);
    const std::uint64_t reading = loader.HeldBytes();
    EXPECT_GE(reading, std::uint64_t{1280} * 1024 * 3) << "a read-ahead counts at the size it decodes at";
    loader.ReadAhead(Fixture(L"photo.heic"));  // the step went elsewhere: whole.heic is let go
    ASSERT_TRUE(loader.LetGoRunning()) << "whole.heic must still be decoding for this test to mean anything";
    EXPECT_EQ(loader.decodes(), 1) << "a second read-ahead started beside the one let go";
    EXPECT_GE(loader.HeldBytes(), reading) << "a decode let go still counts in what is held";
    loader.ReadAhead(Fixture(L"photo.avif"));
    EXPECT_EQ(loader.decodes(), 1);
    // An open the user asked for does not wait for it.
    EXPECT_EQ(loader.Load(Fixture(L"photo.jxl"))->PixelWidth(), 301);
    EXPECT_EQ(loader.decodes(), 2);
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (loader.LetGoRunning() && GetTickCount64() < deadline) Sleep(20);
    ASSERT_FALSE(loader.LetGoRunning()) << "the decode let go never ended";
    loader.ReadAhead(Fixture(L"photo.heic"));
    EXPECT_EQ(loader.decodes(), 3) << "reading ahead goes on once the decode let go has ended";
}

TEST(HeifJxl, FilesCutShortFailOrShowWhatTheyHold) {
    TempDir dir;
    for (const wchar_t* name : {L"photo.heic", L"photo.avif", L"photo.jxl"}) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        const Bytes file = ReadBytes(Fixture(name));
        ASSERT_FALSE(file.empty());
        const bool jxl = std::wstring(name).ends_with(L".jxl");
        for (const std::size_t keep : {std::size_t{40}, file.size() / 4, file.size() / 2, file.size() - 10}) {
            SCOPED_TRACE(keep);
            WriteBytes(dir / name, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)));
            if (!jxl || keep == 40) {
                // libheif needs every byte of the picture's data; nothing is shown of a part.
                EXPECT_THROW((void)Decode(dir / name, {}), Error);
                continue;
            }
            // JPEG XL shows the rows that were decoded, like a JPEG, or fails when there are none.
            try {
                const auto pic = Decode(dir / name, {});
                EXPECT_EQ(pic->PixelWidth(), 301);
                EXPECT_EQ(pic->PixelHeight(), 203);
            } catch (const Error&) {
            }
        }
    }
}

// The bytes of a bare JPEG XL codestream that declares `side` x `side` pixels and nothing more,
// or with one extra channel (alpha).
Bytes JxlBomb(std::uint32_t side, bool alpha = false) {
    std::vector<int> bits;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bits.push_back((v >> i) & 1);
    };
    put(0, 1);                     // not a small size
    put(3, 2), put(side - 1, 30);  // the height, in the 30-bit form
    put(0, 3);                     // no ratio: the width follows
    put(3, 2), put(side - 1, 30);
    if (!alpha) {
        put(1, 1);  // default metadata
    } else {
        put(0, 1), put(0, 1);  // metadata not the default; no extra fields
        put(0, 1), put(0, 2);  // 8-bit integer samples
        put(1, 1);             // 16-bit buffers suffice
        put(1, 2);             // one extra channel...
        put(1, 1);             // ...the default one: 8-bit alpha
        put(0, 1);             // not XYB
        put(1, 1);             // sRGB
        put(0, 2);             // no extensions
    }
    Bytes b{0xFF, 0x0A};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= static_cast<std::uint8_t>(bits[i + j] << j);
        b.push_back(byte);
    }
    b.resize(b.size() + 64, 0);
    return b;
}

// A real HEIF file whose every `ispe` now declares `width` x `height`.
Bytes WithIspe(const wchar_t* name, std::uint32_t width, std::uint32_t height) {
    Bytes b = ReadBytes(Fixture(name));
    for (std::size_t at = 0; at + 16 <= b.size(); ++at) {
        if (b[at] != 'i' || b[at + 1] != 's' || b[at + 2] != 'p' || b[at + 3] != 'e') continue;
        for (const auto [field, value] : {std::pair{at + 8, width}, std::pair{at + 12, height}})
            for (int i = 0; i < 4; ++i) b[field + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    return b;
}

Bytes HeifBomb(const wchar_t* name, std::uint32_t side) {
    return WithIspe(name, side, side);
}

TEST(HeifJxl, HeaderOnlyBombsAreRefusedAtOnce) {
    TempDir dir;
    constexpr const char* kTooLarge = "the picture is too large to open";
    struct Case {
        const wchar_t* name;
        Bytes data;
        const char* why = kTooLarge;
    } cases[] = {
        {L"bomb.heic", HeifBomb(L"planes.heic", 60000)},
        // heif-enc stores a picture of odd sides as a grid of one tile: its canvas stays 301x203.
        {L"oddbomb.heic", HeifBomb(L"photo.heic", 60000), "the HEIF picture's grid is not the size it declares"},
        {L"bomb.avif", HeifBomb(L"photo.avif", 60000)},
        {L"bomb.jxl", JxlBomb(1u << 30)},
        {L"wide.jxl", JxlBomb(40000)},
        // Within the budget but for the plane of 32-bit samples its alpha channel takes.
        {L"alpha.jxl", JxlBomb(8500, true)},
        // A small file whose 64x64 `ispe` hides a 32767x32767 grid: libheif would build the grid's
        // canvas from its record alone.
        {L"gridbomb.heic", ReadBytes(Fixture(L"gridbomb.heic")), "the HEIF picture's grid is not the size it declares"},
        // Declared 30000x150, the budget's size, but made of 4096x4096 tiles, each 3.7 times as
        // many pixels: no picture of the file may hold more than the primary declares.
        {L"thin.heic", ReadBytes(Fixture(L"thin.heic"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.name));
        ASSERT_FALSE(c.data.empty());
        WriteBytes(dir / c.name, c.data);
        const auto start = lc::test::ProcessorMs();
        try {
            (void)Decode(dir / c.name, {.need = {1280, 1024}});
            ADD_FAILURE() << "the bomb opened";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.why);
        }
        EXPECT_LT(lc::test::ProcessorMs() - start, 2000u);
    }
}

// A decoded picture's pixels as a reference for another.
Reference PixelsOf(const Win32Picture& picture) {
    Reference r{picture.pixels().width(), picture.pixels().height(), {}};
    for (int y = 0; y < r.height; ++y)
        r.bgr.insert(r.bgr.end(), picture.pixels().row(y), picture.pixels().row(y) + r.width * 3);
    return r;
}

// idengrid*.heic: 22x22 cells that all decode one coded 64x64 picture, each through an `iden` item
// of its own (so their ids differ) or by the picture's own id. Two cells decoded at once on two
// threads shared the coded item's one decoder, whose data one decode let go of while the other
// read it. They open every time to the pixels of the grid that names the picture itself: tile by
// tile on our threads, and cropped, whole on libheif's.
TEST(HeifJxl, CellsThatDecodeOneCodedPictureOpenEveryTimeOnEveryThread) {
    for (const wchar_t* name : {L"idengrid.heic", L"idengrid-cropped.heic"}) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        const std::wstring reference = std::wstring(name).insert(8, L"-repeat");
        const Reference want = PixelsOf(*Decode(Fixture(reference), {.whole = true}));
        ASSERT_EQ(want.width, name[8] == L'-' ? 1400 : 1408);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const auto picture = Decode(Fixture(name), {.whole = true});
            ASSERT_EQ(picture->pixels().width(), want.width);
            ASSERT_TRUE(SamePixels(*picture, want, 1));
        }
    }
}

// tall*.heic are coded 78x112. Declared 78x110 (some writers code whole blocks and crop nothing),
// they show the declared part, as libheif's own tool does, turned or not; declared 78x114, their
// planes are short of the picture and they are refused.
TEST(HeifJxl, PlanesCodedLargerThanDeclaredAreCutAndSmallerOnesRefused) {
    const Reference coded = ReadPpm(Fixture(L"tall.heic.ppm"));
    ASSERT_EQ(coded.width, 78);
    ASSERT_EQ(coded.height, 112);
    Reference upright{78, 110, Bytes(coded.bgr.begin(), coded.bgr.begin() + 78 * 110 * 3)};
    Reference turned{110, 78, Bytes(upright.bgr.size())};  // a quarter anticlockwise
    for (int y = 0; y < 78; ++y)
        for (int x = 0; x < 110; ++x)
            std::copy_n(&upright.bgr[(std::size_t(x) * 78 + (77 - y)) * 3], 3,
                        &turned.bgr[(std::size_t(y) * 110 + x) * 3]);
    TempDir dir;
    for (const auto& [name, want] : {std::pair{L"tall.heic", &upright}, std::pair{L"tall-turned.heic", &turned}}) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        WriteBytes(dir / L"cut.heic", WithIspe(name, 78, 110));
        const auto picture = Decode(dir / L"cut.heic", {.whole = true});
        EXPECT_EQ(picture->PixelWidth(), want->width);
        EXPECT_EQ(picture->PixelHeight(), want->height);
        EXPECT_TRUE(SamePixels(*picture, *want, 2));

        WriteBytes(dir / L"short.heic", WithIspe(name, 78, 114));
        try {
            (void)Decode(dir / L"short.heic", {.whole = true});
            ADD_FAILURE() << "planes short of the picture were shown";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "cannot decode the picture: libheif gave other planes than it declared");
        }
    }
}

// Run by the test below in a copy of this program in a folder of its own, without the DLLs.
TEST(HeifJxl, WithoutLibheifBesideTheProgram) {
    wchar_t fixture[MAX_PATH];
    if (!GetEnvironmentVariableW(L"LC_HEIF_FIXTURE", fixture, MAX_PATH)) GTEST_SKIP() << "run from the test below";
    try {
        (void)Decode(fixture, {});
        ADD_FAILURE() << "a HEIF picture opened without libheif.dll";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "the HEIF decoder (libheif.dll, libde265.dll) cannot be loaded");
    }
    // The other formats go on: JPEG XL is linked in.
    EXPECT_EQ(Decode(std::wstring(fixture).replace(std::wstring(fixture).size() - 4, 4, L"jxl"), {})->PixelWidth(),
              301);
}

TEST(HeifJxl, AMissingDllFailsTheOpenAsAnUnreadableFileDoes) {
    TempDir dir;
    EXPECT_EQ(lc::test::RunCopyAlone(dir.path(), L"HeifJxl.WithoutLibheifBesideTheProgram", L"LC_HEIF_FIXTURE",
                                     Fixture(L"photo.heic")),
              0u)
        << "the copy without the DLLs failed its test (its output is above)";
}

// play.jxl: red 50 ms, lime 100 ms, blue 200 ms, looping for ever; broken.jxl: red, lime, then a
// frame the file is cut off inside (tests/win/make_jxl_animation_fixtures.sh).
TEST(JxlAnimation, ItsFramesPlayWithTheirDurationsAndLoopForEver) {
    using lc::test::Near;
    using lc::test::Rgb;
    EXPECT_FALSE(Decode(Fixture(L"photo.jxl"), {})->Animated()) << "a still stands still";
    const auto first = Decode(Fixture(L"play.jxl"), {});
    ASSERT_TRUE(first->Animated());
    EXPECT_EQ(first->animation().frame, 0u);
    EXPECT_EQ(first->animation().delayMs, 50);
    EXPECT_TRUE(Near(*first, 20, 15, Rgb{255, 0, 0}, 2));
    struct Step {
        std::uint32_t frame;
        int delayMs;
        Rgb colour;
    } steps[] = {{1, 100, {0, 255, 0}}, {2, 200, {0, 0, 255}}, {0, 50, {255, 0, 0}}, {1, 100, {0, 255, 0}}};
    const auto source = first->animation().next(*first);
    std::atomic<bool> cancel{false};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "frame " << step.frame);
        const auto frame = source->Next({20, 15}, cancel);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->delayMs, step.delayMs);
        EXPECT_EQ(frame->picture->animation().frame, step.frame);
        EXPECT_EQ(frame->picture->PixelWidth(), 40) << "the canvas's size, whatever is held";
        EXPECT_EQ(frame->picture->pixels().width(), 20) << "scaled to what the view needs";
        EXPECT_TRUE(Near(*frame->picture, 10, 7, step.colour, 2));
    }
    // The frame on show, decoded again whole (a copy of it), is that frame, and plays on from it.
    const auto blue = Decode(Fixture(L"play.jxl"), {.whole = true, .frame = 2});
    EXPECT_TRUE(Near(*blue, 20, 15, Rgb{0, 0, 255}, 2));
    EXPECT_EQ(blue->animation().delayMs, 200);
    const auto after = blue->animation().next(*blue)->Next({40, 30}, cancel);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->picture->animation().frame, 0u);
    cancel = true;
    EXPECT_THROW((void)source->Next({20, 15}, cancel), lc::win32::Cancelled);
}

TEST(JxlAnimation, ABrokenFrameEndsThePlayOnTheFrameBeforeIt) {
    using lc::test::Near;
    using lc::test::Rgb;
    const auto first = Decode(Fixture(L"broken.jxl"), {});
    ASSERT_TRUE(first->Animated());
    EXPECT_TRUE(Near(*first, 20, 15, Rgb{255, 0, 0}, 2));
    const auto source = first->animation().next(*first);
    const std::atomic<bool> cancel{false};
    const auto lime = source->Next({40, 30}, cancel);
    ASSERT_TRUE(lime);
    EXPECT_TRUE(Near(*lime->picture, 20, 15, Rgb{0, 255, 0}, 2));
    EXPECT_FALSE(source->Next({40, 30}, cancel)) << "the broken frame is not shown, and the play ends";
}

}  // namespace
