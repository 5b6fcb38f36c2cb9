// Camera RAW files through the RAW worker and LibRaw, against LibRaw's own sample tools built
// natively from the same source (tests/win/make_raw_fixtures.py): the embedded preview against djpeg
// of the extracted preview, upright; the development against dcraw_emu with the same options; the
// kind of each RAW family from its first bytes; a header bomb, a file cut short, and no libraw.dll
// beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/formats/RawWorker.h"
#include "platform/win32/services/Trace.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::platform::PictureKind;
using lc::platform::RawFamily;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::ReadPpm;
using lc::test::Reference;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;
using lc::win32::Win32Picture;

std::wstring Fixture(const std::wstring& name) {
    return lc::test::Fixture(L"raw-fixtures", name);
}

// The reference turned a quarter clockwise, as EXIF orientation 6 shows it.
Reference TurnedClockwise(const Reference& r) {
    Reference t{r.height, r.width, std::vector<std::uint8_t>(r.bgr.size())};
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            std::copy_n(r.at(y, r.height - 1 - x), 3, t.bgr.data() + (y * t.width + x) * 3);
    return t;
}

::testing::AssertionResult SamePixels(const Win32Picture& pic, const Reference& ref, int tolerance) {
    const int w = pic.pixels().width(), h = pic.pixels().height();
    if (w != ref.width || h != ref.height)
        return ::testing::AssertionFailure()
               << "holds " << w << "x" << h << ", the reference is " << ref.width << "x" << ref.height;
    int worst = 0, wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* got = pic.pixels().row(y);
        for (int i = 0; i < w * 3; ++i) {
            const int d = std::abs(got[i] - ref.at(0, y)[i]);
            worst = std::max(worst, d);
            if (d > tolerance && wrong++ == 0) firstX = i / 3, firstY = y;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " samples of " << w << "x" << h << " differ by more than "
                                         << tolerance << " (at most " << worst << "), the first at (" << firstX << ","
                                         << firstY << ")";
}

// sRGB pictures, compared as they come out of the decoder (not turned into a screen's colours).
lc::win32::DecodeRequest Srgb(lc::platform::PixelSize need, bool whole = false) {
    return {.need = need, .whole = whole, .colours = lc::win32::ColourTarget::Srgb};
}

TEST(Raw, TheKindOfEachFamilyComesFromItsFirstBytes) {
    const struct {
        const wchar_t* name;
        PictureKind kind;
        RawFamily family;
    } cases[] = {
        {L"family.cr2", PictureKind::Raw, RawFamily::Cr2},  {L"family.nef", PictureKind::Raw, RawFamily::Nef},
        {L"family.arw", PictureKind::Raw, RawFamily::Arw},  {L"family.dng", PictureKind::Raw, RawFamily::Dng},
        {L"family.orf", PictureKind::Raw, RawFamily::Orf},  {L"family.rw2", PictureKind::Raw, RawFamily::Rw2},
        {L"family.cr3", PictureKind::Raw, RawFamily::Cr3},  {L"family.raf", PictureKind::Raw, RawFamily::Raf},
        {L"preview.dng", PictureKind::Raw, RawFamily::Dng}, {L"family.tif", PictureKind::Tiff, RawFamily::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.name));
        const lc::win32::PictureFile file(Fixture(c.name));
        const auto facts = lc::platform::ReadPictureFacts(file.Reader(), file.size(), 96);
        EXPECT_EQ(facts.kind, c.kind);
        EXPECT_EQ(facts.raw, c.family);
    }
}

// The view gets the embedded JPEG, decoded by the program's own JPEG decoder, while the title gets
// the size LibRaw develops to.
TEST(Raw, ThePreviewStandsInForThePictureAtTheViewsScale) {
    const Reference developed = ReadPpm(Fixture(L"preview.dng.ppm"));
    const Reference preview = ReadPpm(Fixture(L"preview.dng.jpg.ppm"));
    ASSERT_EQ(developed.width, 192);
    ASSERT_EQ(preview.width, 96);
    const auto pic = Decode(Fixture(L"preview.dng"), Srgb({96, 64}));
    EXPECT_EQ(pic->PixelWidth(), developed.width);
    EXPECT_EQ(pic->PixelHeight(), developed.height);
    EXPECT_TRUE(SamePixels(*pic, preview, 2));
    EXPECT_FALSE(pic->Whole());
    EXPECT_TRUE(pic->CanSharpen());
    EXPECT_FALSE(pic->FromJpeg());  // no lossless turn is saved into a RAW
    // A view a little larger than the preview gets it enlarged to cover the view: the RAW is not
    // developed until the view shows 1:1 pixels or more than twice the preview's.
    const auto enlarged = Decode(Fixture(L"preview.dng"), Srgb({150, 100}));
    EXPECT_EQ(enlarged->pixels().width(), 150);
    EXPECT_EQ(enlarged->pixels().height(), 100);
    EXPECT_EQ(enlarged->PixelWidth(), developed.width);
    EXPECT_TRUE(enlarged->CanSharpen());
    // A smaller view gets a smaller decode of the same preview.
    const auto small = Decode(Fixture(L"preview.dng"), Srgb({48, 32}));
    EXPECT_EQ(small->pixels().width(), 48);
    EXPECT_EQ(small->PixelWidth(), developed.width);
}

