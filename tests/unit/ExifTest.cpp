// Reading the recorded orientation out of a JPEG's APP1 block: both byte orders, every value,
// and damaged blocks that must give "as stored" without reading outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture/Exif.h"
#include "platform/picture/WebpExif.h"

namespace lc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Order { Intel, Motorola };

Order Other(Order o) {
    return o == Order::Intel ? Order::Motorola : Order::Intel;
}

constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSignedByte = 6, kUndefined = 7,
                        kSignedShort = 8, kSignedLong = 9;
constexpr std::uint16_t kOrientation = 0x0112;
// The six bytes "Exif\0\0" open the APP1 payload, so every TIFF offset in the block is counted
// from byte 6.
constexpr std::size_t kTiffAt = 6;                 // after "Exif\0\0"
constexpr std::size_t kMagicAt = kTiffAt + 2;      // the 42
constexpr std::size_t kIfdOffsetAt = kTiffAt + 4;  // where the first directory is
// Payload writes 8 as the first-directory offset, so IFD0's entry count sits at byte 6 + 8 = 14 of
// the block.
constexpr std::size_t kIfd0At = kTiffAt + 8;       // where Payload puts it
// Each entry is 12 bytes after the 2-byte count, so entry 2 starts at 14 + 2 + 24 = 40. EntryAt(n)
// with n equal to the entry count is the first byte past the last entry, where the 4-byte
// next-directory link begins.
constexpr std::size_t EntryAt(std::size_t i) {
    return kIfd0At + 2 + 12 * i;
}

// Intel puts the low byte first and Motorola the high byte first, so 0x0112 becomes 12 01 or 01
// 12. The caller must already have sized `b` to hold both bytes.
void Put16(Bytes& b, std::size_t at, std::uint16_t v, Order o) {
    const auto hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
    b[at] = o == Order::Intel ? lo : hi;
    b[at + 1] = o == Order::Intel ? hi : lo;
}

// The value is split into 16-bit halves, and Intel writes the low half first. So 0x00010006
// becomes 06 00 01 00 in Intel order and 00 01 00 06 in Motorola order.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, Order o) {
    const auto hi = static_cast<std::uint16_t>(v >> 16), lo = static_cast<std::uint16_t>(v);
    Put16(b, at, o == Order::Intel ? lo : hi, o);
    Put16(b, at + 2, o == Order::Intel ? hi : lo, o);
}

// Holds one directory entry as the tests describe it; PutDirectory decides from `type` how `value`
// and `second` fill the 4-byte value field.
struct Field {
    std::uint16_t tag, type;
    std::uint32_t count, value;
    // A SHORT leaves the second half of the value field over; junk there must not be read.
    std::uint16_t second = 7;
};

// Where a directory placed after IFD0 (by Payload's `later`) starts, from the TIFF header.
std::uint32_t LaterIfdOffset(std::size_t ifd0Entries) {
    // This is the 8-byte TIFF header, a 2-byte count, 12 bytes per entry and the 4-byte next link.
    // For six entries that is 8 + 2 + 72 + 4 = 86.
    return static_cast<std::uint32_t>(8 + 2 + 12 * ifd0Entries + 4);
}

