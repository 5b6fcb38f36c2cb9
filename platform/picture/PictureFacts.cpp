#include "platform/picture/PictureFacts.h"

#include "platform/picture/GifCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/ByteOrder.h"
#include "platform/picture/HeifBoxes.h"
#include "platform/picture/JxlHeader.h"
#include "platform/picture/Orientation.h"

namespace lc::platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// A reader over ReadAt that keeps one window of the file. Walking forward (a GIF's thousands of
// sub-block lengths) reads large windows; jumping elsewhere (an icon's images) reads a small one,
// so a directory of many entries cannot make us read its whole file over and over.
class Reader {
public:
    Reader(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

    [[nodiscard]] std::uint64_t Size() const { return size_; }

    [[nodiscard]] bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    // Up to `count` bytes at `offset`, fewer where the file ends. Valid until the next call.
    [[nodiscard]] Bytes Peek(std::uint64_t offset, std::size_t count) {
        if (offset >= start_ && offset - start_ <= buffer_.size()) {
            const auto at = static_cast<std::size_t>(offset - start_);
            const std::size_t left = buffer_.size() - at;
            // A window that already reaches the end of the file has all there is: reading it again
            // for each of an icon's thousand images pointing there would cost a read each.
            if (count <= left || start_ + buffer_.size() == size_) {
                return Bytes(buffer_).subspan(at, std::min(count, left));
            }
        }
        if (offset >= size_) return {};
        const bool forward = !buffer_.empty() && offset >= start_ && offset - start_ <= buffer_.size() + kStreamWindow;
        const std::uint64_t want = std::max<std::uint64_t>(count, forward ? kStreamWindow : kSeekWindow);
        const auto n = static_cast<std::size_t>(std::min(want, size_ - offset));
        buffer_.resize(n);
        start_ = offset;
        const std::size_t got = std::min(read_(offset, buffer_.data(), n), n);
        buffer_.resize(got);
        // A file shorter than it was said to be ends where the reading did.
        if (got < n) size_ = offset + got;
        return Bytes(buffer_).first(std::min(count, got));
    }

    // Exactly `count` bytes at `offset`, or a failure naming what was cut short.
    [[nodiscard]] Bytes Need(std::uint64_t offset, std::size_t count, const char* what) {
        const Bytes bytes = Peek(offset, count);
        if (bytes.size() < count) throw Error(std::string(what) + " is cut short");
        return bytes;
    }

private:
    static constexpr std::size_t kStreamWindow = 64 * 1024;
    static constexpr std::size_t kSeekWindow = 1024;

    const ReadAt& read_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
};

[[nodiscard]] std::int32_t LeI32(Bytes b, std::size_t at) {
    return static_cast<std::int32_t>(Le32(b, at));
}
[[nodiscard]] std::int16_t LeI16(Bytes b, std::size_t at) {
    return static_cast<std::int16_t>(Le16(b, at));
}

[[nodiscard]] bool StartsWith(Bytes b, Bytes magic) {
    return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
}

template <std::size_t N>
using Magic = std::array<std::uint8_t, N>;
constexpr Magic<3> kJpeg = {0xFF, 0xD8, 0xFF};
constexpr Magic<2> kBmp = {'B', 'M'};
constexpr Magic<6> kGif87 = {'G', 'I', 'F', '8', '7', 'a'}, kGif89 = {'G', 'I', 'F', '8', '9', 'a'};
constexpr Magic<4> kIcon = {0, 0, 1, 0}, kCursor = {0, 0, 2, 0};
constexpr Magic<8> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr Magic<4> kPngHeaderChunk = {'I', 'H', 'D', 'R'};
constexpr Magic<4> kTiffLittle = {'I', 'I', '*', 0}, kTiffBig = {'M', 'M', 0, '*'};
constexpr Magic<4> kPlaceableWmf = {0xD7, 0xCD, 0xC6, 0x9A};
constexpr std::uint32_t kEmfHeaderRecord = 1, kEmfSignature = 0x464D4520;
constexpr Magic<4> kRiff = {'R', 'I', 'F', 'F'}, kWebp = {'W', 'E', 'B', 'P'};
constexpr Magic<4> kOrfIiro = {'I', 'I', 'R', 'O'}, kOrfIirs = {'I', 'I', 'R', 'S'}, kOrfMmor = {'M', 'M', 'O', 'R'};
constexpr Magic<4> kRw2 = {'I', 'I', 'U', 0};
constexpr Magic<15> kRaf = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W'};
constexpr Magic<12> kCr3 = {0, 0, 0, 0, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '};

// Canon's CR3 is an ISO box file, like HEIF, whose major brand is `crx `.
[[nodiscard]] bool IsCr3Start(Bytes b) {
    return b.size() >= 12 && std::equal(kCr3.begin() + 4, kCr3.end(), b.begin() + 4) && Be32(b, 0) >= 16;
}

// Sizes the decoders hold can exceed 64 bits for absurd headers; those stay at the maximum,
// which every budget refuses.
[[nodiscard]] std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kMax64 / a ? kMax64 : a * b;
}
[[nodiscard]] std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    return b > kMax64 - a ? kMax64 : a + b;
}