TEST(Raw, ThePreviewIsTurnedUprightByTheRawsOrientation) {
    const Reference developed = ReadPpm(Fixture(L"turned.dng.ppm"));
    ASSERT_EQ(developed.width, 128);  // dcraw_emu turns it too
    const auto pic = Decode(Fixture(L"turned.dng"), Srgb({64, 96}));
    EXPECT_EQ(pic->PixelWidth(), 128);
    EXPECT_EQ(pic->PixelHeight(), 192);
    EXPECT_TRUE(SamePixels(*pic, TurnedClockwise(ReadPpm(Fixture(L"turned.dng.jpg.ppm"))), 2));
}

// Every pixel, as `dcraw_emu -w -W -g 2.4 12.92` develops the same file: for the clipboard and 1:1.
TEST(Raw, TheDevelopmentIsDcrawEmus) {
    for (const wchar_t* name : {L"mosaic.dng", L"preview.dng", L"turned.dng"}) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        const Reference want = ReadPpm(Fixture(std::wstring(name) + L".ppm"));
        ASSERT_GT(want.width, 0);
        const auto whole = Decode(Fixture(name), Srgb(lc::platform::kNaturalSize, true));
        EXPECT_TRUE(whole->Whole());
        EXPECT_TRUE(SamePixels(*whole, want, 2));
        // A view at 1:1 gets the development too, even where a preview would cover it.
        const auto oneToOne = Decode(Fixture(name), Srgb({want.width, want.height}));
        EXPECT_TRUE(oneToOne->Whole());
        EXPECT_TRUE(SamePixels(*oneToOne, want, 2));
    }
}

// The TIFF-based RAWs of other makers, told by the maker's name, develop through LibRaw at their
// full size, as dcraw_emu develops the same file, not as a plain TIFF of the raw mosaic.
TEST(Raw, TiffRawsOfOtherMakersDevelopAtFullSize) {
    const struct {
        const wchar_t* name;
        RawFamily family;
    } cases[] = {
        {L"maker.pef", RawFamily::Pef}, {L"maker.srw", RawFamily::Srw}, {L"maker.erf", RawFamily::Erf},
        {L"maker.3fr", RawFamily::Fff}, {L"maker.dcr", RawFamily::Kdc}, {L"maker.kdc", RawFamily::Kdc},
        {L"maker.mos", RawFamily::Mos}, {L"maker.mef", RawFamily::Mef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.name));
        const lc::win32::PictureFile file(Fixture(c.name));
        const auto facts = lc::platform::ReadPictureFacts(file.Reader(), file.size(), 96);
        EXPECT_EQ(facts.kind, PictureKind::Raw);
        EXPECT_EQ(facts.raw, c.family);
        const Reference want = ReadPpm(Fixture(std::wstring(c.name) + L".ppm"));
        ASSERT_EQ(want.width, 96);
        const auto whole = Decode(Fixture(c.name), Srgb(lc::platform::kNaturalSize, true));
        EXPECT_TRUE(whole->Whole());
        EXPECT_EQ(whole->PixelWidth(), 96);
        EXPECT_EQ(whole->PixelHeight(), 64);
        EXPECT_TRUE(SamePixels(*whole, want, 2));
    }
}

// Without a preview, a view that needs no more than half the pixels gets LibRaw's half size.
TEST(Raw, WithoutAPreviewTheViewGetsAHalfSizeDevelopment) {
    const Reference half = ReadPpm(Fixture(L"mosaic.dng.half.ppm"));
    ASSERT_EQ(half.width, 48);
    const auto pic = Decode(Fixture(L"mosaic.dng"), Srgb({40, 30}));
    EXPECT_EQ(pic->PixelWidth(), 96);
    EXPECT_EQ(pic->PixelHeight(), 64);
    EXPECT_TRUE(SamePixels(*pic, half, 2));
    EXPECT_TRUE(pic->CanSharpen());
}

