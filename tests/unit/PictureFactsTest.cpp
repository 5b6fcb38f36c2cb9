// Reading a picture's declared size before any decoder sees it: good files of every kind, tiny
// files claiming huge pictures, broken headers, every truncation of the good files, and how
// often the file itself is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture/PictureFacts.h"
#include "platform/platform.h"

namespace lc::test {
namespace {

using platform::Error;
using platform::kPngBytesPerColumn;
using platform::PictureFacts;
using platform::PictureKind;
using Bytes = std::vector<std::uint8_t>;

// The saturated value the facts report when a pixel count times bytes per pixel does not fit in 64
// bits, as the "too large to count" cases expect.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// ---- Writing fixtures ---------------------------------------------------------------------------

class Out {
public:
    // Keeps only the low eight bits of v through the cast. The wider writers are built from it by
    // shifting, and each writer returns *this so one fixture reads as a single chain of fields.
    Out& U8(std::uint32_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Little-endian: the low half goes first, so Le32(0x01020304) appends 04 03 02 01.
    Out& Le16(std::uint32_t v) { return U8(v).U8(v >> 8); }
    Out& Le32(std::uint32_t v) { return Le16(v).Le16(v >> 16); }
    // Big-endian: the high half goes first, so Be32(0x01020304) appends 01 02 03 04, as PNG and
    // "MM" TIFF headers need.
    Out& Be16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    Out& Be32(std::uint32_t v) { return Be16(v >> 16).Be16(v); }
    // Appends the characters without a terminator. A string built from a literal stops at its
    // first NUL, so signatures here are written without embedded zero bytes.
    Out& Text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Out& Raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Pads with n copies of v (zero by default), mostly to make a header reach the length it
    // declares.
    Out& Fill(std::size_t n, std::uint8_t v = 0) {
        bytes_.insert(bytes_.end(), n, v);
        return *this;
    }
    [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
    [[nodiscard]] const Bytes& Done() const { return bytes_; }
    // Overwrites four bytes already written, little-endian, without growing the buffer, so at + 4
    // must not exceed Size(). Emf uses it to store the file length once everything is written.
    void PatchLe32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    Bytes bytes_;
};

// Writes a 14-byte file header whose pixel offset is 14 + headerSize, then an info header that
// starts with its own size, the width and height as signed values stored bit for bit (so -2 marks
// top-down rows), one plane and 32 bits per pixel. headerSize must be at least 16.
Bytes Bmp(std::int32_t width, std::int32_t height, std::uint32_t headerSize = 40) {
    Out o;
    o.Text("BM").Le32(0).Le32(0).Le32(14 + headerSize);
    o.Le32(headerSize).Le32(static_cast<std::uint32_t>(width)).Le32(static_cast<std::uint32_t>(height));
    // The fields written so far make up 16 bytes of the info header; the rest is zeros, so 40
    // leaves 24 bytes and 124 leaves 108.
    o.Le16(1).Le16(32).Fill(headerSize - 16);
    o.Fill(16, 0x7F);  // a few pixels
    return o.Done();
}

// The 12-byte core header has 16-bit width and height, so the pixels start at 14 + 12 = 26.
Bytes CoreBmp(std::uint16_t width, std::uint16_t height) {
    Out o;
    o.Text("BM").Le32(0).Le32(0).Le32(26).Le32(12).Le16(width).Le16(height).Le16(1).Le16(24).Fill(12, 0x7F);
    return o.Done();
}

// A GIF written block by block. Colour-table sizes are the three-bit field (-1: no table).
class Gif {
public:
    // Writes the version text, the screen size and the packed flags byte. A global table of 3 <<
    // (bits + 1) bytes follows when globalTable is 0 or more: globalTable 1 gives four colours, 12
    // bytes.
    explicit Gif(int globalTable = -1, const char* version = "GIF89a", std::uint16_t screenWidth = 64,
                 std::uint16_t screenHeight = 64) {
        out_.Text(version).Le16(screenWidth).Le16(screenHeight);
        Table(globalTable);
        // Background colour index and pixel aspect byte, both zero.
        out_.U8(0).U8(0);
        if (globalTable >= 0) out_.Fill(std::size_t{3} << (globalTable + 1), 0x55);
    }
    // Writes one frame: its descriptor, then an optional local table sized like the global one,
    // then the LZW code size and its sub-blocks. With blocks = 0 only the terminator follows,
    // which keeps a frame that claims 65535x65535 down to a few bytes.
    Gif& Image(std::uint16_t width, std::uint16_t height, int localTable = -1, std::size_t blocks = 1,
               std::uint8_t blockSize = 3, std::uint16_t left = 0, std::uint16_t top = 0) {
        // Field order is left, top, width, height. Image(50, 50, -1, 1, 3, 25, 0) therefore places
        // a 50-wide frame at x 25, so its far edge is at 75.
        out_.U8(0x2C).Le16(left).Le16(top).Le16(width).Le16(height);
        Table(localTable);
        if (localTable >= 0) out_.Fill(std::size_t{3} << (localTable + 1), 0x66);
        out_.U8(2);  // LZW code size
        return SubBlocks(blocks, blockSize);
    }
    // An introducer, a label and sub-blocks: one block of four filler bytes by default.
    Gif& Extension(std::uint8_t label, std::size_t blocks = 1, std::uint8_t blockSize = 4) {
        out_.U8(0x21).U8(label);
        return SubBlocks(blocks, blockSize);
    }
    // A graphic control extension naming a disposal method.
    Gif& Control(int disposal) {
        // Puts the disposal method in bits 2 to 4 of the packed byte (Control(3) gives 0x0C),
        // followed by a delay of 10, transparent index 0 and the terminator.
        out_.U8(0x21).U8(0xF9).U8(4).U8(static_cast<std::uint8_t>(disposal << 2)).Le16(10).U8(0).U8(0);
        return *this;
    }
    Gif& Raw(const Bytes& b) {
        out_.Raw(b);
        return *this;
    }
    // Appends the trailer each time it is called, so it must be called once per builder.
    // Unfinished returns the bytes without a trailer, for files that end early.
    [[nodiscard]] Bytes End() {
        out_.U8(0x3B);
        return out_.Done();
    }
    // Copies out_ as it stands, without touching it, so it can be called on a temporary in the
    // middle of a chain.
    [[nodiscard]] Bytes Unfinished() const { return out_.Done(); }

private:
    // Sets the high bit plus the three-bit size field when a table is wanted, so Table(7) writes
    // 0x87 and -1 writes 0.
    void Table(int bits) { out_.U8(bits >= 0 ? 0x80 | bits : 0); }
    // Each sub-block is a length byte followed by that many 0x11 bytes; a zero-length block ends
    // the run.
    Gif& SubBlocks(std::size_t blocks, std::uint8_t blockSize) {
        for (std::size_t i = 0; i < blocks; ++i) out_.U8(blockSize).Fill(blockSize, 0x11);
        out_.U8(0);
        return *this;
    }
    Out out_;
};

// Writes the signature, then one header chunk: its declared length and type, big-endian width and
// height, bit depth 8, colour type 6, then compression, filter and interlace bytes and a CRC word,
// then an empty end chunk. headerLength changes only the declared length: 13 data bytes are
// written whatever it says.
Bytes Png(std::uint32_t width, std::uint32_t height, std::uint32_t headerLength = 13, const char* type = "IHDR",
          std::uint8_t interlace = 0) {
    Out o;
    o.U8(0x89).Text("PNG\r\n\x1a\n").Be32(headerLength).Text(type).Be32(width).Be32(height);
    o.U8(8).U8(6).U8(0).U8(0).U8(interlace).Be32(0xDEADBEEF);  // the CRC is not checked
    o.Be32(0).Text("IEND").Be32(0xAE426082);
    return o.Done();
}

// A WebP file of one chunk: "VP8 " (lossy, a key frame), "VP8L" (lossless) or "VP8X" (extended,
// its flags saying whether it is animated), declaring width x height.
Bytes Webp(const char* chunk, std::uint32_t width, std::uint32_t height, std::uint8_t flags = 0) {
    // Builds the chunk payload first, because the RIFF size and the chunk length written before it
    // both depend on its size.
    Out body;
    const std::string kind = chunk;
    if (kind == "VP8 ") {
        // The 16-bit casts keep only the low half of the width and height, which is all this
        // chunk's fields hold.
        body.U8(0x10).U8(0x02).U8(0x00).U8(0x9D).U8(0x01).U8(0x2A);  // key frame tag, start code
        body.Le16(static_cast<std::uint16_t>(width)).Le16(static_cast<std::uint16_t>(height)).Fill(8);
    } else if (kind == "VP8L") {
        // Stores width-1 and height-1 in 14 bits each, the height shifted up by 14. For 300x200
        // that is 299 | 199 << 14.
        body.U8(0x2F).Le32(((width - 1) & 0x3FFF) | ((height - 1) & 0x3FFF) << 14).Fill(8);
    } else {
        body.U8(flags).Fill(3);
        // The canvas size is stored minus one in 24 bits each, so 1 << 24 becomes 0xFFFFFF and
        // just fits.
        const std::uint32_t w = width - 1, h = height - 1;
        body.U8(w & 0xFF)
            .U8((w >> 8) & 0xFF)
            .U8((w >> 16) & 0xFF)
            .U8(h & 0xFF)
            .U8((h >> 8) & 0xFF)
            .U8((h >> 16) & 0xFF);
    }
    const Bytes payload = body.Done();
    Out o;
    // The RIFF size counts the "WEBP" form type (4 bytes), the chunk header (8 bytes) and the
    // payload, and nothing before the size field.
    o.Text("RIFF").Le32(static_cast<std::uint32_t>(4 + 8 + payload.size())).Text("WEBP").Text(chunk);
    o.Le32(static_cast<std::uint32_t>(payload.size()));
    Bytes file = o.Done();
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// An icon image stored as a bitmap: its header counts the mask rows too.
Bytes IconDib(std::int32_t width, std::int32_t height, std::uint32_t headerSize = 40) {
    Out o;
    o.Le32(headerSize)
        .Le32(static_cast<std::uint32_t>(width))
        .Le32(static_cast<std::uint32_t>(std::int64_t{height} * 2));
    o.Le16(1).Le16(32).Fill(24).Fill(32, 0x22);
    return o.Done();
}

// The directory's byte sizes are set apart from the image, so tests can make the directory
// disagree with the image's own header.
struct IconEntry {
    std::uint8_t dirWidth, dirHeight;  // what the directory claims (0 = 256)
    Bytes image;
    // A nonzero offset is written into the directory as it stands, even one past the end of the
    // file, as the unreadable-entry cases need.
    std::uint32_t offset = 0;  // 0: where the layout puts it
};

// The images are laid out in `layout` order (default: directory order).
Bytes Icon(const std::vector<IconEntry>& entries, std::uint16_t type = 1, std::vector<std::size_t> layout = {}) {
    // With no layout given, images are stored in directory order.
    if (layout.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) layout.push_back(i);
    }
    std::vector<std::uint32_t> offsets(entries.size());
    // The images start after the 6-byte header and 16 bytes per directory entry: two entries put
    // the first image at 38.
    std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
    // Offsets follow storage order, not directory order. With layout {1, 0}, entry 1 sits at 38
    // and entry 0 right after it; an entry with a forced offset still moves `at` on by its own
    // size, which is 0 when it is empty.
    for (const std::size_t i : layout) {
        offsets[i] = entries[i].offset ? entries[i].offset : at;
        at += static_cast<std::uint32_t>(entries[i].image.size());
    }
    Out o;
    // Reserved word 0, the type (the fixtures use 1 and the cursor case 2), then the image count.
    o.Le16(0).Le16(type).Le16(static_cast<std::uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Width and height bytes, colour count and reserved bytes of 0, one plane, 32 bits, then
        // the image's byte size and offset.
        o.U8(entries[i].dirWidth).U8(entries[i].dirHeight).U8(0).U8(0).Le16(1).Le16(32);
        o.Le32(static_cast<std::uint32_t>(entries[i].image.size())).Le32(offsets[i]);
    }
    for (const std::size_t i : layout) o.Raw(entries[i].image);
    return o.Done();
}

// One 12-byte directory entry; `value` is written into the entry's four-byte value field.
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A TIFF whose first directory follows the header, with a strip of pixels after it.
Bytes Tiff(bool bigEndian, const std::vector<TiffEntry>& entries) {
    Out o;
    // The lambdas pick the byte order once, so every later field follows the "MM" or "II" mark.
    const auto u16 = [&](std::uint32_t v) { bigEndian ? o.Be16(v) : o.Le16(v); };
    const auto u32 = [&](std::uint32_t v) { bigEndian ? o.Be32(v) : o.Le32(v); };
    o.Text(bigEndian ? "MM" : "II");
    u16(42);
    // The first directory sits at offset 8, straight after the 8-byte header.
    u32(8);
    u16(static_cast<std::uint32_t>(entries.size()));
    for (const TiffEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        // A single short fills the first two bytes of the value field and is padded with zero in
        // both byte orders, so in a big-endian file it is not the same as a long of that value.
        if (e.type == 3 && e.count == 1) {
            u16(e.value);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);  // no next directory
    // Eight filler bytes after the directory stand for the pixel strip. A directory of n entries
    // ends at 8 + 2 + 12n + 4.
    o.Fill(8, 0x33);
    return o.Done();
}

// Field type codes for 16- and 32-bit values. Other tests also write types 1 and 2 directly.
constexpr std::uint16_t kShort = 3, kLong = 4;

// A TIFF whose first directory names its maker, the name stored after the directory.
Bytes TiffByMaker(bool bigEndian, const std::string& maker, std::vector<TiffEntry> more = {}) {
    // Every file starts with width 64 and height 48, so one judged a plain TIFF reports 64x48 and
    // holds 64 * 48 * 8.
    std::vector<TiffEntry> entries = {{256, kShort, 1, 64}, {257, kShort, 1, 48}};
    entries.insert(entries.end(), more.begin(), more.end());
    const auto count = static_cast<std::uint32_t>(maker.size() + 1);
    // The name goes straight after the directory, which already counts the maker entry: 8 + 2 + 12
    // * 3 + 4 = 50 with no extra entries, and 62 with one. The count includes the closing NUL, so
    // "NIKON CORPORATION" gives 18.
    const auto nameAt = static_cast<std::uint32_t>(8 + 2 + 12 * (entries.size() + 1) + 4);
    entries.push_back({271, 2, count, nameAt});
    Bytes out = Tiff(bigEndian, entries);
    // Cutting at nameAt drops the eight filler bytes Tiff wrote, so the name starts exactly where
    // the entry points. A prefix of 53 bytes then keeps three letters of the name, and 58 keeps
    // eight.
    out.resize(nameAt);
    out.insert(out.end(), maker.begin(), maker.end());
    out.push_back(0);
    return out;
}

// Writes the header record (type 1, then recordSize), a bounds rectangle, the frame rectangle, the
// " EMF" signature at offset 40, the version, a byte count (patched later), a record count, device
// size and millimetre size, which together fill 88 bytes. The tests expect a frame width of 2540
// to give 96 pixels at 96 dpi.
Bytes Emf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t recordSize = 88) {
    Out o;
    o.Le32(1).Le32(recordSize).Le32(0).Le32(0).Le32(100).Le32(100);
    o.Le32(static_cast<std::uint32_t>(left)).Le32(static_cast<std::uint32_t>(top));
    o.Le32(static_cast<std::uint32_t>(right)).Le32(static_cast<std::uint32_t>(bottom));
    o.Text(" EMF").Le32(0x10000).Le32(0).Le32(2).Le16(1).Le16(0).Le32(0).Le32(0).Le32(0);
    o.Le32(1024).Le32(768).Le32(320).Le32(240);
    // A longer recordSize is padded with zeros so the next record starts where the header says it
    // ends.
    o.Fill(recordSize > 88 ? recordSize - 88 : 0);
    o.Le32(14).Le32(20).Le32(0).Le32(16).Le32(20);  // end of file
    // Offset 48 holds the header's total byte count; it is only known once the final record is
    // written.
    o.PatchLe32(48, static_cast<std::uint32_t>(o.Size()));
    return o.Done();
}

// Writes a 22-byte header of magic, handle, signed bounds, units per inch, reserved word and a
// checksum word. Unless withRecords is false, it adds a nine-word standard header and a three-word
// closing record.
Bytes Wmf(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, std::uint16_t inch,
          bool withRecords = true) {
    Out o;
    o.Le32(0x9AC6CDD7).Le16(0);
    for (const std::int16_t v : {left, top, right, bottom}) o.Le16(static_cast<std::uint16_t>(v));
    o.Le16(inch).Le32(0).Le16(0x1234);
    if (!withRecords) return o.Done();
    o.Le16(1).Le16(9).Le16(0x300).Le32(12).Le16(0).Le32(3).Le16(0);
    o.Le32(3).Le16(0);  // end of file
    return o.Done();
}

// Takes its first argument by value and appends to that copy, so callers can pass temporaries.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n must not exceed b.size(); the tests always cut short of the whole file.
Bytes Prefix(const Bytes& b, std::size_t n) {
    return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)};
}

Bytes Patched(Bytes b, std::size_t at, std::uint8_t value) {
    // at() throws std::out_of_range on an index outside the file instead of writing past it.
    b.at(at) = value;
    return b;
}

// ---- Reading them -------------------------------------------------------------------------------

// A file in memory that records how it is read, and fails the test if asked for bytes beyond
// the size it was declared with.
struct MemoryFile {
    // `declared` starts as the true size; tests raise it to model a file that says it is longer
    // than the bytes it holds.
    explicit MemoryFile(Bytes bytes) : data(std::move(bytes)), declared(data.size()) {}
    Bytes data;
    std::uint64_t declared;
    // `calls` counts reads and `requested` sums the counts asked for rather than the bytes
    // returned, so the windowing tests bound what the reader tries to fetch.
    std::size_t calls = 0;
    std::uint64_t requested = 0;