struct Size {
    std::uint32_t width = 0, height = 0;
};

[[nodiscard]] Size PngSize(Reader& r, std::uint64_t at) {
    const Bytes b = r.Need(at, 8 + 8 + 13, "the PNG header");
    if (!StartsWith(b, kPng) || Be32(b, 8) != 13 || !StartsWith(b.subspan(12), kPngHeaderChunk)) {
        throw Error("the PNG file does not start with its header chunk");
    }
    const Size s{Be32(b, 16), Be32(b, 20)};
    if (s.width == 0 || s.height == 0 || s.width > kMaxInt32 || s.height > kMaxInt32) {
        throw Error("the PNG header declares an impossible size");
    }
    return s;
}

PictureFacts Bmp(Reader& r) {
    const std::uint32_t headerSize = Le32(r.Need(14, 4, "the bitmap header"), 0);
    PictureFacts f{PictureKind::Bmp};
    if (headerSize == 12) {
        const Bytes b = r.Need(14, 12, "the bitmap header");
        f.width = Le16(b, 4);
        f.height = Le16(b, 6);
        if (f.width == 0 || f.height == 0) throw Error("the bitmap header declares an empty picture");
    } else if (headerSize >= 40) {
        const Bytes b = r.Need(14, 40, "the bitmap header");
        const std::int32_t width = LeI32(b, 4);
        const std::int64_t height = LeI32(b, 8);  // negative for rows stored top-down
        if (width <= 0 || height == 0) throw Error("the bitmap header declares an empty picture");
        f.width = static_cast<std::uint32_t>(width);
        f.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    } else {
        throw Error("the bitmap header has an unknown size");
    }
    f.decoderBytes = Mul(Mul(f.width, f.height), 4);
    return f;
}

[[nodiscard]] std::uint64_t ColourTableBytes(std::uint8_t flags) {
    return flags & 0x80 ? 3ull << ((flags & 7) + 1) : 0;
}

// Moves `at` past a run of sub-blocks and its terminator; false when the file ends first.
[[nodiscard]] bool SkipSubBlocks(Reader& r, std::uint64_t& at) {
    for (;;) {
        const Bytes n = r.Peek(at, 1);
        if (n.empty()) return false;
        at = Add(at, 1);
        if (n[0] == 0) return true;
        at = Add(at, n[0]);
    }
}

