/*
 * Turns picture files into 24-bit top-down DIB pictures on a white background, keeps the latest
 * one, and writes pictures back as bitmap files. PictureLoader::Decode looks at the file's first
 * bytes: enhanced and placeable Windows metafiles are played through GDI at screen DPI by Render,
 * and every other file is handed to WIC. Load keeps one decoded picture, keyed by full lowercased
 * path, size and write time. It can also take over a picture that ReadAhead is decoding on a
 * worker thread with its own COM initialisation. SaveBitmapFile writes to a temporary file in the
 * target folder and then moves it over the destination.
 */
#include "platform/win32/Win32Picture.h"

#include <wincodec.h>

#include <algorithm>
#include <vector>

namespace lc::win32 {

namespace {

// Converts metafile sizes to pixels; falls back to 96 when there is no screen DC or the reported
// value is not positive.
int ScreenDpi() {
    ScreenDc dc;
    const int dpi = dc.get() ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 96;
    return dpi > 0 ? dpi : 96;
}

// Returns at most count bytes, so a short file gives a shorter vector and an empty file an empty
// one, which Decode reports; the share flags let the file be read while others hold it open.
std::vector<std::uint8_t> ReadHead(const std::wstring& path, DWORD count) {
    File f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) Fail("cannot open the picture file");
    std::vector<std::uint8_t> head(count);
    DWORD got = 0;
    if (!ReadFile(f.get(), head.data(), count, &got, nullptr)) Fail("cannot read the picture file");
    head.resize(got);
    return head;
}

std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
    File f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) Fail("cannot open the picture file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size)) Fail("cannot read the picture file");
    // The size is checked before allocating, and since it stays under 256 MiB the cast to DWORD in
    // ReadFile cannot truncate.
    if (size.QuadPart > 256LL * 1024 * 1024) throw platform::Error("the metafile is too large");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // A zero-length file skips ReadFile and returns an empty vector; a short read counts as a
    // failure.
    if (!data.empty() &&
        (!ReadFile(f.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr) || got != data.size()))
        Fail("cannot read the picture file");
    return data;
}

// Little-endian read; the caller must ensure at + 3 is in range. Bytes 01 02 03 04 give
// 0x04030201; the cast on the top byte keeps the shift out of signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
// The two bytes are taken as signed, so FF FF gives -1.
std::int16_t I16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::int16_t>(d[at] | (d[at + 1] << 8));
}

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableHeader = 22;

// Needs 44 bytes: the record type at offset 0 and the signature at offset 40.
bool IsEmf(const std::vector<std::uint8_t>& head) {
    return head.size() >= 44 && U32(head, 0) == EMR_HEADER && U32(head, 40) == ENHMETA_SIGNATURE;
}
// The 22-byte placeable header is stripped before the rest is passed to GDI.
bool IsPlaceableWmf(const std::vector<std::uint8_t>& head) {
    return head.size() >= kPlaceableHeader && U32(head, 0) == kPlaceableKey;
}

// Plays a metafile onto a white picture of its natural size.
std::shared_ptr<const Win32Picture> Render(HENHMETAFILE emf, int width, int height) {
    // Each side is capped at 20000 pixels before any bitmap is allocated.
    if (width <= 0 || height <= 0 || width > 20000 || height > 20000)
        throw platform::Error("the metafile has no usable size");
    // Create fills the picture with white, so whatever the metafile does not draw stays white.
    auto pic = Win32Picture::Create(width, height);
    MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) Fail("cannot draw the metafile");
    Selected keep(dc.get(), pic->bitmap());
    const RECT r{0, 0, width, height};
    SetStretchBltMode(dc.get(), HALFTONE);
    if (!PlayEnhMetaFile(dc.get(), emf, &r)) Fail("cannot draw the metafile");
    // Makes sure batched GDI drawing has reached the DIB bits before callers read them through
    // bits().
    GdiFlush();
    return pic;
}

std::shared_ptr<const Win32Picture> DecodeEmf(const std::wstring& path) {
    EnhMetaFile emf(GetEnhMetaFileW(path.c_str()));
    if (!emf) Fail("not a readable enhanced metafile");
    ENHMETAHEADER h{};
    if (!GetEnhMetaFileHeader(emf.get(), sizeof h, &h)) Fail("not a readable enhanced metafile");
    // The frame is in hundredths of a millimetre and includes both edges.
    const int dpi = ScreenDpi();
    // A frame 2540 wide (one inch) at 96 dpi gives 96 pixels; 5000 gives 188.98, rounded by the +
    // 0.5 to 189.
    const double wmm = h.rclFrame.right - h.rclFrame.left, hmm = h.rclFrame.bottom - h.rclFrame.top;
    return Render(emf.get(), static_cast<int>(wmm * dpi / 2540.0 + 0.5), static_cast<int>(hmm * dpi / 2540.0 + 0.5));
}