    [[nodiscard]] PictureFacts Facts(int dpi = 96) {
        // Each request is checked against the declared size, then served from whatever `data`
        // holds, returning a short count (0 at or past its end). min(offset, declared) keeps the
        // subtraction from wrapping: with declared 1030, a read of 40 at offset 1000 fails, since
        // only 30 bytes remain.
        const platform::ReadAt read = [this](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
            ++calls;
            requested += count;
            EXPECT_LE(offset, declared);
            EXPECT_LE(count, declared - std::min(offset, declared)) << "a read past the declared end";
            if (offset >= data.size()) return std::size_t{0};
            const std::size_t n = std::min<std::size_t>(count, data.size() - static_cast<std::size_t>(offset));
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
            return n;
        };
        // The lambda captures this, so it must not outlive the MemoryFile; it is used only during
        // this call.
        return platform::ReadPictureFacts(read, declared, dpi);
    }
};

// A throwaway file read once, for tests that do not look at how it was read.
PictureFacts Facts(const Bytes& bytes, int dpi = 96) {
    return MemoryFile(bytes).Facts(dpi);
}

// Turns every field into one string, so a mismatch prints the whole set of facts. Both tables are
// indexed by the enum's integer value, so every kind and family reaching here must have an entry
// in them.
std::string Show(const PictureFacts& f) {
    static const char* const kNames[] = {"Unknown", "Jpeg",         "Bmp",  "Gif",  "Ico",    "Png", "Tiff",
                                         "Emf",     "PlaceableWmf", "Webp", "Heif", "JpegXl", "Raw"};
    static const char* const kFamilies[] = {"",     " cr2", " nef", " arw", " dng", " orf", " rw2", " cr3",
                                            " raf", " pef", " srw", " erf", " 3fr", " kdc", " mos", " mef"};
    std::ostringstream s;
    s << kNames[static_cast<int>(f.kind)] << ' ' << f.width << 'x' << f.height << " frame " << f.frame << " holds "
      << f.decoderBytes;
    s << kFamilies[static_cast<int>(f.raw)];
    return s.str();
}

// The arguments come in a different order from the struct's fields (bytes before frame), and the
// RAW family stays at its default.
PictureFacts Expect(PictureKind kind, std::uint32_t w, std::uint32_t h, std::uint64_t bytes, std::uint32_t frame = 0) {
    return {kind, w, h, frame, bytes};
}

// ---- The fixtures the tests share ---------------------------------------------------------------

struct Good {
    const char* name;
    Bytes bytes;
    int dpi;
    // The metafile cases expect the file's own size as the bytes the decoder holds; the tests fill
    // it in from `bytes`.
    PictureFacts facts;  // decoderBytes 0 with a metafile: the file's size
};

std::vector<Good> GoodFiles() {
    // The directory calls both images 16x16, but entry 1 is a 4000x3000 PNG stored first. The
    // expected frame 1 and its 4000 * 3000 * 8 bytes show the image is judged by its own header,
    // and the frame is numbered in directory order.
    const Bytes iconFromPng = Icon({{16, 16, IconDib(16, 16)}, {16, 16, Png(4000, 3000)}}, 1, {1, 0});
    // Frame 2540 by 1270 gives 96x48 at 96 dpi. The offset frame spans 5080 by 2540 and gives
    // 192x96, and its 120-byte header record is padded so the next record follows it.
    const Bytes emf = Emf(0, 0, 2540, 1270), emfOffset = Emf(100, -50, 5180, 2490, 120);
    // 1440 by 720 units at 1440 an inch gives 96x48 at 96 dpi and 144x72 at 144.
    const Bytes wmf = Wmf(0, 0, 1440, 720, 1440), wmfReversed = Wmf(500, 300, -734, -700, 1000);
    return {
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, 96, Expect(PictureKind::Jpeg, 0, 0, 0)},
        {"bmp", Bmp(3, 2), 96, Expect(PictureKind::Bmp, 3, 2, 3 * 2 * 4)},
        {"bmp stored top-down", Bmp(3, -2), 96, Expect(PictureKind::Bmp, 3, 2, 3 * 2 * 4)},
        {"bmp with a core header", CoreBmp(5, 7), 96, Expect(PictureKind::Bmp, 5, 7, 5 * 7 * 4)},
        {"bmp with a long header", Bmp(10, 10, 124), 96, Expect(PictureKind::Bmp, 10, 10, 400)},
        // The logical screen is shown, frames composed on it: the decoder holds the screen at 4 bytes
        // a pixel and one row of the widest frame.
        {"gif87a", Gif(-1, "GIF87a").Image(4, 3).End(), 96, Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 4)},
        {"gif whose frame is smaller than its screen, at an offset",
         Gif(1, "GIF89a", 75, 50).Image(50, 50, -1, 1, 3, 25, 0).End(), 96,
         Expect(PictureKind::Gif, 75, 50, 75 * 50 * 4 + 50)},
        {"gif whose screen declares no size: the first frame's far edge",
         Gif(1, "GIF89a", 0, 0).Image(10, 20, -1, 1, 3, 3, 4).Image(40, 40).End(), 96,
         Expect(PictureKind::Gif, 13, 24, 13 * 24 * 4 + 40)},
        {"animated gif",
         Gif(1).Extension(0xF9).Image(10, 8, -1, 3).Extension(0xFE, 2).Image(5, 5, 2).Extension(0xF9).Image(2, 2).End(),
         96, Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 10)},
        {"gif with a frame put back after it: a copy of the screen besides",
         Gif(1).Control(1).Image(8, 8).Control(3).Image(4, 4).Control(2).Image(2, 2).End(), 96,
         Expect(PictureKind::Gif, 64, 64, 2 * 64 * 64 * 4 + 8)},
        {"gif without its trailer", Gif(0).Image(6, 6).Unfinished(), 96,
         Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 6)},
        {"gif with bytes past its data",
         Gif().Image(3, 3).Raw({0x99, 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}).End(), 96,
         Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 3)},
        {"icon whose directory understates a png image", iconFromPng, 96,
         Expect(PictureKind::Ico, 4000, 3000, 4000ull * 3000 * 8, 1)},
        {"icon of bitmaps",
         Icon({{32, 32, IconDib(32, 32)}, {0, 0, IconDib(48, 48)}, {16, 16, IconDib(16, 16)}}, 1, {1, 0, 2}), 96,
         Expect(PictureKind::Ico, 48, 48, 48 * 48 * 8, 1)},
        {"icon with a bottom-up mask height", Icon({{0, 0, IconDib(20, -10)}}), 96,
         Expect(PictureKind::Ico, 20, 10, 20 * 10 * 8)},
        {"icon of equal images", Icon({{8, 8, IconDib(8, 8)}, {8, 8, Png(8, 8)}}), 96,
         Expect(PictureKind::Ico, 8, 8, 8 * 8 * 8, 0)},
        {"icon with an unreadable entry", Icon({{0, 0, {}, 100000}, {9, 9, IconDib(9, 9)}}), 96,
         Expect(PictureKind::Ico, 9, 9, 9 * 9 * 8, 1)},
        {"icon with an entry of no known header", Icon({{0, 0, IconDib(300, 300, 12)}, {7, 7, IconDib(7, 7)}}), 96,
         Expect(PictureKind::Ico, 7, 7, 7 * 7 * 8, 1)},
        {"cursor", Icon({{32, 32, IconDib(32, 32)}}, 2), 96, Expect(PictureKind::Ico, 32, 32, 32 * 32 * 8)},
        {"png", Png(640, 480), 96, Expect(PictureKind::Png, 640, 480, 640 * kPngBytesPerColumn)},
        {"interlaced png", Png(640, 481, 13, "IHDR", 1), 96,
         Expect(PictureKind::Png, 640, 481, 640 * kPngBytesPerColumn + 640 * 241 * 4)},
        {"lossy webp", Webp("VP8 ", 640, 480), 96, Expect(PictureKind::Webp, 640, 480, 640 * 64)},
        {"lossless webp", Webp("VP8L", 300, 200), 96, Expect(PictureKind::Webp, 300, 200, 300 * 200 * 4)},
        {"extended webp", Webp("VP8X", 1000, 700, 0x10), 96, Expect(PictureKind::Webp, 1000, 700, 1000 * 700 * 4)},
        {"animated webp", Webp("VP8X", 500, 400, 0x02), 96, Expect(PictureKind::Webp, 500, 400, 500 * 400 * 8)},
        {"big-endian tiff with short sizes",
         Tiff(true, {{254, kLong, 1, 0}, {256, kShort, 1, 300}, {257, kShort, 1, 200}, {258, kShort, 1, 8}}), 96,
         Expect(PictureKind::Tiff, 300, 200, 300 * 200 * 8)},
        {"little-endian tiff with long sizes", Tiff(false, {{256, kLong, 1, 70000}, {257, kLong, 1, 2}}), 96,
         Expect(PictureKind::Tiff, 70000, 2, 70000 * 2 * 8)},
        {"little-endian tiff with mixed sizes", Tiff(false, {{257, kLong, 1, 5}, {256, kShort, 1, 65535}}), 96,
         Expect(PictureKind::Tiff, 65535, 5, 65535 * 5 * 8)},
        {"emf at 96 dpi", emf, 96, Expect(PictureKind::Emf, 96, 48, 0)},
        {"emf at 144 dpi", emf, 144, Expect(PictureKind::Emf, 144, 72, 0)},
        {"emf off the origin with a longer header", emfOffset, 96, Expect(PictureKind::Emf, 192, 96, 0)},
        {"wmf at 96 dpi", wmf, 96, Expect(PictureKind::PlaceableWmf, 96, 48, 0)},
        {"wmf at 144 dpi", wmf, 144, Expect(PictureKind::PlaceableWmf, 144, 72, 0)},
        // 1234 units at 1000 an inch is 118.46 pixels; 1000 units is exactly 96.
        {"wmf drawn right to left, bottom to top", wmfReversed, 96, Expect(PictureKind::PlaceableWmf, 118, 96, 0)},
    };
}