PictureFacts Gif(Reader& r) {
    const Bytes screen = r.Need(6, 7, "the GIF screen descriptor");
    const std::uint16_t screenWidth = Le16(screen, 0), screenHeight = Le16(screen, 2);
    std::uint64_t at = Add(13, ColourTableBytes(screen[4]));
    PictureFacts f{PictureKind::Gif};
    std::uint64_t frames = 0, widest = 0;
    bool putsBack = false;  // some frame is disposed of by putting back what it covered
    // The frames are composed on the logical screen, which is what is shown. The walk stops
    // quietly wherever the file ends or stops making sense, as the decoder does.
    for (bool going = true; going;) {
        const Bytes block = r.Peek(at, 1);
        if (block.empty()) break;
        at = Add(at, 1);
        switch (block[0]) {
            case 0x2C: {
                const Bytes d = r.Peek(at, 9);
                if (d.size() < 9) {
                    going = false;
                    break;
                }
                const GifRect rect{Le16(d, 0), Le16(d, 2), Le16(d, 4), Le16(d, 6)};
                const std::uint8_t flags = d[8];
                if (frames++ == 0) {
                    const PixelSize canvas = GifCanvasSize(screenWidth, screenHeight, rect);
                    if (canvas.width <= 0 || canvas.height <= 0) throw Error("the GIF screen is empty");
                    f.width = static_cast<std::uint32_t>(canvas.width);
                    f.height = static_cast<std::uint32_t>(canvas.height);
                }
                widest = std::max<std::uint64_t>(widest, rect.width);
                at = Add(Add(at, 9 + 1), ColourTableBytes(flags));  // + the LZW code size
                going = SkipSubBlocks(r, at);
                break;
            }
            case 0x21: {
                const Bytes label = r.Peek(at, 3);
                // A graphic control extension: its first data byte holds the disposal method.
                if (label.size() == 3 && label[0] == 0xF9 && label[1] >= 1 &&
                    GifDisposalOf((label[2] >> 2) & 7) == GifDisposal::Previous)
                    putsBack = true;
                at = Add(at, 1);  // the extension's label
                going = SkipSubBlocks(r, at);
                break;
            }
            default: going = false; break;  // the trailer, or bytes no decoder reads past
        }
    }
    if (frames == 0) throw Error("the GIF file holds no image");
    // The composed screen (and a copy of it to put back from), and one row of the widest frame.
    f.decoderBytes = Add(GifCanvas::BytesFor(static_cast<int>(f.width), static_cast<int>(f.height), putsBack), widest);
    return f;
}

