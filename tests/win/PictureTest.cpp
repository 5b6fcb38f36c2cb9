// The picture loader and the bitmap writer over real Win32: every format is made here, in a
// temporary folder, by the system's own encoders and metafile recorders or byte by byte.
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/decoding/BitmapFile.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/windows/ScaledCopy.h"
#include "platform/picture/Resample.h"
#include "platform/picture/ViewModel.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::test::BmpFile;
using lc::test::Bytes;
using lc::test::Get16;
using lc::test::Get32;
using lc::test::Near;
using lc::test::PixelAt;
using lc::test::Put16;
using lc::test::Put32;
using lc::test::ReadBytes;
using lc::test::Rgb;
using lc::test::TempDir;
using lc::test::WriteBytes;

using lc::platform::Error;
using lc::win32::PictureLoader;
using lc::win32::SaveBitmapFile;
using lc::win32::Win32Picture;

// ---- files ----------------------------------------------------------------------------------

int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return dpi;
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// ---- fixtures -------------------------------------------------------------------------------

const std::vector<std::vector<Rgb>> kBmpRows = {
    {kRed, kGreen, kBlue},
    {kWhite, kBlack, Rgb{10, 20, 30}},
};

// A 4 x 2 GIF over a four-colour palette whose last entry is transparent:
//   red   green blue  (clear)
//   clear blue  green red
Bytes GifFile() {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, 4);
    Put16(b, 2);
    b.insert(b.end(), {0xF1, 0, 0});  // global palette of four entries
    b.insert(b.end(), {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0});
    b.insert(b.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0});  // index 3 is transparent
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 4);
    Put16(b, 2);
    b.push_back(0);
    // LZW with a minimum code size of 2: every code 3 bits wide, a clear code before each pair
    // of pixels so the table never grows into 4-bit codes.
    const int pixels[] = {0, 1, 2, 3, 3, 2, 1, 0};
    std::vector<int> codes;
    for (int i = 0; i < 8; i += 2) codes.insert(codes.end(), {4, pixels[i], pixels[i + 1]});
    codes.push_back(5);
    Bytes packed;
    unsigned acc = 0, bits = 0;
    for (const int c : codes) {
        acc |= static_cast<unsigned>(c) << bits;
        bits += 3;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
    b.push_back(2);
    b.push_back(static_cast<std::uint8_t>(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

// An icon of two 32-bit images: 16 x 16 red first, then 32 x 32 green whose top-left pixel is
// fully transparent and whose next pixel is blue at half opacity.
Bytes IcoFile() {
    struct Image {
        int size;
        std::uint8_t b, g, r;
        Bytes data;
    };
    Image images[] = {{16, 0, 0, 255, {}}, {32, 0, 255, 0, {}}};
    for (auto& im : images) {
        Bytes& d = im.data;
        Put32(d, 40);
        Put32(d, static_cast<std::uint32_t>(im.size));
        Put32(d, static_cast<std::uint32_t>(im.size * 2));
        Put16(d, 1);
        Put16(d, 32);
        for (int i = 0; i < 6; ++i) Put32(d, 0);
        for (int row = im.size - 1; row >= 0; --row) {  // bottom-up
            for (int x = 0; x < im.size; ++x) {
                std::uint8_t px[4] = {im.b, im.g, im.r, 255};
                if (im.size == 32 && row == 0 && x == 0) px[3] = 0;
                if (im.size == 32 && row == 0 && x == 1) px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 128;
                d.insert(d.end(), px, px + 4);
            }
        }
        d.insert(d.end(), static_cast<std::size_t>(((im.size + 31) / 32) * 4 * im.size), 0);  // AND mask
    }
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 2);
    std::uint32_t offset = 6 + 16 * 2;
    for (const auto& im : images) {
        b.insert(b.end(), {static_cast<std::uint8_t>(im.size), static_cast<std::uint8_t>(im.size), 0, 0});
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, static_cast<std::uint32_t>(im.data.size()));
        Put32(b, offset);
        offset += static_cast<std::uint32_t>(im.data.size());
    }
    for (const auto& im : images) b.insert(b.end(), im.data.begin(), im.data.end());
    return b;
}

// A picture through the system's encoder (a JPEG unless told): 32 x 16, left half red, right
// half blue.
void WritePicture(const std::wstring& path, const GUID& container = GUID_ContainerFormatJpeg) {
    constexpr UINT w = 32, h = 16;
    Bytes pixels(w * 3 * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[(y * w + x) * 3];
            p[0] = x < w / 2 ? 0 : 255;
            p[2] = x < w / 2 ? 255 : 0;
        }
    IWICImagingFactory* factory = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)));
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* props = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    HRESULT hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(container, nullptr, &encoder);
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, &props);
    if (SUCCEEDED(hr)) hr = frame->Initialize(props);
    if (SUCCEEDED(hr)) hr = frame->SetSize(w, h);
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = frame->WritePixels(h, w * 3, static_cast<UINT>(pixels.size()), pixels.data());
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    for (IUnknown* p : {static_cast<IUnknown*>(props), static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                        static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)})
        if (p) p->Release();
    ASSERT_HRESULT_SUCCEEDED(hr);
}