std::shared_ptr<const Win32Picture> DecodePlaceableWmf(const std::wstring& path) {
    const auto data = ReadAll(path);
    // The header must be followed by more than the 18-byte standard metafile header.
    if (data.size() <= kPlaceableHeader + 18) throw platform::Error("the metafile is truncated");
    // The bounding box is signed at offsets 6 to 12; units per inch at 14 is read unsigned. With
    // left 0, right 1440, inch 1440 and 96 dpi, w is 96.
    const int left = I16(data, 6), top = I16(data, 8), right = I16(data, 10), bottom = I16(data, 12);
    const int inch = static_cast<std::uint16_t>(I16(data, 14));
    if (inch == 0 || right == left || bottom == top) throw platform::Error("the metafile has no size");
    const int dpi = ScreenDpi();
    const int w = static_cast<int>(std::abs(right - left) * static_cast<double>(dpi) / inch + 0.5);
    const int h = static_cast<int>(std::abs(bottom - top) * static_cast<double>(dpi) / inch + 0.5);
    // Gives the extent in hundredths of a millimetre for MM_ANISOTROPIC: 1440 units at 1440 per
    // inch give 2540.
    METAFILEPICT mfp{MM_ANISOTROPIC, std::abs(right - left) * 2540 / inch, std::abs(bottom - top) * 2540 / inch,
                     nullptr};
    EnhMetaFile emf(SetWinMetaFileBits(static_cast<UINT>(data.size() - kPlaceableHeader),
                                       data.data() + kPlaceableHeader, nullptr, &mfp));
    if (!emf) Fail("not a readable metafile");
    return Render(emf.get(), w, h);
}

// The frame a viewer shows: for an icon the largest image, otherwise the first.
UINT PickFrame(IWICBitmapDecoder* dec) {
    // Unreadable icon frames are skipped; the strict > keeps the first of equal-sized frames, and
    // frame 0 is returned if none can be read or the container is not an icon.
    UINT count = 0;
    Check(dec->GetFrameCount(&count), "the picture has no image");
    if (count == 0) throw platform::Error("the picture has no image");
    GUID container{};
    if (FAILED(dec->GetContainerFormat(&container)) || container != GUID_ContainerFormatIco) return 0;
    UINT best = 0;
    unsigned long long bestArea = 0;
    for (UINT i = 0; i < count; ++i) {
        Com<IWICBitmapFrameDecode> f;
        UINT w = 0, h = 0;
        if (FAILED(dec->GetFrame(i, f.put())) || FAILED(f->GetSize(&w, &h))) continue;
        // Multiplying as 64-bit keeps large frame sizes from overflowing.
        if (1ULL * w * h > bestArea) bestArea = 1ULL * w * h, best = i;
    }
    return best;
}