// Appends a directory at the current end of `b`. Offsets from LaterIfdOffset hold only if IFD0 is
// appended first and the later directory straight after it.
void PutDirectory(Bytes& b, const std::vector<Field>& fields, std::uint32_t next, Order o) {
    std::size_t at = b.size();
    b.resize(at + 2 + 12 * fields.size() + 4);
    Put16(b, at, static_cast<std::uint16_t>(fields.size()), o);
    at += 2;
    for (const Field& f : fields) {
        Put16(b, at, f.tag, o);
        Put16(b, at + 2, f.type, o);
        Put32(b, at + 4, f.count, o);
        // A SHORT takes the first two bytes of the field in the block's order, and `second` (7
        // unless set) fills the other two. A reader that takes four bytes therefore sees a value
        // outside 1 to 8.
        if (f.type == kShort || f.type == kSignedShort) {
            Put16(b, at + 8, static_cast<std::uint16_t>(f.value), o);
            Put16(b, at + 10, f.second, o);
        } else if (f.type == kByte || f.type == kSignedByte || f.type == kUndefined) {
            b[at + 8] = static_cast<std::uint8_t>(f.value);  // a lone byte sits first, whatever the order
            // The three bytes after a lone byte get the low byte of `second`, so reading more than
            // the first byte yields a nonzero high part.
            b[at + 9] = b[at + 10] = b[at + 11] = static_cast<std::uint8_t>(f.second);
        } else {
            // Every other type, ASCII included, fills all four bytes with `value` in the block's
            // byte order.
            Put32(b, at + 8, f.value, o);
        }
        at += 12;
    }
    // A next link of 0 ends the directory chain.
    Put32(b, at, next, o);
}

// An APP1 payload with IFD0 holding `ifd0`; a non-empty `later` becomes the next directory.
Bytes Payload(Order o, const std::vector<Field>& ifd0, const std::vector<Field>& later = {}) {
    // A reader must see this exact header before it accepts the block; the damage cases change
    // bytes 0 and 4.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    if (o == Order::Intel) {
        // "II" is followed by 42 written low byte first.
        b.insert(b.end(), {'I', 'I', 42, 0});
    } else {
        // "MM" is followed by 42 written high byte first.
        b.insert(b.end(), {'M', 'M', 0, 42});
    }
    // This reserves the 4-byte first-directory offset. A value of 8 places IFD0 directly after the
    // TIFF header, which is where kIfd0At and EntryAt expect it.
    b.resize(b.size() + 4);
    Put32(b, kIfdOffsetAt, 8, o);
    // IFD0 links to the later directory only when one is given; otherwise its next link is 0.
    PutDirectory(b, ifd0, later.empty() ? 0 : LaterIfdOffset(ifd0.size()), o);
    if (!later.empty()) PutDirectory(b, later, 0, o);
    return b;
}

// What a camera writes around the orientation, with the orientation entry at `index`.
std::vector<Field> CameraFields(std::uint32_t orientation, std::size_t index) {
    // The Exif sub-directory offset uses six entries, counting the orientation, so it points where
    // a later directory would begin even when none follows. At each index the tests use (0, 2, 5),
    // 0x0112 breaks ascending tag order, so the reads also expect the entry to be found unsorted.
    std::vector<Field> fields = {
        {0x0100, kLong, 1, 4000},               // width
        {0x0101, kShort, 1, 3000},              // height
        {0x010F, kAscii, 4, 0x43616D00},        // make, "Cam" inline
        {0x0128, kShort, 1, 2},                 // resolution unit
        {0x8769, kLong, 1, LaterIfdOffset(6)},  // Exif sub-directory
    };
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(index), {kOrientation, kShort, 1, orientation});
    return fields;
}

// This puts the orientation entry at block byte EntryAt(2) = 40.
constexpr std::size_t kOrientationIndex = 2;
constexpr std::uint32_t kTurned = 6;  // not 1, so a fault that is overlooked shows

// Good is the reference block. It reads as 6 in both orders, and every damage and truncation case
// starts from a fresh copy of it.
Bytes Good(Order o) {
    return Payload(o, CameraFields(kTurned, kOrientationIndex));
}

// Reads from a heap block of exactly the given length, so the sanitizer sees any read past it.
int Read(const Bytes& b, std::size_t length) {
    // Copying into an allocation of exactly `length` bytes means any read past `length` leaves the
    // heap block. `length` must not exceed `b.size()`.
    auto exact = std::make_unique<std::uint8_t[]>(length);
    std::copy_n(b.begin(), length, exact.get());
    return platform::ExifOrientation(exact.get(), length);
}
int Read(const Bytes& b) {
    return Read(b, b.size());
}