// The size an icon image's own header declares, or nothing when it cannot be read.
[[nodiscard]] std::optional<Size> IconImageSize(Reader& r, std::uint64_t at) {
    if (StartsWith(r.Peek(at, 8), kPng)) {
        try {
            return PngSize(r, at);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    const Bytes b = r.Peek(at, 40);
    if (b.size() < 40 || Le32(b, 0) < 40) return std::nullopt;
    const std::int32_t width = LeI32(b, 4);
    const std::int64_t doubled = LeI32(b, 8);  // the colour rows and the mask rows together
    const std::int64_t height = (doubled < 0 ? -doubled : doubled) / 2;
    if (width <= 0 || height == 0) return std::nullopt;
    return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

PictureFacts Ico(Reader& r) {
    const std::uint16_t count = Le16(r.Need(4, 2, "the icon header"), 0);
    if (count == 0) throw Error("the icon file holds no image");
    if (!r.Has(6, 16ull * count)) throw Error("the icon directory is cut short");
    std::vector<std::uint32_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) offsets[i] = Le32(r.Need(6 + 16ull * i + 12, 4, "the icon directory"), 0);
    // Visiting the images in file order keeps the reading moving forward through the file
    // however the directory lists them.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    // The directory's own sizes are a byte each and often wrong; each image's header is what
    // the decoder goes by.
    std::vector<std::optional<Size>> sizes(count);
    for (const std::size_t i : order) sizes[i] = IconImageSize(r, offsets[i]);

    PictureFacts f{PictureKind::Ico};
    std::optional<std::uint64_t> largest;
    for (std::size_t i = 0; i < count; ++i) {
        if (!sizes[i]) continue;
        const std::uint64_t area = std::uint64_t{sizes[i]->width} * sizes[i]->height;
        if (largest && area <= *largest) continue;
        largest = area;
        f.frame = static_cast<std::uint32_t>(i);
        f.width = sizes[i]->width;
        f.height = sizes[i]->height;
    }
    if (!largest) throw Error("no image of the icon file can be read");
    f.decoderBytes = Mul(*largest, 8);
    return f;
}

// A PNG is decoded a row at a time: the decoder and the scaler hold a few rows of up to 16-bit
// RGBA. An interlaced one completes its even rows only in its last pass: those are held besides, as
// 8-bit RGBA.
PictureFacts Png(Reader& r) {
    const Size s = PngSize(r, 0);
    const bool interlaced = r.Need(28, 1, "the PNG header")[0] != 0;
    const std::uint64_t rows = Mul(s.width, kPngBytesPerColumn);
    return {PictureKind::Png, s.width, s.height, 0,
            interlaced ? Add(rows, Mul(Mul(s.width, (std::uint64_t{s.height} + 1) / 2), 4)) : rows};
}

// The camera makers whose RAWs are TIFFs, by the start of the maker's name their cameras write,
// in the letters they write it: a scanner of the same maker writes other letters ("Nikon",
// "EPSON") and its plain TIFF stays a TIFF.
constexpr struct {
    std::string_view maker;
    RawFamily family;
} kRawMakers[] = {
    {"NIKON", RawFamily::Nef},         {"SONY", RawFamily::Arw},    {"PENTAX", RawFamily::Pef},
    {"RICOH IMAGING", RawFamily::Pef}, {"SAMSUNG", RawFamily::Srw}, {"SEIKO EPSON", RawFamily::Erf},
    {"Hasselblad", RawFamily::Fff},    {"Kodak", RawFamily::Kdc},   {"EASTMAN KODAK", RawFamily::Kdc},
    {"Leaf", RawFamily::Mos},          {"Mamiya", RawFamily::Mef},
};

// A TIFF file may be a camera's RAW: Canon's CR2 says so right after the header, a DNG by its
// version tag, the other makers' RAWs by the maker named in the first directory.
PictureFacts Tiff(Reader& r, bool big) {
    const auto u16 = [big](Bytes b, std::size_t at) { return U16(b, at, big); };
    const auto u32 = [big](Bytes b, std::size_t at) { return U32(b, at, big); };
    const Bytes header = r.Need(0, 8, "the TIFF header");
    const std::uint32_t ifd = u32(header, 4);
    const Bytes canon = r.Peek(8, 2);
    if (!big && canon.size() == 2 && canon[0] == 'C' && canon[1] == 'R')
        return {PictureKind::Raw, 0, 0, 0, 0, RawFamily::Cr2};
    const std::uint16_t entries = u16(r.Need(ifd, 2, "the TIFF directory"), 0);
    if (!r.Has(ifd + 2ull, 12ull * entries)) throw Error("the TIFF directory is cut short");
    constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kMake = 271, kDngVersion = 50706;
    constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4;
    std::optional<std::uint32_t> width, height;
    RawFamily family = RawFamily::None;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + 2ull + 12ull * i;
        const Bytes e = r.Need(at, 12, "the TIFF directory");
        const std::uint16_t tag = u16(e, 0), type = u16(e, 2);
        const std::uint32_t count = u32(e, 4);
        if (tag == kDngVersion) {
            family = RawFamily::Dng;
            continue;
        }
        if (tag == kMake && type == kAscii && family == RawFamily::None) {
            // The maker's name, in the entry itself when it fits, else where the entry points.
            const std::uint64_t valueAt = count <= 4 ? at + 8 : u32(e, 8);
            const Bytes name = r.Peek(valueAt, std::min<std::uint32_t>(count, 16));
            const std::string maker(name.begin(), name.end());
            for (const auto& m : kRawMakers)
                if (maker.starts_with(m.maker)) family = m.family;
            continue;
        }
        if (tag != kImageWidth && tag != kImageLength) continue;
        std::optional<std::uint32_t>& slot = tag == kImageWidth ? width : height;
        if (slot) continue;
        if ((type != kShort && type != kLong) || count == 0) throw Error("a TIFF image size is not a whole number");
        const std::uint64_t valueBytes = (type == kShort ? 2ull : 4ull) * count;
        // A single value sits in the entry itself; a list of them elsewhere, of which the first counts.
        const std::uint64_t valueAt = valueBytes <= 4 ? at + 8 : u32(e, 8);
        const Bytes v = r.Need(valueAt, type == kShort ? 2 : 4, "a TIFF image size");
        slot = type == kShort ? u16(v, 0) : u32(v, 0);
    }
    if (family != RawFamily::None) return {PictureKind::Raw, 0, 0, 0, 0, family};
    if (!width || !height) throw Error("the TIFF image does not say its size");
    if (*width == 0 || *height == 0) throw Error("the TIFF image is empty");
    return {PictureKind::Tiff, *width, *height, 0, Mul(Mul(*width, *height), 8)};
}

// Pixels for a metafile length at the given resolution, rounded to the nearest.
[[nodiscard]] std::uint32_t MetafilePixels(double length, int dpi, double unitsPerInch, const char* what) {
    const double pixels = std::floor(length * dpi / unitsPerInch + 0.5);
    if (!(pixels >= 1)) throw Error(std::string(what) + " declares an empty picture");
    if (pixels > kMaxInt32) throw Error(std::string(what) + " declares a picture too large to show");
    return static_cast<std::uint32_t>(pixels);
}

PictureFacts Emf(Reader& r, int dpi) {
    const Bytes b = r.Need(0, 44, "the EMF header");
    const std::uint32_t recordSize = Le32(b, 4);
    if (recordSize < 88) throw Error("the EMF header record is too small");
    if (!r.Has(0, recordSize)) throw Error("the EMF header is cut short");
    const std::int64_t left = LeI32(b, 24), top = LeI32(b, 28), right = LeI32(b, 32), bottom = LeI32(b, 36);
    constexpr double kHundredthsOfMmPerInch = 2540.0;
    return {PictureKind::Emf, MetafilePixels(static_cast<double>(right - left), dpi, kHundredthsOfMmPerInch, "the EMF"),
            MetafilePixels(static_cast<double>(bottom - top), dpi, kHundredthsOfMmPerInch, "the EMF"), 0, r.Size()};
}

PictureFacts PlaceableWmf(Reader& r, int dpi) {
    constexpr std::uint64_t kPlaceableHeader = 22, kWmfHeader = 18;
    const Bytes b = r.Need(0, kPlaceableHeader, "the metafile header");
    if (r.Size() <= kPlaceableHeader + kWmfHeader) throw Error("the metafile holds no records");
    const std::int32_t left = LeI16(b, 6), top = LeI16(b, 8), right = LeI16(b, 10), bottom = LeI16(b, 12);
    const std::uint16_t inch = Le16(b, 14);
    if (inch == 0) throw Error("the metafile gives no scale");
    return {PictureKind::PlaceableWmf, MetafilePixels(std::abs(right - left), dpi, inch, "the metafile"),
            MetafilePixels(std::abs(bottom - top), dpi, inch, "the metafile"), 0, r.Size()};
}

// A WebP file is a RIFF file whose first chunk is its picture: lossy (VP8), lossless (VP8L), or
// the extended header (VP8X) with the canvas of a picture that has alpha, metadata or frames.
PictureFacts Webp(Reader& r) {
    const Bytes b = r.Need(0, 12 + 8, "the WebP header");
    if (!StartsWith(b.subspan(8), kWebp)) throw Error("the RIFF file is not a WebP picture");
    const std::string chunk(b.begin() + 12, b.begin() + 16);
    PictureFacts f{PictureKind::Webp};
    const auto pixels = [](std::uint32_t w, std::uint32_t h) { return Mul(w, h); };
    if (chunk == "VP8X") {
        const Bytes x = r.Need(20, 10, "the WebP extended header");
        f.width = Le24(x, 4) + 1;
        f.height = Le24(x, 7) + 1;
        const bool animated = (x[0] & 0x02) != 0;
        // Frames are put together on a canvas of 32-bit pixels, kept with the one before; a still
        // picture may be lossless, whose decoder holds it whole as 32-bit pixels.
        f.decoderBytes = Mul(pixels(f.width, f.height), animated ? 8 : 4);
    } else if (chunk == "VP8L") {
        const Bytes l = r.Need(20, 5, "the lossless WebP header");
        if (l[0] != 0x2F) throw Error("the lossless WebP header has no signature");
        const std::uint32_t bits = Le32(l, 1);
        f.width = (bits & 0x3FFF) + 1;
        f.height = ((bits >> 14) & 0x3FFF) + 1;
        f.decoderBytes = Mul(pixels(f.width, f.height), 4);
    } else if (chunk == "VP8 ") {
        const Bytes v = r.Need(20, 10, "the lossy WebP header");
        if ((v[0] & 0x01) != 0 || v[3] != 0x9D || v[4] != 0x01 || v[5] != 0x2A)
            throw Error("the lossy WebP picture does not start with a key frame");
        f.width = Le16(v, 6) & 0x3FFF;
        f.height = Le16(v, 8) & 0x3FFF;
        // The lossy decoder keeps a few rows of blocks and what each column of blocks needs.
        f.decoderBytes = Mul(f.width, 64);
    } else {
        throw Error("the WebP file does not start with its picture");
    }
    if (f.width == 0 || f.height == 0) throw Error("the WebP header declares an empty picture");
    return f;
}

// HEIC and AVIF through libheif: the codec's frame and libheif's copy of it (up to 4:4:4, 8
// bits), then libheif's conversion to planes of RGB and alpha, each of whole coding blocks.
constexpr std::uint64_t kHeifBytesPerPixel = 3 + 3 + 4;
// JPEG XL: a lossless picture is decoded whole into 32-bit samples, three channels.
constexpr std::uint64_t kJxlBytesPerPixel = 12;

PictureFacts Heif(const ReadAt& read, std::uint64_t fileSize) {
    const HeifPrimary p = ReadHeifPrimary(read, fileSize);
    return {PictureKind::Heif, p.shownWidth, p.shownHeight, 0,
            Mul(HeifCodedPixels(p.width, p.height), kHeifBytesPerPixel)};
}

PictureFacts JpegXl(const ReadAt& read, std::uint64_t fileSize) {
    const JxlSize s = ReadJxlSize(read, fileSize);
    const bool turned = OnItsSide(s.orientation);
    return {PictureKind::JpegXl, turned ? s.height : s.width, turned ? s.width : s.height, 0,
            Mul(Mul(s.width, s.height), kJxlBytesPerPixel)};
}

}  // namespace