// Fills the logical rectangle with a solid colour and no outline.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, left, top, right, bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// An enhanced metafile 40 x 30 mm: left half red, right half blue.
void WriteEmf(const std::wstring& path) {
    const RECT frame{0, 0, 4000, 3000};  // hundredths of a millimetre
    HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), &frame, L"Lumicrest\0test\0");
    ASSERT_NE(dc, nullptr);
    SetMapMode(dc, MM_HIMETRIC);  // y grows upwards
    Fill(dc, 0, 0, 2001, -3001, RGB(255, 0, 0));
    Fill(dc, 2000, 0, 4001, -3001, RGB(0, 0, 255));
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    ASSERT_NE(emf, nullptr);
    DeleteEnhMetaFile(emf);
}

// The records of a Windows metafile 2 x 1 inch in 576 units an inch: left half red, right
// half blue.
Bytes WmfRecords() {
    HDC dc = CreateMetaFileW(nullptr);
    if (!dc) return {};
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 1152, 576, nullptr);
    Fill(dc, 0, 0, 577, 577, RGB(255, 0, 0));
    Fill(dc, 576, 0, 1153, 577, RGB(0, 0, 255));
    HMETAFILE mf = CloseMetaFile(dc);
    if (!mf) return {};
    Bytes data(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, static_cast<UINT>(data.size()), data.data());
    DeleteMetaFile(mf);
    return data;
}

// The 22-byte header that gives a Windows metafile its size.
Bytes PlaceableHeader(int right, int bottom, unsigned inch) {
    Bytes b;
    Put32(b, 0x9AC6CDD7);
    Put16(b, 0);  // handle
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, static_cast<unsigned>(right));
    Put16(b, static_cast<unsigned>(bottom));
    Put16(b, inch);
    Put32(b, 0);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= Get16(b, i);
    Put16(b, sum);
    return b;
}

void WriteWmf(const std::wstring& path) {
    Bytes file = PlaceableHeader(1152, 576, 576);
    const Bytes records = WmfRecords();
    ASSERT_FALSE(records.empty());
    file.insert(file.end(), records.begin(), records.end());
    WriteBytes(path, file);
}

// ---- tests ----------------------------------------------------------------------------------

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }

    std::shared_ptr<const Win32Picture> Load(const std::wstring& path) { return loader_.Load(path); }

    TempDir dir_;
    PictureLoader loader_{{1280, 1024}};
};

TEST_F(PictureTest, BitmapFilesKeepEveryPixelWhicheverWayTheirRowsRun) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::wstring path = dir_ / (topDown ? L"down.bmp" : L"up.bmp");
        WriteBytes(path, BmpFile(kBmpRows, topDown));
        const auto pic = Load(path);
        ASSERT_EQ(pic->PixelWidth(), 3);
        ASSERT_EQ(pic->PixelHeight(), 2);
        EXPECT_EQ(pic->stride(), 12);  // rows are 4-byte aligned
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_TRUE(Near(*pic, x, y, kBmpRows[y][x], 0));
    }
}

TEST_F(PictureTest, JpegAndFormatsOnlyADropBringsDecodeToTheirSizeAndColours) {
    // A JPEG and a PNG from other encoders than the ones the decoders come with; TIFF goes through
    // the system's decoder once its header is read.
    const std::pair<const wchar_t*, GUID> cases[] = {{L"halves.jpg", GUID_ContainerFormatJpeg},
                                                     {L"halves.png", GUID_ContainerFormatPng},
                                                     {L"halves.tif", GUID_ContainerFormatTiff}};
    for (const auto& [name, container] : cases) {
        SCOPED_TRACE(lc::win32::Utf8(name));
        const std::wstring path = dir_ / name;
        WritePicture(path, container);
        const auto pic = Load(path);
        ASSERT_EQ(pic->PixelWidth(), 32);
        ASSERT_EQ(pic->PixelHeight(), 16);
        for (const int y : {2, 8, 13}) {
            EXPECT_TRUE(Near(*pic, 4, y, kRed, 40));
            EXPECT_TRUE(Near(*pic, 27, y, kBlue, 40));
        }
    }
}