const char* Name(Order o) {
    return o == Order::Intel ? "II" : "MM";
}

TEST(ExifOrientation, EveryValueIsReadInBothByteOrdersWhereverTheEntrySits) {
    for (Order o : {Order::Intel, Order::Motorola}) {
        for (std::uint32_t value = 1; value <= 8; ++value) {
            // Indexes 0, 2 and 5 make the orientation the first, a middle and the last of six
            // entries.
            for (std::size_t index : {std::size_t{0}, kOrientationIndex, std::size_t{5}}) {
                SCOPED_TRACE(testing::Message() << Name(o) << " value " << value << " at entry " << index);
                EXPECT_EQ(Read(Payload(o, CameraFields(value, index))), static_cast<int>(value));
            }
        }
    }
}

// The orientation 8 sits only in the directory after IFD0, and the reader must not pick it up.
TEST(ExifOrientation, OnlyTheFirstDirectoryCounts) {
    const std::vector<Field> turnedLater = {{kOrientation, kShort, 1, 8}};
    for (Order o : {Order::Intel, Order::Motorola}) {
        SCOPED_TRACE(Name(o));
        // The later directory is both the next-directory link and the Exif sub-directory.
        std::vector<Field> without = CameraFields(kTurned, kOrientationIndex);
        // After the erase the five entries are width, height, make, resolution unit and the
        // sub-directory pointer, which is why index 4 is patched.
        without.erase(without.begin() + kOrientationIndex);
        // With five entries the later directory starts at 8 + 2 + 60 + 4 = 74, so the pointer and
        // the next link both reach it.
        without[4].value = LaterIfdOffset(without.size());
        // IFD0 has no orientation here, so the result is 1 even though the linked directory holds
        // 8.
        EXPECT_EQ(Read(Payload(o, without, turnedLater)), 1);

        // IFD0's own value of 3 wins over the 8 in the later directory.
        EXPECT_EQ(Read(Payload(o, CameraFields(3, kOrientationIndex), turnedLater)), 3);
    }
}

// Some writers store the orientation as another integer type than SHORT; any integer type with
// one value of 1 to 8 is read, in either byte order.
TEST(ExifOrientation, AnyIntegerTypeHoldingOneValueIsRead) {
    struct Case {
        const char* what;
        std::uint16_t type;
        std::uint32_t value;
        int read;
    } cases[] = {
        {"BYTE", kByte, 6, 6},
        {"signed BYTE", kSignedByte, 8, 8},
        {"SHORT", kShort, 3, 3},
        {"signed SHORT", kSignedShort, 5, 5},
        {"LONG", kLong, 7, 7},
        {"signed LONG", kSignedLong, 2, 2},
        {"LONG of 9", kLong, 9, 1},
        {"LONG with a high half", kLong, 0x10006, 1},
        {"signed LONG of -6", kSignedLong, static_cast<std::uint32_t>(-6), 1},
        {"signed BYTE of -2", kSignedByte, 0xFE, 1},
        {"UNDEFINED byte", kUndefined, 6, 1},
    };
    // Values outside 1 to 8 give 1, whatever the type: 9, 0x10006 (its low half 6 does not count),
    // -6 and a signed byte of 0xFE. UNDEFINED also gives 1 even when it holds 6.
    for (Order o : {Order::Intel, Order::Motorola})
        for (const Case& c : cases) {
            std::vector<Field> fields = CameraFields(kTurned, kOrientationIndex);
            // Only the orientation entry is retyped. `second` stays 7, so byte types carry 7s in
            // their padding.
            fields[kOrientationIndex] = {kOrientation, c.type, 1, c.value};
            EXPECT_EQ(Read(Payload(o, fields)), c.read) << Name(o) << ": " << c.what;
        }
}