std::shared_ptr<const Win32Picture> DecodeWic(const std::wstring& path) {
    Com<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.put())),
          "no picture decoder");
    Com<IWICBitmapDecoder> dec;
    Check(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                             dec.put()),
          "not a picture this program reads");
    Com<IWICBitmapFrameDecode> frame;
    Check(dec->GetFrame(PickFrame(dec.get()), frame.put()), "cannot read the picture");
    UINT w = 0, h = 0;
    Check(frame->GetSize(&w, &h), "cannot read the picture");
    // Create also rejects pictures whose padded rows exceed 2 GiB.
    if (w == 0 || h == 0 || w > 65535 || h > 65535) throw platform::Error("the picture has no usable size");
    WICPixelFormatGUID format{};
    Check(frame->GetPixelFormat(&format), "cannot read the picture");

    auto pic = Win32Picture::Create(static_cast<int>(w), static_cast<int>(h));
    const auto stride = static_cast<UINT>(pic->stride());
    // This format matches the DIB's byte layout, so it is copied straight in using the DIB's
    // 4-byte-padded stride.
    if (format == GUID_WICPixelFormat24bppBGR) {
        Check(frame->CopyPixels(nullptr, stride, stride * h, pic->bits()), "cannot decode the picture");
        return pic;
    }
    // Everything else goes through 32-bit BGRA and is laid on white, a band of rows at a time.
    Com<IWICFormatConverter> conv;
    Check(factory->CreateFormatConverter(conv.put()), "no picture converter");
    Check(conv->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                           WICBitmapPaletteTypeCustom),
          "cannot convert the picture");
    // Bands hold about 4 MiB of BGRA and at least one row: w = 1000 gives 1048 rows, cut to h when
    // the picture is shorter.
    const UINT band = std::max<UINT>(1, std::min<UINT>(h, (4u << 20) / (w * 4)));
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * 4 * band);
    for (UINT y = 0; y < h; y += band) {
        // The last band may be shorter than the others.
        const UINT n = std::min(band, h - y);
        const WICRect rc{0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(n)};
        Check(conv->CopyPixels(&rc, w * 4, w * 4 * n, rows.data()), "cannot decode the picture");
        for (UINT r = 0; r < n; ++r) {
            const std::uint8_t* in = rows.data() + static_cast<std::size_t>(r) * w * 4;
            std::uint8_t* out = pic->bits() + static_cast<std::size_t>(y + r) * stride;
            for (UINT x = 0; x < w; ++x, in += 4, out += 3) {
                // Blends each channel onto white with rounding: a = 0 gives 255, a = 255 keeps the
                // colour, and colour 0 at a = 128 gives 32512 / 255 = 127.
                const unsigned a = in[3], white = 255 * (255 - a);
                out[0] = static_cast<std::uint8_t>((in[0] * a + white + 127) / 255);
                out[1] = static_cast<std::uint8_t>((in[1] * a + white + 127) / 255);
                out[2] = static_cast<std::uint8_t>((in[2] * a + white + 127) / 255);
            }
        }
    }
    return pic;
}

}  // namespace

std::shared_ptr<Win32Picture> Win32Picture::Create(int width, int height) {
    if (width <= 0 || height <= 0) throw platform::Error("the picture has no size");
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const long long stride = (static_cast<long long>(width) * 3 + 3) & ~3LL;
    // Keeps stride, its product with height and the int stride_ within 32-bit range.
    if (stride * height > 0x7FFFFFFFLL) throw platform::Error("the picture is too large");
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes row 0 first in memory; SaveBitmapFile reverses this on output.
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    Bitmap bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bmp || !bits) throw platform::Error("not enough memory for the picture");
    auto pic = std::make_shared<Win32Picture>(Token{});
    pic->width_ = width;
    pic->height_ = height;
    pic->stride_ = static_cast<int>(stride);
    pic->bits_ = static_cast<std::uint8_t*>(bits);
    pic->bitmap_ = std::move(bmp);
    // Starts white so metafile rendering has a white background; the WIC paths overwrite every
    // pixel.
    std::fill_n(pic->bits_, stride * height, std::uint8_t{255});
    return pic;
}

std::shared_ptr<const Win32Picture> PictureLoader::Decode(const std::wstring& path) {
    // 64 bytes covers both header checks, which need 44 and 22 bytes.
    const auto head = ReadHead(path, 64);
    if (head.empty()) throw platform::Error("the file is empty");
    if (IsEmf(head)) return DecodeEmf(path);
    if (IsPlaceableWmf(head)) return DecodePlaceableWmf(path);
    // Anything not recognised goes to WIC, which decides whether it can read it.
    return DecodeWic(path);
}