TEST_F(PictureTest, GifTransparentPixelsShowTheViewsColourAndWhiteInTheWholePicture) {
    const std::wstring path = dir_ / L"four.gif";
    WriteBytes(path, GifFile());
    const auto pic = Load(path);
    ASSERT_EQ(pic->PixelWidth(), 4);
    ASSERT_EQ(pic->PixelHeight(), 2);
    const std::uint32_t v = lc::win32::ViewBackground();
    const Rgb view{static_cast<int>(v >> 16), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
    const Rgb want[2][4] = {{kRed, kGreen, kBlue, view}, {view, kBlue, kGreen, kRed}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_TRUE(Near(*pic, x, y, want[y][x], 0));
    // The copy and the wallpaper lay it on white.
    const auto whole = loader_.Whole(*pic);
    EXPECT_TRUE(Near(*whole, 3, 0, kWhite, 0));
    EXPECT_TRUE(Near(*whole, 0, 1, kWhite, 0));
    EXPECT_TRUE(Near(*whole, 0, 0, kRed, 0));
}

TEST_F(PictureTest, IconShowsItsLargestImageOnTheViewsColourAndOnWhiteInTheWholePicture) {
    const std::wstring path = dir_ / L"two.ico";
    WriteBytes(path, IcoFile());
    const auto pic = Load(path);
    ASSERT_EQ(pic->PixelWidth(), 32);
    ASSERT_EQ(pic->PixelHeight(), 32);
    const std::uint32_t v = lc::win32::ViewBackground();
    const Rgb view{static_cast<int>(v >> 16), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
    EXPECT_TRUE(Near(*pic, 0, 0, view, 0));  // fully transparent
    EXPECT_TRUE(Near(*pic, 1, 0, Rgb{(view.r + 1) / 2, (view.g + 1) / 2, (view.b + 255 + 1) / 2}, 1));  // half blue
    EXPECT_TRUE(Near(*pic, 2, 0, kGreen, 0));
    EXPECT_TRUE(Near(*pic, 31, 31, kGreen, 0));
    const auto whole = loader_.Whole(*pic);
    EXPECT_TRUE(Near(*whole, 0, 0, kWhite, 0));
    EXPECT_TRUE(Near(*whole, 1, 0, Rgb{127, 127, 255}, 1));  // blue at half opacity over white
}

TEST_F(PictureTest, MetafilesRenderAtTheirNaturalSizeOnScreen) {
    const int dpi = ScreenDpi();
    struct Case {
        const wchar_t* name;
        void (*write)(const std::wstring&);
        int width, height;
    };
    const Case cases[] = {
        {L"halves.emf", WriteEmf, static_cast<int>(4000 * dpi / 2540.0 + 0.5),
         static_cast<int>(3000 * dpi / 2540.0 + 0.5)},
        {L"halves.wmf", WriteWmf, 2 * dpi, dpi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "file " << lc::win32::Utf8(c.name));
        const std::wstring path = dir_ / c.name;
        c.write(path);
        const auto pic = Load(path);
        ASSERT_EQ(pic->PixelWidth(), c.width);
        ASSERT_EQ(pic->PixelHeight(), c.height);
        for (const int y : {c.height / 4, c.height / 2, c.height * 3 / 4}) {
            EXPECT_TRUE(Near(*pic, c.width / 4, y, kRed, 8));
            EXPECT_TRUE(Near(*pic, c.width * 3 / 4, y, kBlue, 8));
        }
    }
}

TEST_F(PictureTest, UnreadableFilesFailWithoutHarm) {
    const std::wstring jpeg = dir_ / L"whole.jpg";
    WritePicture(jpeg);
    const Bytes whole = ReadBytes(jpeg);
    ASSERT_GT(whole.size(), 100u);

    struct Case {
        const wchar_t* name;
        Bytes data;
    };
    const Case cases[] = {
        {L"bare.wmf", WmfRecords()},  // no placeable header: nothing gives it a size
        {L"notes.txt", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\r', '\n'}},
        {L"empty.jpg", Bytes{}},
        {L"cut.jpg", Bytes(whole.begin(), whole.begin() + 20)},
        {L"cut.gif",
         [] {
             Bytes g = GifFile();
             g.resize(30);
             return g;
         }()},
        {L"cut.wmf", PlaceableHeader(1152, 576, 576)},
        {L"sizeless.wmf",
         [] {
             Bytes w = PlaceableHeader(0, 0, 576);
             const Bytes r = WmfRecords();
             w.insert(w.end(), r.begin(), r.end());
             return w;
         }()},
        {L"cut.emf",
         [] {
             Bytes e(44, 0);
             e[0] = EMR_HEADER;
             e[40] = ' ', e[41] = 'E', e[42] = 'M', e[43] = 'F';
             return e;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "file " << lc::win32::Utf8(c.name));
        WriteBytes(dir_ / c.name, c.data);
        EXPECT_THROW((void)Load(dir_ / c.name), Error);
    }
    EXPECT_THROW((void)Load(dir_ / L"missing.jpg"), Error);
    EXPECT_THROW((void)Load(dir_.path()), Error);  // a folder

    // Cut inside the picture data a decoder may show what it has, but never crashes; whatever
    // it gives back has the picture's size.
    WriteBytes(dir_ / L"half.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    try {
        const auto pic = Load(dir_ / L"half.jpg");
        EXPECT_EQ(pic->PixelWidth(), 32);
        EXPECT_EQ(pic->PixelHeight(), 16);
    } catch (const Error&) {
    }
}

TEST_F(PictureTest, TheFileThatWasCheckedIsTheOneDecoded) {
    // Another picture put in the file's place after it was opened and its header checked: the
    // decoder must still read what was checked, for every decoder.
    struct Case {
        const wchar_t* name;
        Bytes first, second;
    } cases[] = {
        {L"a.bmp", BmpFile(kBmpRows), BmpFile({{kRed, kRed, kRed, kRed, kRed, kRed, kRed}})},
        {L"a.gif", GifFile(), BmpFile({{kRed}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.name));
        const std::wstring path = dir_ / c.name, away = path + L".old";
        WriteBytes(path, c.first);
        const auto expected = lc::win32::Decode(path, {});
        const lc::win32::PictureFile file(path);
        ASSERT_TRUE(MoveFileW(path.c_str(), away.c_str()));
        WriteBytes(path, c.second);
        const auto pic = lc::win32::Decode(file, {});
        EXPECT_EQ(pic->PixelWidth(), expected->PixelWidth());
        EXPECT_EQ(pic->PixelHeight(), expected->PixelHeight());
    }
}

TEST_F(PictureTest, TheStreamDecodersReadThroughGivesExactlyTheBytesBetweenItsEnds) {
    // Reads of any size, within a block, across blocks or larger than one (which go straight
    // where they are wanted), and skips: what comes is the file from `begin` to `end` and nothing
    // after, however the pieces fall on the blocks.
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    WriteBytes(dir_ / L"s.bin", data);
    const lc::win32::PictureFile file(dir_ / L"s.bin");
    constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};
    struct Case {
        const char* name;
        std::uint64_t begin, end;
        std::vector<long long> steps;  // a read of n bytes, or a skip of -n
    } cases[] = {
        {"small reads across blocks", 0, kToTheEnd, {1, 7, 100, 33, 255, 1000}},
        {"reads of a block and more", 0, kToTheEnd, {256, 700, 3}},
        {"a part of the file", 1234, 5678, {300, -10, 5000}},
        {"skips within and past a block", 0, kToTheEnd, {10, -100, 50, -1000}},
        {"an end past the file's", 9000, 20000, {2000}},
        {"a start past the end", 20000, kToTheEnd, {10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lc::win32::FileStream stream(file, 256, c.begin, c.end);
        Bytes expected, got;
        std::uint64_t at = c.begin;
        const std::uint64_t end = std::min<std::uint64_t>(c.end, data.size());
        for (std::size_t k = 0; k < 1000 && !stream.Ended(); ++k) {
            const long long step = c.steps[k % c.steps.size()];
            if (step < 0) {
                stream.Skip(static_cast<std::uint64_t>(-step));
                at += static_cast<std::uint64_t>(-step);
                continue;
            }
            Bytes piece(static_cast<std::size_t>(step));
            piece.resize(stream.Read(piece.data(), piece.size()));
            got.insert(got.end(), piece.begin(), piece.end());
            for (std::uint64_t i = at; i < std::min<std::uint64_t>(at + static_cast<std::uint64_t>(step), end); ++i)
                expected.push_back(data[i]);
            at += static_cast<std::uint64_t>(step);
        }
        EXPECT_TRUE(stream.Ended());
        EXPECT_FALSE(stream.Failed());
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(stream.Next().empty());
    }
    // Blocks one at a time, as the libraries that take the stream's own memory want them.
    lc::win32::FileStream blocks(file, 4096, 100);
    Bytes whole;
    for (auto block = blocks.Next(); !block.empty(); block = blocks.Next()) {
        EXPECT_LE(block.size(), 4096u);
        whole.insert(whole.end(), block.begin(), block.end());
    }
    EXPECT_EQ(whole, Bytes(data.begin() + 100, data.end()));
}

TEST_F(PictureTest, TheLoaderHoldsThePictureOnShowTheOneJustLeftAndTheNext) {
    const std::wstring a = dir_ / L"a.bmp", b = dir_ / L"b.bmp", c = dir_ / L"c.bmp", d = dir_ / L"d.bmp";
    for (const auto& path : {a, b, d}) WriteBytes(path, BmpFile(kBmpRows));
    WriteBytes(c, BmpFile({{kRed, kRed}}));
    PictureLoader loader{{1280, 1024}};
    const auto readAhead = [&](const std::wstring& path) {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        loader.ReadAhead(path, [done] { SetEvent(done); });
        ASSERT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
        CloseHandle(done);
    };
    auto shown = loader.Load(a);
    EXPECT_EQ(Win32Picture::Alive(), 1);
    readAhead(b);
    EXPECT_EQ(Win32Picture::Alive(), 2);
    // Stepping on: the read-ahead is shown, and the picture left is kept for going back.
    shown = loader.Load(b);
    EXPECT_EQ(loader.decodes(), 2);
    EXPECT_EQ(Win32Picture::Alive(), 2);
    readAhead(c);
    EXPECT_EQ(Win32Picture::Alive(), 3);
    // Another next picture: the one read before is let go at once.
    readAhead(d);
    EXPECT_EQ(Win32Picture::Alive(), 3);
    // A read-ahead replaced at once, finished or not when it is replaced, keeps nothing. While the
    // one let go is still stopping no other starts, so that let-go decodes never pile up: asked
    // again once it has stopped, the next one starts.
    HANDLE cDone = CreateEventW(nullptr, TRUE, FALSE, nullptr), dDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const int started = loader.decodes();
    loader.ReadAhead(c, [cDone] { SetEvent(cDone); });
    loader.ReadAhead(d, [dDone] { SetEvent(dDone); });
    ASSERT_EQ(WaitForSingleObject(cDone, 20000), WAIT_OBJECT_0);
    if (loader.decodes() == started + 2)
        ASSERT_EQ(WaitForSingleObject(dDone, 20000), WAIT_OBJECT_0);
    else
        readAhead(d);
    CloseHandle(cDone);
    CloseHandle(dDone);
    EXPECT_EQ(Win32Picture::Alive(), 3);
    // Going back costs no decode, and the picture left is kept in turn; nor does reading the
    // picture just left ahead.
    const int decodes = loader.decodes();
    shown = loader.Load(a);
    EXPECT_EQ(loader.decodes(), decodes);
    loader.ReadAhead(b);
    EXPECT_EQ(loader.decodes(), decodes);
    shown = loader.Load(b);
    EXPECT_EQ(loader.decodes(), decodes);
    EXPECT_LE(Win32Picture::Alive(), 3);
    // A jump elsewhere: the one left two steps ago goes before the new one is decoded.
    shown = loader.Load(c);
    EXPECT_LE(Win32Picture::Alive(), 3);
    shown.reset();
    (void)loader.Load(d);
    EXPECT_LE(Win32Picture::Alive(), 3);
    // A file deleted or renamed: every copy of it goes.
    loader.Forget(c);
    loader.Forget(d);
    EXPECT_EQ(Win32Picture::Alive(), 0);
}

TEST_F(PictureTest, CacheDecodesAgainOnlyWhenTheFileChanges) {
    const std::wstring path = dir_ / L"a.bmp";
    WriteBytes(path, BmpFile(kBmpRows));
    const auto first = Load(path);
    EXPECT_EQ(loader_.decodes(), 1);
    EXPECT_EQ(Load(path), first);  // unchanged: the same picture, no decode
    EXPECT_EQ(loader_.decodes(), 1);
    std::wstring upper = path;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_EQ(Load(upper), first);  // the same file named in other letters
    EXPECT_EQ(loader_.decodes(), 1);

    // Rewritten with another size.
    WriteBytes(path, BmpFile({{kBlue, kBlue, kBlue, kBlue}}));
    auto pic = Load(path);
    EXPECT_EQ(loader_.decodes(), 2);
    EXPECT_EQ(pic->PixelWidth(), 4);
    EXPECT_TRUE(Near(*pic, 0, 0, kBlue, 0));

    // Same bytes, newer time.
    WriteBytes(path, BmpFile({{kGreen, kGreen, kGreen, kGreen}}));
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME t{};
    GetFileTime(f, nullptr, nullptr, &t);
    ULARGE_INTEGER u{{t.dwLowDateTime, t.dwHighDateTime}};
    u.QuadPart += 36000000000ULL;  // an hour later
    t = {u.LowPart, u.HighPart};
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
    CloseHandle(f);
    pic = Load(path);
    EXPECT_GE(loader_.decodes(), 3);
    EXPECT_TRUE(Near(*pic, 0, 0, kGreen, 0));
    const int afterTouch = loader_.decodes();

    // Another file of the same content.
    ASSERT_TRUE(CopyFileW(path.c_str(), (dir_ / L"b.bmp").c_str(), FALSE));
    (void)Load(dir_ / L"b.bmp");
    EXPECT_EQ(loader_.decodes(), afterTouch + 1);
    (void)Load(dir_ / L"b.bmp");
    EXPECT_EQ(loader_.decodes(), afterTouch + 1);

    // Decode() leaves the cache alone.
    (void)lc::win32::Decode(path, {});
    (void)Load(dir_ / L"b.bmp");
    EXPECT_EQ(loader_.decodes(), afterTouch + 1);
}

TEST_F(PictureTest, AFileThatTookAnothersNameIsDecodedAnewAndIsTheOneNamed) {
    // Two pictures of the same size and time swap names behind the program's back: no picture
    // held for a name (the one just left, the one read ahead) is given for it again, and the file
    // a picture names is the one it was decoded from.
    const std::wstring a = dir_ / L"a.bmp", b = dir_ / L"b.bmp", swap = dir_ / L"swap";
    WriteBytes(a, BmpFile({{kRed, kRed}}));
    WriteBytes(b, BmpFile({{kBlue, kBlue}}));
    const auto sameTime = [&] {
        const FILETIME t{0x12345678, 0x01D00000};
        for (const auto& path : {a, b}) {
            HANDLE f =
                CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
            CloseHandle(f);
        }
    };
    const auto swapNames = [&] {
        ASSERT_TRUE(MoveFileW(a.c_str(), swap.c_str()));
        ASSERT_TRUE(MoveFileW(b.c_str(), a.c_str()));
        ASSERT_TRUE(MoveFileW(swap.c_str(), b.c_str()));
    };
    const auto readAhead = [&](const std::wstring& path) {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        loader_.ReadAhead(path, [done] { SetEvent(done); });
        EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
        CloseHandle(done);
    };
    sameTime();
    const auto red = Load(a);
    EXPECT_EQ(red->File(), lc::win32::IdentifyFile(a));
    readAhead(b);
    swapNames();
    // The one read ahead for b was decoded from the file now named a.
    const auto nowB = Load(b);
    EXPECT_TRUE(Near(*nowB, 0, 0, kRed, 0));
    EXPECT_EQ(nowB->File(), lc::win32::IdentifyFile(b));
    EXPECT_EQ(nowB->File().index, red->File().index);
    // The one just left, a, is now the blue file.
    const auto nowA = Load(a);
    EXPECT_TRUE(Near(*nowA, 0, 0, kBlue, 0));
    EXPECT_EQ(nowA->File(), lc::win32::IdentifyFile(a));
    EXPECT_NE(nowA->File().index, red->File().index);
}

TEST_F(PictureTest, ReadAheadIsUsedOnlyWhileTheFileIsUnchanged) {
    const std::wstring a = dir_ / L"a.bmp", b = dir_ / L"b.bmp";
    WriteBytes(a, BmpFile(kBmpRows));
    WriteBytes(b, BmpFile({{kBlue, kBlue}}));
    (void)Load(a);
    loader_.ReadAhead(b);
    loader_.ReadAhead(b);  // asked again while it runs: still one decode
    EXPECT_EQ(loader_.decodes(), 2);
    const auto read = Load(b);  // served by the read-ahead
    EXPECT_EQ(loader_.decodes(), 2);
    EXPECT_TRUE(Near(*read, 0, 0, kBlue, 0));
    EXPECT_EQ(Load(b), read);

    // Changed on disk after it was read ahead: read again, and the new pixels are shown.
    const auto readAhead = [&](const std::wstring& path) {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        loader_.ReadAhead(path, [done] { SetEvent(done); });
        EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
        CloseHandle(done);
    };
    const std::wstring c = dir_ / L"c.bmp";
    WriteBytes(c, BmpFile(kBmpRows));
    readAhead(c);
    WriteBytes(c, BmpFile({{kGreen, kGreen, kGreen, kGreen, kGreen}}));
    const auto fresh = Load(c);
    EXPECT_EQ(loader_.decodes(), 4);
    EXPECT_EQ(fresh->PixelWidth(), 5);
    EXPECT_TRUE(Near(*fresh, 0, 0, kGreen, 0));

    // A read-ahead of something that is no picture fails only when that picture is loaded.
    WriteBytes(b, Bytes{'n', 'o', 'p', 'e'});
    EXPECT_NO_FATAL_FAILURE(readAhead(b));
    EXPECT_THROW((void)Load(b), Error);
    EXPECT_NO_THROW(loader_.ReadAhead(dir_ / L"missing.bmp"));
}

// The pixels of two pictures, row by row, without the row padding.
::testing::AssertionResult SamePixels(const Win32Picture& a, const Win32Picture& b) {
    if (a.PixelWidth() != b.PixelWidth() || a.PixelHeight() != b.PixelHeight())
        return ::testing::AssertionFailure()
               << a.PixelWidth() << "x" << a.PixelHeight() << " vs " << b.PixelWidth() << "x" << b.PixelHeight();
    for (int y = 0; y < a.PixelHeight(); ++y)
        for (int x = 0; x < a.PixelWidth(); ++x) {
            const Rgb p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b)
                return ::testing::AssertionFailure() << "pixels differ at (" << x << "," << y << ")";
        }
    return ::testing::AssertionSuccess();
}

TEST_F(PictureTest, SavedBitmapReadsBackPixelForPixel) {
    struct Case {
        const wchar_t* name;
        void (*write)(const std::wstring&);
    };
    const Case cases[] = {
        {L"p.jpg", [](const std::wstring& p) { WritePicture(p); }},
        {L"p.gif", [](const std::wstring& p) { WriteBytes(p, GifFile()); }},
        {L"p.ico", [](const std::wstring& p) { WriteBytes(p, IcoFile()); }},
        {L"p.emf", WriteEmf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "file " << lc::win32::Utf8(c.name));
        c.write(dir_ / c.name);
        const auto pic = Load(dir_ / c.name);
        const std::wstring out = dir_ / (std::wstring(c.name) + L".bmp");
        SaveBitmapFile(pic->pixels(), out);

        const Bytes file = ReadBytes(out);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Get32(file, 2), file.size());
        EXPECT_EQ(static_cast<int>(Get32(file, 18)), pic->PixelWidth());
        EXPECT_EQ(static_cast<int>(Get32(file, 22)), pic->PixelHeight());  // bottom-up
        EXPECT_EQ(Get16(file, 28), 24u);
        EXPECT_EQ(Get32(file, 30), static_cast<std::uint32_t>(BI_RGB));

        const auto back = lc::win32::Decode(out, {});
        EXPECT_TRUE(SamePixels(*pic, *back));
    }
    // Only the pictures and the saved bitmaps are left in the folder.
    EXPECT_EQ(dir_.Names().size(), 8u);
}

TEST_F(PictureTest, SavingReplacesAnExistingFile) {
    const std::wstring out = dir_ / L"out.bmp";
    WriteBytes(out, Bytes(5000, 'x'));
    WriteBytes(dir_ / L"in.bmp", BmpFile(kBmpRows));
    SaveBitmapFile(Load(dir_ / L"in.bmp")->pixels(), out);
    const Bytes file = ReadBytes(out);
    ASSERT_EQ(file.size(), 54u + 12 * 2);
    EXPECT_EQ(file[0], 'B');
    EXPECT_TRUE(SamePixels(*lc::win32::Decode(out, {}), *Load(dir_ / L"in.bmp")));
    EXPECT_EQ(dir_.Names().size(), 2u);
}

TEST_F(PictureTest, FailedSaveLeavesTheOldFileAndNoStrayFiles) {
    WriteBytes(dir_ / L"in.bmp", BmpFile(kBmpRows));
    const auto pic = Load(dir_ / L"in.bmp");

    // A folder that is not there: nothing can be written at all.
    EXPECT_THROW(SaveBitmapFile(pic->pixels(), dir_ / L"nowhere\\out.bmp"), Error);
    EXPECT_EQ(dir_.Names(), std::vector<std::wstring>{L"in.bmp"});

    // A read-only file in the way: the move over it fails.
    const Bytes old(300, 'o');
    const std::wstring locked = dir_ / L"locked.bmp";
    WriteBytes(locked, old);
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(SaveBitmapFile(pic->pixels(), locked), Error);
    EXPECT_EQ(ReadBytes(locked), old);

    // A file another program holds open, without leave to delete it.
    const std::wstring busy = dir_ / L"busy.bmp";
    WriteBytes(busy, old);
    HANDLE held = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(SaveBitmapFile(pic->pixels(), busy), Error);
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(busy), old);

    // A folder of the target's name.
    const std::wstring folder = dir_ / L"taken.bmp";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_THROW(SaveBitmapFile(pic->pixels(), folder), Error);
    EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    auto names = dir_.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"busy.bmp", L"in.bmp", L"locked.bmp", L"taken.bmp"}));
}

}  // namespace