TEST(ExifOrientation, DamagedBlocksAreTakenAsStored) {
    struct Case {
        std::string what;
        std::function<void(Bytes&, Order)> damage;
    };
    // `ours` is byte 40. Within an entry, +2 is the type, +4 the count and +8 the value field.
    const std::size_t ours = EntryAt(kOrientationIndex);
    const std::size_t entries = CameraFields(kTurned, kOrientationIndex).size();
    // The directory-offset cases put IFD0 exactly at the block's end, one byte before it, at
    // offsets that overflow 32 bits when the header's 6 or the 2-byte count is added, and 14 bytes
    // before the end, where the entries cannot fit.
    const std::vector<Case> cases = {
        {"another kind of APP1 block", [](Bytes& b, Order) { b[0] = 'e'; }},
        {"header without its zero bytes", [](Bytes& b, Order) { b[4] = ' '; }},
        {"mixed byte-order mark", [](Bytes& b, Order) { b[kTiffAt] = 'I', b[kTiffAt + 1] = 'M'; }},
        {"lower-case byte-order mark",
         [](Bytes& b, Order o) {
             // Lower-case marks must be rejected, so both mark bytes are replaced.
             const std::uint8_t mark = o == Order::Intel ? 'i' : 'm';
             b[kTiffAt] = b[kTiffAt + 1] = mark;
         }},
        {"magic is not 42", [](Bytes& b, Order o) { Put16(b, kMagicAt, 43, o); }},
        {"magic in the other byte order", [](Bytes& b, Order o) { Put16(b, kMagicAt, 42, Other(o)); }},
        {"directory at the very end",
         [](Bytes& b, Order o) { Put32(b, kIfdOffsetAt, static_cast<std::uint32_t>(b.size() - kTiffAt), o); }},
        {"directory count cut in half",
         [](Bytes& b, Order o) { Put32(b, kIfdOffsetAt, static_cast<std::uint32_t>(b.size() - kTiffAt - 1), o); }},
        {"directory offset wraps past 32 bits", [](Bytes& b, Order o) { Put32(b, kIfdOffsetAt, 0xFFFFFFFF, o); }},
        {"directory offset wraps once the count is added",
         [](Bytes& b, Order o) { Put32(b, kIfdOffsetAt, 0xFFFFFFFE, o); }},
        {"entries run past the end after the directory moved",
         [](Bytes& b, Order o) { Put32(b, kIfdOffsetAt, static_cast<std::uint32_t>(b.size() - kTiffAt - 14), o); }},
        {"one entry more than the block holds",
         [&](Bytes& b, Order o) { Put16(b, kIfd0At, static_cast<std::uint16_t>(entries + 1), o); }},
        {"largest entry count", [](Bytes& b, Order o) { Put16(b, kIfd0At, 0xFFFF, o); }},
        {"block ends inside the last entry", [&](Bytes& b, Order) { b.resize(EntryAt(entries) - 1); }},
        {"no entries", [](Bytes& b, Order o) { Put16(b, kIfd0At, 0, o); }},
        {"no orientation entry", [&](Bytes& b, Order o) { Put16(b, ours, kOrientation + 1, o); }},
        {"tag in the other byte order", [&](Bytes& b, Order o) { Put16(b, ours, kOrientation, Other(o)); }},
        // A SHORT's value with junk after it, retyped: the junk makes it no orientation.
        {"a SHORT's field read as a LONG", [&](Bytes& b, Order o) { Put16(b, ours + 2, kLong, o); }},
        {"a SHORT's field read as a signed LONG", [&](Bytes& b, Order o) { Put16(b, ours + 2, kSignedLong, o); }},
        {"orientation as text", [&](Bytes& b, Order o) { Put16(b, ours + 2, kAscii, o); }},
        {"orientation as UNDEFINED bytes", [&](Bytes& b, Order o) { Put16(b, ours + 2, kUndefined, o); }},
        {"orientation as a RATIONAL", [&](Bytes& b, Order o) { Put16(b, ours + 2, kRational, o); }},
        {"count 0", [&](Bytes& b, Order o) { Put32(b, ours + 4, 0, o); }},
        {"count 2", [&](Bytes& b, Order o) { Put32(b, ours + 4, 2, o); }},
        {"count with only its low half 1", [&](Bytes& b, Order o) { Put32(b, ours + 4, 0x10001, o); }},
        {"value 0", [&](Bytes& b, Order o) { Put16(b, ours + 8, 0, o); }},
        {"value 9", [&](Bytes& b, Order o) { Put16(b, ours + 8, 9, o); }},
        {"value with a high byte", [&](Bytes& b, Order o) { Put16(b, ours + 8, 0x0100 | kTurned, o); }},
        {"largest value", [&](Bytes& b, Order o) { Put16(b, ours + 8, 0xFFFF, o); }},
    };
    for (Order o : {Order::Intel, Order::Motorola}) {
        // Had the undamaged block read as 1, every case below would pass without proving anything,
        // so the test stops here instead.
        ASSERT_EQ(Read(Good(o)), static_cast<int>(kTurned)) << Name(o);
        for (const Case& c : cases) {
            Bytes b = Good(o);
            c.damage(b, o);
            // A result of 1 is "as stored", the answer for every damaged block.
            EXPECT_EQ(Read(b), 1) << Name(o) << ": " << c.what;
        }
    }
}