// Hostile files fail like unreadable ones, quickly, and the process goes on.
TEST(Raw, ABombAndAFileCutShortFailCleanly) {
    const ULONGLONG start = GetTickCount64();
    EXPECT_THROW((void)Decode(Fixture(L"bomb.dng"), Srgb({1280, 1024})), Error);
    EXPECT_THROW((void)Decode(Fixture(L"bomb.dng"), Srgb(lc::platform::kNaturalSize, true)), Error);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    // Cut inside the sensor's data, after the preview: the preview still shows; the development
    // fails or shows what there is, never more than the file's size says.
    const auto pic = Decode(Fixture(L"cut.dng"), Srgb({96, 64}));
    EXPECT_EQ(pic->PixelWidth(), 192);
    try {
        const auto whole = Decode(Fixture(L"cut.dng"), Srgb(lc::platform::kNaturalSize, true));
        EXPECT_EQ(whole->PixelWidth(), 192);
    } catch (const Error&) {
    }
    // Not a RAW LibRaw knows, for all its first bytes say.
    for (const wchar_t* name : {L"family.orf", L"family.cr3", L"family.raf"})
        EXPECT_THROW((void)Decode(Fixture(name), Srgb({1280, 1024})), Error);
}

TEST(Raw, ACancelledDevelopmentEndsAtOnce) {
    std::atomic<bool> cancel{true};
    const ULONGLONG start = GetTickCount64();
    EXPECT_THROW((void)Decode(Fixture(L"mosaic.dng"), {.whole = true, .cancel = &cancel}), lc::win32::Cancelled);
    EXPECT_LT(GetTickCount64() - start, 2000u);
}

// One worker serves RAW after RAW, and holds none of their files between requests; a worker that
// was cancelled, or died while kept, is never handed a request again.
TEST(Raw, OneWorkerServesRawAfterRawAndHoldsNoFile) {
    TempDir dir;
    const std::wstring a = dir / L"a.dng", b = dir / L"b.dng";
    ASSERT_TRUE(CopyFileW(Fixture(L"preview.dng").c_str(), a.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(Fixture(L"preview.dng").c_str(), b.c_str(), FALSE));
    const auto preview = Decode(a, Srgb({96, 64}));
    const DWORD worker = lc::win32::IdleRawWorker();
    ASSERT_NE(worker, 0u);
    const auto developed = Decode(a, Srgb(lc::platform::kNaturalSize, true));
    EXPECT_EQ(lc::win32::IdleRawWorker(), worker) << "a second worker was started";
    EXPECT_TRUE(DeleteFileW(a.c_str())) << "the file is still held: error " << GetLastError();

    std::atomic<bool> cancel{true};
    EXPECT_THROW((void)Decode(b, {.whole = true, .cancel = &cancel}), lc::win32::Cancelled);
    EXPECT_EQ(Decode(b, Srgb(lc::platform::kNaturalSize, true))->PixelWidth(), developed->PixelWidth());

    // Ended from outside while it waits: the next request starts another.
    const DWORD kept = lc::win32::IdleRawWorker();
    ASSERT_NE(kept, 0u);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, kept);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
    EXPECT_EQ(Decode(b, Srgb({96, 64}))->PixelWidth(), preview->PixelWidth());
    EXPECT_NE(lc::win32::IdleRawWorker(), 0u);
    EXPECT_TRUE(DeleteFileW(b.c_str())) << "the file is still held: error " << GetLastError();
}

// Run by the test below in a copy of this program in a folder of its own, without libraw.dll.
TEST(Raw, WithoutLibrawBesideTheProgram) {
    wchar_t fixture[MAX_PATH];
    if (!GetEnvironmentVariableW(L"LC_RAW_FIXTURE", fixture, MAX_PATH)) GTEST_SKIP() << "run from the test below";
    try {
        (void)Decode(fixture, {});
        ADD_FAILURE() << "a RAW opened without libraw.dll";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "the RAW library (libraw.dll) is missing beside the program");
    }
}

TEST(Raw, AMissingDllFailsTheOpenAsAnUnreadableFileDoes) {
    TempDir dir;
    EXPECT_EQ(lc::test::RunCopyAlone(dir.path(), L"Raw.WithoutLibrawBesideTheProgram", L"LC_RAW_FIXTURE",
                                     Fixture(L"preview.dng")),
              0u)
        << "the copy without libraw.dll failed its test (its output is above)";
}

}  // namespace