namespace {

// Not a test: times the first and the repeated open of one picture (the open by path, then the
// same picture once more through the file list). Run by hand with
//   LC_BENCH_PICTURE=Z:\path\big.jpg wine lc_win_tests.exe --gtest_also_run_disabled_tests
//       --gtest_filter=*RepeatOpen*
TEST(PictureTiming, DISABLED_RepeatOpen) {
    wchar_t path[4096];
    if (!GetEnvironmentVariableW(L"LC_BENCH_PICTURE", path, 4096)) GTEST_SKIP() << "LC_BENCH_PICTURE is not set";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    PictureLoader loader{{1280, 1024}};
    LARGE_INTEGER f, a, b, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    const auto first = loader.Load(path);
    QueryPerformanceCounter(&b);
    const auto second = loader.Load(path);
    QueryPerformanceCounter(&c);
    EXPECT_EQ(first, second);
    EXPECT_EQ(loader.decodes(), 1);
    const double ms = 1000.0 / static_cast<double>(f.QuadPart);
    std::printf("picture %dx%d: first open %.1f ms, second open %.3f ms, decodes %d\n", first->PixelWidth(),
                first->PixelHeight(), static_cast<double>(b.QuadPart - a.QuadPart) * ms,
                static_cast<double>(c.QuadPart - b.QuadPart) * ms, loader.decodes());
}

// ---- the view's scaled copy ---------------------------------------------------------------------

// The part seen is scaled in two bands of rows on two threads, or ahead on a thread of its own:
// what the view draws is, pixel for pixel, what one pass of the scaler makes of the whole part,
// for every quality and turn.
TEST(ScaledCopyTest, TwoBandsOrACopyPreparedAheadDrawWhatOnePassMakes) {
    using lc::platform::PixelRect;
    using lc::platform::PixelSize;
    using lc::win32::Pixels;
    using lc::win32::ScaledCopy;
    Pixels held = Pixels::Create(701, 503, false);
    std::uint32_t seed = 12345;
    for (int y = 0; y < held.height(); ++y)
        for (int x = 0; x < held.stride(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            held.bits()[static_cast<std::size_t>(y) * held.stride() + x] = static_cast<std::uint8_t>(seed >> 24);
        }
    const PixelSize client{1000, 800};
    struct Case {
        double scale;
        int quarters;
        ScaledCopy::Quality quality;
    } cases[] = {{0.9, 0, ScaledCopy::Quality::Average}, {1.7, 0, ScaledCopy::Quality::Smooth},
                 {1.7, 1, ScaledCopy::Quality::Smooth},  {5.0, 0, ScaledCopy::Quality::Crisp},
                 {5.0, 3, ScaledCopy::Quality::Crisp},   {0.95, 2, ScaledCopy::Quality::Average}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", quarters " << c.quarters);
        lc::platform::ViewModel model;
        model.SetTurn(c.quarters);
        model.Layout(client, {0, 0, client.width, client.height}, {held.width(), held.height()}, false);
        model.ZoomTo(c.scale, {client.width / 2, client.height / 2});
        const PixelSize shown = model.Shown();
        const PixelRect part = model.Visible();
        ASSERT_GE(static_cast<long long>(part.width) * part.height, 256 * 1024) << "large enough for two bands";

        // One pass, as the copy was made before it had bands.
        const PixelSize upright = lc::platform::TurnedSize(shown, c.quarters);
        const PixelRect from = lc::platform::UpturnedRect(part, upright, c.quarters);
        Pixels once = Pixels::Create(from.width, from.height, false);
        const lc::platform::PartOf at{from.left, from.top, from.width, from.height};
        if (c.quality == ScaledCopy::Quality::Average)
            lc::platform::ResampleBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                            upright.height, at, once.bits(), once.stride());
        else
            lc::platform::EnlargeBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                           upright.height, at, once.bits(), once.stride(),
                                           c.quality == ScaledCopy::Quality::Smooth);
        Pixels want = Pixels::Create(part.width, part.height, false);
        lc::platform::TurnBgr24(once.bits(), once.width(), once.height(), once.stride(), c.quarters, want.bits(),
                                want.stride());