TEST(ExifOrientation, CutShortBlocksAreReadOnlyWhenTheirDirectoryIsWhole) {
    // A null pointer with length 0 must give 1 without any read.
    EXPECT_EQ(platform::ExifOrientation(nullptr, 0), 1);
    // This is EntryAt(6) = 14 + 2 + 72 = 88. The block is 92 bytes, so lengths 88 to 92 read 6
    // even without the 4-byte next link.
    const std::size_t directoryEnd = EntryAt(CameraFields(kTurned, kOrientationIndex).size());
    for (Order o : {Order::Intel, Order::Motorola}) {
        const Bytes b = Good(o);
        for (std::size_t length = 0; length <= b.size(); ++length) {
            EXPECT_EQ(Read(b, length), length >= directoryEnd ? static_cast<int>(kTurned) : 1)
                << Name(o) << " cut to " << length << " of " << b.size() << " bytes";
        }
    }
}

// A WebP file's EXIF chunk comes after its picture: found by walking the chunks, bare TIFF or
// with the JPEG's prefix, and only when the extended header says it is there.
Bytes Chunk(const char* type, const Bytes& payload) {
    // A chunk is a 4-character type, a little-endian 32-bit payload size, then the payload.
    Bytes b(type, type + 4);
    b.resize(8);
    // The size counts only the payload, never the pad byte added below.
    Put32(b, 4, static_cast<std::uint32_t>(payload.size()), Order::Intel);
    b.insert(b.end(), payload.begin(), payload.end());
    // An odd payload gets one zero byte so the next chunk starts on an even offset.
    if (payload.size() % 2) b.push_back(0);
    return b;
}

// The chunks are laid out as extended header, picture, then EXIF last. Tests pass 0x08 in `flags`
// when the header should announce EXIF and 0x00 when it should not.
Bytes Webp(std::uint8_t flags, const Bytes& exif) {
    Bytes body = {'W', 'E', 'B', 'P'};
    for (const Bytes& c : {Chunk("VP8X", {flags, 0, 0, 0, 9, 0, 0, 9, 0, 0}), Chunk("VP8 ", Bytes(13, 0x55)),
                           Chunk("EXIF", exif)})
        body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    // The RIFF size counts everything after its own 8 bytes, which is the body.
    Put32(b, 4, static_cast<std::uint32_t>(body.size()), Order::Intel);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The callback behaves as a file of `size` bytes: at or past the end it returns 0, and otherwise
// it returns at most `size - at` bytes. `size` may be less than `b.size()` to model a cut file,
// but never more.
int WebpRead(const Bytes& b, std::uint64_t size) {
    const platform::ReadAt read = [&](std::uint64_t at, std::uint8_t* out, std::size_t n) -> std::size_t {
        if (at >= size) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), n, out);
        return n;
    };
    return platform::WebpOrientation(read, size);
}