PictureFacts ReadPictureFacts(const ReadAt& read, std::uint64_t fileSize, int dpi) {
    Reader r(read, fileSize);
    std::array<std::uint8_t, 44> headBytes{};
    const Bytes peeked = r.Peek(0, headBytes.size());
    std::copy(peeked.begin(), peeked.end(), headBytes.begin());
    const Bytes head = Bytes(headBytes).first(peeked.size());

    if (StartsWith(head, kJpeg)) return {PictureKind::Jpeg};
    if (StartsWith(head, kBmp)) return Bmp(r);
    if (StartsWith(head, kGif87) || StartsWith(head, kGif89)) return Gif(r);
    if (StartsWith(head, kIcon) || StartsWith(head, kCursor)) return Ico(r);
    if (StartsWith(head, kPng)) return Png(r);
    if (StartsWith(head, kOrfIiro) || StartsWith(head, kOrfIirs) || StartsWith(head, kOrfMmor))
        return {PictureKind::Raw, 0, 0, 0, 0, RawFamily::Orf};
    if (StartsWith(head, kRw2)) return {PictureKind::Raw, 0, 0, 0, 0, RawFamily::Rw2};
    if (StartsWith(head, kRaf)) return {PictureKind::Raw, 0, 0, 0, 0, RawFamily::Raf};
    if (StartsWith(head, kTiffLittle)) return Tiff(r, false);
    if (StartsWith(head, kTiffBig)) return Tiff(r, true);
    if (StartsWith(head, kRiff) && StartsWith(head.subspan(std::min<std::size_t>(8, head.size())), kWebp))
        return Webp(r);
    // An EMF is known by the signature inside its header record, not by its first bytes.
    if (head.size() >= 44 && Le32(head, 0) == kEmfHeaderRecord && Le32(head, 40) == kEmfSignature) {
        if (dpi <= 0) throw Error("a metafile needs a resolution to be measured in pixels");
        return Emf(r, dpi);
    }
    if (StartsWith(head, kPlaceableWmf)) {
        if (dpi <= 0) throw Error("a metafile needs a resolution to be measured in pixels");
        return PlaceableWmf(r, dpi);
    }
    // The box readers read through the same window, so the bytes already read are not read again.
    const ReadAt windowed = [&r](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        const Bytes b = r.Peek(offset, count);
        std::copy(b.begin(), b.end(), out);
        return b.size();
    };
    // Box files last, as the HEIF ones: their first four bytes are a box's size, which could be
    // any of the magic numbers above.
    if (IsCr3Start(head)) return {PictureKind::Raw, 0, 0, 0, 0, RawFamily::Cr3};
    if (IsHeifStart(head)) return Heif(windowed, r.Size());
    if (IsJxlStart(head)) return JpegXl(windowed, r.Size());
    return {};
}

}  // namespace lc::platform