        // What the view draws, on a bitmap the size of its client area: scaled as it paints, or
        // taken from a copy prepared ahead for the same view (full screen's, made during the
        // resize), or despite one prepared for another view, which must be let go.
        lc::platform::ViewModel other = model;
        other.ZoomTo(c.scale * 0.8, {client.width / 2, client.height / 2});
        enum class Ahead { None, Same, Other };
        for (const Ahead ahead : {Ahead::None, Ahead::Same, Ahead::Other}) {
            SCOPED_TRACE(::testing::Message() << "prepared ahead: " << static_cast<int>(ahead));
            Pixels screen = Pixels::Create(client.width, client.height, false);
            HDC dc = CreateCompatibleDC(nullptr);
            HDC mem = CreateCompatibleDC(nullptr);
            ASSERT_TRUE(dc && mem);
            const HGDIOBJ old = SelectObject(dc, screen.bitmap());
            ScaledCopy copy;
            if (ahead != Ahead::None) copy.Prepare(held, nullptr, ahead == Ahead::Same ? model : other, c.quality);
            EXPECT_TRUE(copy.Draw(dc, mem, held, model, c.quality));
            GdiFlush();
            SelectObject(dc, old);
            DeleteDC(mem);
            DeleteDC(dc);

            const lc::platform::PixelPoint off = model.Offset();
            const int dx = part.left - off.x, dy = part.top - off.y;
            int differ = 0;
            for (int y = 0; y < part.height && dy + y < client.height; ++y) {
                if (dy + y < 0) continue;
                const std::uint8_t* got = screen.bits() + static_cast<std::size_t>(dy + y) * screen.stride();
                const std::uint8_t* row = want.bits() + static_cast<std::size_t>(y) * want.stride();
                for (int x = 0; x < part.width && dx + x < client.width; ++x) {
                    if (dx + x < 0) continue;
                    if (std::memcmp(got + (dx + x) * 3, row + x * 3, 3) != 0 && ++differ <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " of the part seen differs";
                }
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

}  // namespace