TEST(WebpOrientation, TheExifChunkIsFoundAfterThePicture) {
    for (Order o : {Order::Intel, Order::Motorola}) {
        // `bare` drops the six-byte "Exif\0\0" prefix, so it starts at the TIFF byte-order mark.
        const Bytes prefixed = Good(o), bare(prefixed.begin() + 6, prefixed.end());
        EXPECT_EQ(WebpRead(Webp(0x08, bare), Webp(0x08, bare).size()), static_cast<int>(kTurned)) << Name(o);
        EXPECT_EQ(WebpRead(Webp(0x08, prefixed), Webp(0x08, prefixed).size()), static_cast<int>(kTurned)) << Name(o);
        // The EXIF chunk is still present, but without the header's flag it is not read.
        EXPECT_EQ(WebpRead(Webp(0x00, bare), Webp(0x00, bare).size()), 1) << Name(o) << ": no EXIF flag";
    }
    // Cut anywhere: never a read outside the file, and the orientation only once its directory is in.
    const Bytes good = Good(Order::Intel), file = Webp(0x08, Bytes(good.begin() + 6, good.end()));
    for (std::uint64_t size = 0; size <= file.size(); ++size) {
        const int got = WebpRead(file, size);
        // Any cut may lose the orientation but must never give a third value.
        EXPECT_TRUE(got == 1 || got == static_cast<int>(kTurned)) << size;
    }
    // The RIFF header and "WEBP" take 12 bytes, the extended header chunk 18 and the picture chunk
    // 22 with its pad. That makes 52, and the EXIF chunk header ends at 60, so cutting at 60
    // leaves no TIFF data.
    EXPECT_EQ(WebpRead(file, 60), 1);
}

TEST(WebpIccProfile, TheProfileChunkBeforeThePictureIsReadWhole) {
    const Bytes icc(301, 0x42);  // an odd length: the chunk is padded
    // Unlike Webp, this builder puts the named chunk before the picture chunk.
    const auto file = [&](std::uint8_t flags, const char* name, const Bytes& data) {
        Bytes body = {'W', 'E', 'B', 'P'};
        for (const Bytes& c : {Chunk("VP8X", {flags, 0, 0, 0, 9, 0, 0, 9, 0, 0}), Chunk(name, data),
                               Chunk("VP8 ", Bytes(13, 0x55))})
            body.insert(body.end(), c.begin(), c.end());
        Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
        Put32(b, 4, static_cast<std::uint32_t>(body.size()), Order::Intel);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    const auto read = [](const Bytes& b, std::uint64_t size) {
        return platform::WebpIccProfile(
            [&](std::uint64_t at, std::uint8_t* out, std::size_t n) -> std::size_t {
                if (at >= size) return 0;
                n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
                std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), n, out);
                return n;
            },
            size);
    };
    // 0x20 is the flag these tests use to announce an ICC profile.
    const Bytes good = file(0x20, "ICCP", icc);
    EXPECT_EQ(read(good, good.size()), icc);
    // All three files have the same length, so `good.size()` is their full size.
    EXPECT_TRUE(read(file(0x00, "ICCP", icc), good.size()).empty()) << "no ICC flag";
    // The flag is set but the chunk has another name, so nothing is returned.
    EXPECT_TRUE(read(file(0x20, "XMP ", icc), good.size()).empty()) << "no ICCP chunk";
    // Cut anywhere: the profile whole or nothing.
    for (std::uint64_t size = 0; size < good.size(); ++size) {
        const Bytes got = read(good, size);
        EXPECT_TRUE(got.empty() || got == icc) << size;
    }
    // The header chunks end at 30, the ICCP header adds 8, and 300 of the 301 profile bytes
    // follow. A profile one byte short must come back empty.
    EXPECT_TRUE(read(good, 30 + 8 + 300).empty());
}

}  // namespace
}  // namespace lc::test