// For these kinds the bytes the decoder holds are the file's size, so tests fill that in and do
// not list it.
bool IsMetafile(PictureKind kind) {
    return kind == PictureKind::Emf || kind == PictureKind::PlaceableWmf;
}

TEST(PictureFacts, GoodFilesOfEveryKindDeclareTheirSize) {
    for (Good& g : GoodFiles()) {
        SCOPED_TRACE(g.name);
        // g is a copy inside the vector GoodFiles returned, which lives through the loop, so
        // changing it leaves later calls untouched.
        if (IsMetafile(g.facts.kind)) g.facts.decoderBytes = g.bytes.size();
        EXPECT_EQ(Show(Facts(g.bytes, g.dpi)), Show(g.facts));
    }
}

TEST(PictureFacts, FilesOfNoKnownKindAreUnknownNotFailures) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"one byte of a bitmap", {'B'}},
        {"a jpeg start without its marker", {0xFF, 0xD8, 0x00, 0x00}},
        {"a gif of an unknown version", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"a gif signature cut short", {'G', 'I', 'F', '8', '9'}},
        {"an icon header with a reserved word set", {1, 0, 1, 0, 1, 0}},
        {"an icon header of an unknown type", {0, 0, 3, 0, 1, 0}},
        {"a png signature damaged by text conversion", Concat({0x89, 'P', 'N', 'G', '\n', 0x1A, '\n'}, Bytes(30))},
        {"a large tiff", {'I', 'I', '+', 0, 8, 0, 0, 0}},
        {"an emf without its signature", Patched(Emf(0, 0, 100, 100), 41, 'X')},
        {"an emf header too short to hold its signature", Prefix(Emf(0, 0, 100, 100), 43)},
        {"a riff file of another kind", Patched(Webp("VP8 ", 10, 10), 8, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default PictureFacts is the Unknown result with every size zero; none of these cases
        // may throw.
        EXPECT_EQ(Show(Facts(c.bytes)), Show(PictureFacts{}));
    }
}