// A rewritten file at the same path gets a new size or write time and so a new key. The given path
// is used as it stands when GetFullPathNameW fails or needs 4096 characters or more.
PictureLoader::Key PictureLoader::KeyOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa)) Fail("cannot find the picture file");
    if (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw platform::Error("a folder is not a picture");
    wchar_t full[4096];
    const DWORD n = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
    Key key{n > 0 && n < 4096 ? std::wstring(full, n) : path,
            (static_cast<std::uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow,
            (static_cast<std::uint64_t>(fa.ftLastWriteTime.dwHighDateTime) << 32) | fa.ftLastWriteTime.dwLowDateTime};
    // Lowercasing makes paths that differ only in case compare equal.
    CharLowerBuffW(key.path.data(), static_cast<DWORD>(key.path.size()));
    return key;
}

PictureLoader::~PictureLoader() = default;  // waits for a read-ahead still running

std::shared_ptr<const Win32Picture> PictureLoader::Load(const std::wstring& path) {
    Key key = KeyOf(path);
    // A hit hands back the same shared picture without decoding.
    if (cached_ && key == cachedKey_) return cached_;
    cached_.reset();  // let the old picture go before the new one is decoded
    std::shared_ptr<const Win32Picture> pic;
    // The read-ahead is moved out and emptied before get(), which waits for the worker thread;
    // decodes_ is not counted again because ReadAhead already counted it.
    if (ahead_ && ahead_->key == key) {
        auto ahead = std::move(*ahead_);
        ahead_.reset();
        pic = ahead.picture.get();  // rethrows what the read-ahead met
    } else {
        ahead_.reset();  // not the one wanted: it would only be a third picture in memory
        pic = Decode(path);
        // decodes_ counts decodes started, whether here or in ReadAhead.
        ++decodes_;
    }
    // If Decode or get() throws, nothing is cached and no read-ahead is left.
    cached_ = pic;
    cachedKey_ = std::move(key);
    return pic;
}

void PictureLoader::ReadAhead(const std::wstring& path) {
    Key key;
    try {
        key = KeyOf(path);
    } catch (const platform::Error&) {
        return;  // nothing there to read ahead; the load itself will say so
    }
    // Nothing is started for the picture already cached or already being read ahead.
    if ((cached_ && key == cachedKey_) || (ahead_ && ahead_->key == key)) return;
    // Destroying a future made by std::async waits for its task, so a new read-ahead first waits
    // for the old one.
    ahead_.reset();
    ++decodes_;
    // The path is captured by value because the worker thread outlives the caller's reference.
    ahead_ = Ahead{std::move(key), std::async(std::launch::async, [path] {
                       // WIC needs COM on this thread; Uninit calls CoUninitialize only when
                       // initialisation succeeded, including S_FALSE.
                       const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                       struct Uninit {
                           bool on;
                           ~Uninit() {
                               if (on) CoUninitialize();
                           }
                       } uninit{SUCCEEDED(com)};
                       return Decode(path);
                   })};
}

// The temporary file sits in the destination's folder so the final move is within one folder;
// Cleanup deletes it on any throw until done is set.
void SaveBitmapFile(const Win32Picture& pic, const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    // A path with no backslash writes in the current folder.
    const std::wstring dir = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
    wchar_t temp[MAX_PATH + 16];
    // With 0 as the unique number, GetTempFileNameW creates an empty file with a new name.
    if (!GetTempFileNameW(dir.c_str(), L"lcw", 0, temp)) Fail("cannot write in the folder");
    bool done = false;
    struct Cleanup {
        const wchar_t* path;
        bool& done;
        ~Cleanup() {
            if (!done) DeleteFileW(path);
        }
    } cleanup{temp, done};

    {
        File f(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) Fail("cannot write in the folder");
        const int w = pic.PixelWidth(), h = pic.PixelHeight(), stride = pic.stride();
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        ih.biSize = sizeof ih;
        ih.biWidth = w;
        // The rows are padded like the DIB's, so each one is written as it is, from the last down
        // to the first.
        ih.biHeight = h;  // bottom-up, as every reader expects
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        ih.biCompression = BI_RGB;
        ih.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(h);
        // 3780 pixels per metre is about 96 dots per inch.
        ih.biXPelsPerMeter = ih.biYPelsPerMeter = 3780;
        fh.bfType = 0x4D42;
        // 14 + 40 bytes, so the pixels begin at offset 54.
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = fh.bfOffBits + ih.biSizeImage;
        DWORD put = 0;
        if (!WriteFile(f.get(), &fh, sizeof fh, &put, nullptr) || put != sizeof fh ||
            !WriteFile(f.get(), &ih, sizeof ih, &put, nullptr) || put != sizeof ih)
            Fail("cannot write the bitmap file");
        for (int y = h - 1; y >= 0; --y) {
            if (!WriteFile(f.get(), pic.bits() + static_cast<std::size_t>(y) * stride, static_cast<DWORD>(stride), &put,
                           nullptr) ||
                put != static_cast<DWORD>(stride))
                Fail("cannot write the bitmap file");
        }
        // Flushing before the move makes sure the data is written before it replaces the old file.
        if (!FlushFileBuffers(f.get())) Fail("cannot write the bitmap file");
    }
    // Windows will not replace a read-only file; Wine would, so ask first.
    const DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        Fail("cannot replace the bitmap file");
    }
    // The destination is replaced only after the temporary file is complete, so a failed write
    // leaves the old file untouched.
    if (!MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace the bitmap file");
    // Set only after the move succeeds, so Cleanup does not try to delete the temporary file.
    done = true;
}

}  // namespace lc::win32