// A camera's RAW is told from a plain TIFF, and each maker's format from the others, by the first
// bytes and the first directory alone; its size is left to the RAW library.
TEST(PictureFacts, CameraRawsAreToldApartByTheirLeadingBytes) {
    using platform::RawFamily;
    // The four inserted bytes push the directory from offset 8 to 12, so the header's directory
    // offset (byte 4) is set to match. The entries hold their values inline, so nothing else needs
    // moving.
    Bytes cr2 = Tiff(false, {{256, kShort, 1, 64}, {257, kShort, 1, 48}});
    cr2.insert(cr2.begin() + 8, {'C', 'R', 2, 0});
    cr2[4] = 12;  // the directory follows the CR2 marker
    // A RAW result carries no size, frame or byte count; only the family tells the makers apart.
    const auto raw = [](RawFamily family) { return PictureFacts{PictureKind::Raw, 0, 0, 0, 0, family}; };
    const struct {
        const char* name;
        Bytes bytes;
        PictureFacts facts;
    } cases[] = {
        {"canon cr2", cr2, raw(RawFamily::Cr2)},
        {"nikon nef", TiffByMaker(true, "NIKON CORPORATION"), raw(RawFamily::Nef)},
        {"sony arw", TiffByMaker(false, "SONY"), raw(RawFamily::Arw)},
        {"pentax pef", TiffByMaker(false, "PENTAX Corporation"), raw(RawFamily::Pef)},
        {"pentax pef under ricoh", TiffByMaker(false, "RICOH IMAGING COMPANY, LTD."), raw(RawFamily::Pef)},
        {"samsung srw", TiffByMaker(false, "SAMSUNG"), raw(RawFamily::Srw)},
        {"epson erf", TiffByMaker(false, "SEIKO EPSON CORP."), raw(RawFamily::Erf)},
        {"hasselblad 3fr", TiffByMaker(false, "Hasselblad"), raw(RawFamily::Fff)},
        {"kodak dcr", TiffByMaker(false, "Kodak"), raw(RawFamily::Kdc)},
        {"kodak kdc", TiffByMaker(true, "EASTMAN KODAK COMPANY"), raw(RawFamily::Kdc)},
        {"leaf mos", TiffByMaker(false, "Leaf"), raw(RawFamily::Mos)},
        {"mamiya mef", TiffByMaker(true, "Mamiya"), raw(RawFamily::Mef)},
        {"dng", Tiff(false, {{256, kShort, 1, 64}, {257, kShort, 1, 48}, {50706, 1, 4, 0x00000401}}),
         raw(RawFamily::Dng)},
        {"dng from a camera maker", TiffByMaker(true, "Canon", {{50706, 1, 4, 0x01040000}}), raw(RawFamily::Dng)},
        {"olympus orf", Concat({'I', 'I', 'R', 'O', 8, 0, 0, 0}, Bytes(16)), raw(RawFamily::Orf)},
        {"olympus orf of another model", Concat({'I', 'I', 'R', 'S', 8, 0, 0, 0}, Bytes(16)), raw(RawFamily::Orf)},
        {"big-endian orf", Concat({'M', 'M', 'O', 'R', 0, 0, 0, 8}, Bytes(16)), raw(RawFamily::Orf)},
        {"panasonic rw2", Concat({'I', 'I', 'U', 0, 8, 0, 0, 0}, Bytes(16)), raw(RawFamily::Rw2)},
        {"canon cr3",
         Concat(
             {0, 0, 0, 24, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'},
             Bytes(16)),
         raw(RawFamily::Cr3)},
        {"fujifilm raf",
         Concat({'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W', ' '}, Bytes(16)),
         raw(RawFamily::Raf)},
        // A scanner's or a camera's plain TIFF stays a TIFF, whoever made it.
        {"a tiff from canon", TiffByMaker(false, "Canon"), Expect(PictureKind::Tiff, 64, 48, 64 * 48 * 8)},
        {"a tiff from a nikon scanner", TiffByMaker(false, "Nikon"), Expect(PictureKind::Tiff, 64, 48, 64 * 48 * 8)},
        {"a tiff from an epson scanner", TiffByMaker(false, "EPSON"), Expect(PictureKind::Tiff, 64, 48, 64 * 48 * 8)},
        {"a long maker's name cut short", Prefix(TiffByMaker(false, "EASTMAN KODAK COMPANY"), 58),
         Expect(PictureKind::Tiff, 64, 48, 64 * 48 * 8)},
        {"a tiff whose maker's name is cut short", Prefix(TiffByMaker(false, "NIKON CORPORATION"), 53),
         Expect(PictureKind::Tiff, 64, 48, 64 * 48 * 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain TIFFs keep their 64x48 size, while RAWs report zeros, so a misjudged file shows up
        // in the size as well as the kind.
        EXPECT_EQ(Show(Facts(c.bytes)), Show(c.facts));
    }
    // A CR3 without its brand is no picture this program knows; with HEIF's it is a HEIF.
    EXPECT_EQ(Facts(Concat({0, 0, 0, 16, 'f', 't', 'y', 'p', 'c', 'r', 'y', ' '}, Bytes(8))).kind,
              PictureKind::Unknown);
    // A box's size is any four bytes: a file that starts with a magic number of its own is that
    // kind, even when `crx ` follows (found by fuzzing).
    const Bytes wmfThenCrx = Concat({0xD7, 0xCD, 0xC6, 0x9A, 'f', 't', 'y', 'p', 'c', 'r', 'x', ' '}, Bytes(16));
    // Either outcome passes: a returned result must be a placeable WMF, and an Error thrown while
    // reading it is caught and accepted.
    try {
        EXPECT_EQ(Facts(wmfThenCrx).kind, PictureKind::PlaceableWmf);
    } catch (const platform::Error&) {
        // read as the placeable WMF it is, whose box gives no picture
    }
}

// Tiny files claiming enormous pictures: the facts tell the truth about the claim, from the
// header alone, however much file follows.
TEST(PictureFacts, HeaderOnlyBombsReportTheSizeTheyClaim) {
    // 64-bit constants keep the expected products such as 60000 * 60000 * 4 from overflowing int.
    constexpr std::uint64_t k60k = 60000, kMaxInt = 0x7FFFFFFF;
    // As a height, INT_MIN describes 0x80000000 top-down rows, which only fits once taken as
    // unsigned.
    const std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
    // Rounds to the nearest pixel, halves up, the same way the expected EMF size is derived from a
    // frame 4294967295 units wide.
    const auto pixels = [](double v) { return static_cast<std::uint32_t>(std::floor(v + 0.5)); };
    // In the far-off GIF, the screen declares 0, so the size is the first frame's far edge: 65535
    // + 65535 = 131070 on each side, plus one row of the widest frame, 65535.
    const struct {
        const char* name;
        Bytes bytes;
        PictureFacts facts;  // decoderBytes 0 with a metafile: the file's size
    } cases[] = {
        {"bmp", Bmp(60000, 60000), Expect(PictureKind::Bmp, 60000, 60000, k60k * k60k * 4)},
        {"bmp at the limits", Bmp(0x7FFFFFFF, kMinInt),
         Expect(PictureKind::Bmp, 0x7FFFFFFF, 0x80000000, kMaxInt * 0x80000000 * 4)},
        {"gif", Gif(-1, "GIF89a", 65535, 65535).Image(1, 1, -1, 0).Unfinished(),
         Expect(PictureKind::Gif, 65535, 65535, 4ull * 65535 * 65535 + 1)},
        {"gif of huge frames, one put back",
         Gif(-1, "GIF89a", 65535, 65535)
             .Image(65535, 65535, -1, 0)
             .Control(3)
             .Image(65535, 65535, -1, 0)
             .Image(1, 1)
             .End(),
         Expect(PictureKind::Gif, 65535, 65535, 8ull * 65535 * 65535 + 65535)},
        {"gif whose screen declares nothing and whose first frame is far off",
         Gif(-1, "GIF89a", 0, 0).Image(65535, 65535, -1, 0, 3, 65535, 65535).Unfinished(),
         Expect(PictureKind::Gif, 131070, 131070, 4ull * 131070 * 131070 + 65535)},
        {"icon of a png", Icon({{1, 1, Png(60000, 60000)}}), Expect(PictureKind::Ico, 60000, 60000, k60k * k60k * 8)},
        {"icon of a png too large to count", Icon({{1, 1, Png(0x7FFFFFFF, 0x7FFFFFFF)}}),
         Expect(PictureKind::Ico, 0x7FFFFFFF, 0x7FFFFFFF, kMax64)},
        {"icon of a bitmap", Icon({{1, 1, IconDib(0x7FFFFFFF, 0x40000000)}}),
         Expect(PictureKind::Ico, 0x7FFFFFFF, 0x40000000, kMaxInt * 0x40000000 * 8)},
        {"png", Png(60000, 60000), Expect(PictureKind::Png, 60000, 60000, k60k * kPngBytesPerColumn)},
        {"interlaced png", Png(60000, 60000, 13, "IHDR", 1),
         Expect(PictureKind::Png, 60000, 60000, k60k * kPngBytesPerColumn + k60k * 30000 * 4)},
        {"webp canvas", Webp("VP8X", 1 << 24, 1 << 24, 0x02),
         Expect(PictureKind::Webp, 1 << 24, 1 << 24, (1ull << 48) * 8)},
        {"lossless webp", Webp("VP8L", 16384, 16384), Expect(PictureKind::Webp, 16384, 16384, 16384ull * 16384 * 4)},
        {"png too wide for a row to count", Png(0x7FFFFFFF, 0x7FFFFFFF),
         Expect(PictureKind::Png, 0x7FFFFFFF, 0x7FFFFFFF, kMaxInt * kPngBytesPerColumn)},
        {"tiff", Tiff(true, {{256, kLong, 1, 60000}, {257, kLong, 1, 60000}}),
         Expect(PictureKind::Tiff, 60000, 60000, k60k * k60k * 8)},
        {"tiff too large to count", Tiff(false, {{256, kLong, 1, 0xFFFFFFFF}, {257, kLong, 1, 0xFFFFFFFF}}),
         Expect(PictureKind::Tiff, 0xFFFFFFFF, 0xFFFFFFFF, kMax64)},
        {"emf", Emf(kMinInt, kMinInt, 0x7FFFFFFF, 0x7FFFFFFF),
         Expect(PictureKind::Emf, pixels(4294967295.0 * 96 / 2540), pixels(4294967295.0 * 96 / 2540), 0)},
        {"wmf", Wmf(-32768, -32768, 32767, 32767, 1), Expect(PictureKind::PlaceableWmf, 65535 * 96, 65535 * 96, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureFacts want = c.facts;
        // For metafiles the decoder bytes are the whole file's size, so they change with the
        // padding below.
        if (IsMetafile(want.kind)) want.decoderBytes = c.bytes.size();
        EXPECT_EQ(Show(Facts(c.bytes)), Show(want));

        // Followed by megabytes the decoder would read, the header alone is still all we read.
        MemoryFile padded(Concat(c.bytes, Bytes(4 << 20)));
        // The padded metafile reports its padded size, which comes from the declared length rather
        // than from reading the 4 MiB.
        if (IsMetafile(want.kind)) want.decoderBytes = padded.data.size();
        EXPECT_EQ(Show(padded.Facts()), Show(want));
        // At most 64 KiB may be requested in total, which is far less than the 4 MiB of padding,
        // so the size must come from the header alone.
        EXPECT_LE(padded.requested, 64u * 1024) << "read far beyond the header";
    }
}

TEST(PictureFacts, BrokenHeadersOfKnownKindsFail) {
    // 8 + 2 + 12 + 6 = 28 bytes keeps the header, the entry count, the first entry and half of the
    // second.
    Bytes tiffShortDirectory = Tiff(false, {{256, kLong, 1, 5}, {257, kLong, 1, 5}});
    tiffShortDirectory.resize(8 + 2 + 12 + 6);
    Bytes iconShortDirectory = Icon({{1, 1, IconDib(1, 1)}});
    // The count now claims three images, but the file is cut to 6 + 16 * 2 bytes, room for only
    // two directory entries.
    iconShortDirectory[4] = 3;
    iconShortDirectory.resize(6 + 16 * 2);
    const struct {
        const char* name;
        Bytes bytes;
        // Most cases read at 96 dpi; the resolution cases pass 0 or -96 instead.
        int dpi = 96;
    } cases[] = {
        {"bmp cut inside its file header", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bmp cut inside its info header", Prefix(Bmp(3, 2), 40)},
        {"bmp with an unknown header size", Bmp(3, 2, 20)},
        {"bmp with no width", Bmp(0, 2)},
        {"bmp with a negative width", Bmp(-3, 2)},
        {"bmp with no height", Bmp(3, 0)},
        {"core bmp with no width", CoreBmp(0, 7)},
        {"core bmp with no height", CoreBmp(5, 0)},
        {"gif cut inside its screen descriptor", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}},
        {"gif with no image", Gif(3).Extension(0xFE).End()},
        {"gif whose global colour table runs off the end", Prefix(Gif(7).Unfinished(), 13 + 100)},
        {"gif cut inside its first image descriptor", Concat(Gif().Unfinished(), {0x2C, 0, 0, 0, 0, 4, 0})},
        {"gif with an unknown block before any image", Gif().Raw({0x00}).Image(4, 4).End()},
        {"gif whose screen and first image have no width", Gif(-1, "GIF89a", 0, 8).Image(0, 4).Image(4, 4).End()},
        {"gif whose screen and first image have no height", Gif(-1, "GIF89a", 8, 0).Image(4, 0).Image(4, 4).End()},
        {"icon with no images", {0, 0, 1, 0, 0, 0}},
        {"icon header cut short", {0, 0, 1, 0, 1}},
        {"icon directory past the end", iconShortDirectory},
        {"icon image past the end", Icon({{1, 1, {}, 5000}})},
        {"icon bitmap header too small", Icon({{1, 1, IconDib(1, 1, 12)}})},
        {"icon bitmap with no width", Icon({{1, 1, IconDib(0, 1)}})},
        {"icon bitmap of half a row", Icon({{1, 1, Patched(IconDib(1, 1), 8, 1)}})},
        {"icon png with no width", Icon({{1, 1, Png(0, 4)}})},
        {"icon png cut inside its header", Icon({{1, 1, Prefix(Png(4, 4), 20)}})},
        {"png with no width", Png(0, 10)},
        {"lossy webp with no width", Webp("VP8 ", 0, 10)},
        {"lossy webp that starts with no key frame", Patched(Webp("VP8 ", 10, 10), 20, 0x11)},
        {"lossy webp without its start code", Patched(Webp("VP8 ", 10, 10), 23, 0x9C)},
        {"lossless webp without its signature", Patched(Webp("VP8L", 10, 10), 20, 0x2E)},
        {"webp of an unknown first chunk", Patched(Webp("VP8 ", 10, 10), 15, 'Z')},
        {"webp cut inside its header", Prefix(Webp("VP8X", 10, 10), 25)},
        {"png with no height", Png(10, 0)},
        {"png wider than a signed 32-bit count", Png(0x80000000, 10)},
        {"png taller than a signed 32-bit count", Png(10, 0x80000000)},
        {"png whose first chunk is not the header", Png(10, 10, 13, "IDAT")},
        {"png whose header chunk has the wrong length", Png(10, 10, 12)},
        {"png cut inside its header chunk", Prefix(Png(10, 10), 24)},
        {"tiff cut inside its header", {'M', 'M', 0, '*', 0, 0}},
        {"tiff directory past the end", {'I', 'I', '*', 0, 0xFF, 0, 0, 0, 0, 0}},
        {"tiff directory cut short", tiffShortDirectory},
        {"tiff without a width", Tiff(false, {{257, kLong, 1, 5}, {258, kShort, 1, 8}})},
        {"tiff without a height", Tiff(true, {{256, kShort, 1, 5}})},
        {"tiff with an empty directory", Tiff(true, {})},
        {"tiff width as text", Tiff(false, {{256, 2, 1, 5}, {257, kLong, 1, 5}})},
        {"tiff width of no values", Tiff(false, {{256, kLong, 0, 5}, {257, kLong, 1, 5}})},
        {"tiff width zero", Tiff(true, {{256, kShort, 1, 0}, {257, kLong, 1, 5}})},
        {"tiff width list past the end", Tiff(false, {{256, kLong, 3, 9999}, {257, kLong, 1, 5}})},
        {"emf header record too small", Emf(0, 0, 100, 100, 80)},
        {"emf header record longer than the file", Patched(Emf(0, 0, 100, 100), 5, 0x10)},
        {"emf of no width", Emf(50, 0, 50, 100)},
        {"emf of no height", Emf(0, 70, 100, 70)},
        {"emf drawn backwards", Emf(100, 0, 0, 100)},
        {"emf rounding to no pixels", Emf(0, 0, 10, 2540)},
        {"emf with no resolution", Emf(0, 0, 2540, 2540), 0},
        {"wmf with no units per inch", Wmf(0, 0, 100, 100, 0)},
        {"wmf of no width", Wmf(5, 0, 5, 100, 1440)},
        {"wmf of no height", Wmf(0, 5, 100, 5, 1440)},
        {"wmf rounding to no pixels", Wmf(0, 0, 7, 1440, 1440)},
        {"wmf without records", Wmf(0, 0, 1440, 1440, 1440, false)},
        {"wmf of headers alone", Concat(Wmf(0, 0, 1440, 1440, 1440, false), Bytes(18))},
        {"wmf with no resolution", Wmf(0, 0, 1440, 1440, 1440), -96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must throw Error; returning Unknown would fail here, unlike the cases of
        // unknown kinds.
        EXPECT_THROW((void)Facts(c.bytes, c.dpi), Error);
    }
}

// Every cut from 0 to one byte short of the whole file may throw Error, report Unknown, or report
// the whole file's facts. A cut metafile reports its own length, and a cut GIF may report fewer
// decoder bytes.
TEST(PictureFacts, EveryPrefixOfAGoodFileGivesItsFactsOrFailsCleanly) {
    for (const Good& g : GoodFiles()) {
        SCOPED_TRACE(g.name);
        const PictureFacts whole = Facts(g.bytes, g.dpi);
        for (std::size_t n = 0; n < g.bytes.size(); ++n) {
            SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
            PictureFacts part;
            try {
                part = Facts(Prefix(g.bytes, n), g.dpi);
            } catch (const Error&) {
                continue;
            }
            // Very short cuts, such as those inside a signature, are no known kind and are
            // accepted.
            if (part.kind == PictureKind::Unknown) continue;
            PictureFacts want = whole;
            // A metafile player holds what there is; a GIF decoder the frames it got to.
            if (IsMetafile(want.kind)) want.decoderBytes = n;
            // A GIF cut early has seen fewer frames, so its widest row and any saved screen can
            // only shrink; everything else must still match.
            if (want.kind == PictureKind::Gif) {
                EXPECT_LE(part.decoderBytes, whole.decoderBytes);
                want.decoderBytes = part.decoderBytes;
            }
            EXPECT_EQ(Show(part), Show(want));
        }
    }
}

TEST(PictureFacts, AFileShorterThanItsDeclaredSizeEndsWhereTheReadingDoes) {
    MemoryFile png(Png(20, 10));
    // The reads past the real bytes come back short, and the PNG's facts still come from its
    // header.
    png.declared += 1000;
    EXPECT_EQ(Show(png.Facts()), Show(Expect(PictureKind::Png, 20, 10, 20 * kPngBytesPerColumn)));

    MemoryFile bmp(Prefix(Bmp(3, 2), 30));
    bmp.declared = 5000;
    // Only 30 of the info header's bytes exist. The declared 5000 would cover it, but the short
    // read makes it fail rather than guess.
    EXPECT_THROW((void)bmp.Facts(), Error);

    // Setting byte 5 to 0x10 makes the record size 88 + 4096 = 4184. That fits inside the declared
    // 5000 but lies past the real bytes, so reading fails.
    MemoryFile emf(Patched(Emf(0, 0, 2540, 2540), 5, 0x10));  // its header record claims 4 KiB
    emf.declared = 5000;
    EXPECT_THROW((void)emf.Facts(), Error);

    Bytes gifBytes = Gif().Image(7, 7).Image(9, 9).End();
    // Cutting 5 bytes removes the trailer, the terminator and the 3 data bytes of the last frame,
    // but its descriptor stays whole, so the 9-wide frame still counts: 64 * 64 * 4 + 9.
    MemoryFile gif(Prefix(gifBytes, gifBytes.size() - 5));
    gif.declared = 100000;
    EXPECT_EQ(Show(gif.Facts()), Show(Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 9)));
}

TEST(PictureFacts, TheGifWalkReadsTheFileInWindowsNotByteByByte) {
    constexpr std::size_t kBlocks = 10000;
    // 10000 one-byte sub-blocks per frame make about 40 KB of two-byte blocks, and the second
    // frame's size lies behind all of them.
    MemoryFile gif(Gif().Image(50, 40, -1, kBlocks, 1).Image(100, 100, -1, kBlocks, 1).End());
    EXPECT_EQ(Show(gif.Facts()), Show(Expect(PictureKind::Gif, 64, 64, 64 * 64 * 4 + 100)))
        << "the frame behind the sub-blocks is counted";
    EXPECT_LT(gif.calls, 10u) << "for " << 2 * kBlocks << " sub-blocks";
    EXPECT_LE(gif.requested, 2 * gif.data.size()) << "each part of the file is read about once";
}

// Jumping back for every image would read a fresh window each time.
TEST(PictureFacts, AnIconListingItsImagesBackwardsIsStillReadInFewWindows) {
    std::vector<IconEntry> entries;
    std::vector<std::size_t> layout;
    for (int i = 0; i < 200; ++i) {
        // Each image is a 72-byte bitmap header and its pixels plus 2000 filler bytes. Stored in
        // reverse, the 200x200 entry 199 comes first in the file, and it is the expected frame.
        entries.push_back({0, 0, Concat(IconDib(i + 1, i + 1), Bytes(2000))});
        layout.push_back(199 - i);
    }
    MemoryFile icon(Icon(entries, 1, layout));
    EXPECT_EQ(Show(icon.Facts()), Show(Expect(PictureKind::Ico, 200, 200, 200 * 200 * 8, 199)));
    EXPECT_LT(icon.calls, 20u);
}

// The window that reaches the end of the file holds all there is, so asking past it reads
// nothing again: not for a header cut short, nor for each of many images pointing at the end.
TEST(PictureFacts, WhatLiesPastTheEndOfTheFileIsNotReadForAgain) {
    // Only the first entry has an image; the other 1999 have none and are given a forced offset.
    std::vector<IconEntry> atTheEnd(2000, IconEntry{0, 0, {}, 0});
    atTheEnd[0] = {9, 9, IconDib(9, 9)};
    const std::size_t iconSize = 6 + 16 * atTheEnd.size() + atTheEnd[0].image.size();
    // iconSize is 6 + 16 * 2000 + 72 = 32078, so each entry points 10 bytes before the end, inside
    // the first image, where no whole header fits.
    for (std::size_t i = 1; i < atTheEnd.size(); ++i) atTheEnd[i].offset = static_cast<std::uint32_t>(iconSize - 10);
    const struct {
        const char* name;
        Bytes bytes;
        std::size_t reads;
    } cases[] = {
        {"placeable wmf of its magic alone", {0xD7, 0xCD, 0xC6, 0x9A}, 1},
        {"bmp cut inside its info header", Prefix(Bmp(3, 2), 40), 1},
        {"icon whose images all point at its last bytes", Icon(atTheEnd), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.bytes);
        try {
            (void)file.Facts();
        } catch (const Error&) {
        }
        // Throwing is allowed; only the number of reads is checked, whatever the result.
        EXPECT_LE(file.calls, c.reads);
    }
}

}  // namespace
}  // namespace lc::test
