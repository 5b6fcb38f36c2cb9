// The size a JPEG XL file declares, from codestreams written here bit by bit: both forms of the
// size header, the aspect ratios, the orientation, the container's boxes, and files cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/picture/JxlHeader.h"
#include "platform/picture/PictureFacts.h"

namespace lc::test {
namespace {

using platform::Error;
using Bytes = std::vector<std::uint8_t>;

// Bits written least significant first, as the codestream holds them.
class BitWriter {
public:
    // Appends the n lowest bits of value, least significant first, opening a new zero byte every
    // eighth bit. Put(0xFF, 8).Put(0x0A, 8) writes the bytes FF 0A.
    BitWriter& Put(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (bits_ % 8));
        }
        return *this;
    }
    // A length of one of four widths, plus one.
    BitWriter& Length(std::uint32_t value) {
        // Writes a 2-bit selector, then value minus one in the narrowest width that holds it: 300
        // takes selector 0 and 9 bits, 6000 selector 1, 100000 selector 2, and 1<<30 selector 3. A
        // value of 0, or one above 1<<30, fits no width and writes nothing.
        constexpr int kWidths[] = {9, 13, 18, 30};
        for (std::uint32_t selector = 0; selector < 4; ++selector)
            if (value - 1 < (1u << kWidths[selector])) return Put(selector, 2).Put(value - 1, kWidths[selector]);
        return *this;
    }
    [[nodiscard]] Bytes Done() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bits_ = 0;
};

struct Header {
    std::uint32_t width = 0, height = 0;
    // 0 writes the width. Any other value writes none, and the reader derives the width from the
    // height.
    std::uint32_t ratio = 0;
    // Sizes are stored as 5 bits of n/8 minus one, so only multiples of 8 from 8 to 256 can be
    // written; 256 is stored as 31.
    bool small = false;
    int orientation = 0;  // 0: every metadata field at its default
};

Bytes Codestream(const Header& h) {
    BitWriter w;
    // The codestream signature FF 0A, then whether the small form follows.
    w.Put(0xFF, 8).Put(0x0A, 8).Put(h.small ? 1 : 0, 1);
    h.small ? w.Put(h.height / 8 - 1, 5) : w.Length(h.height);
    w.Put(h.ratio, 3);
    // Width is written only when no ratio is given.
    if (h.ratio == 0) h.small ? w.Put(h.width / 8 - 1, 5) : w.Length(h.width);
    if (h.orientation == 0) {
        // One set bit: all metadata at defaults, which the reader reports as orientation 1.
        w.Put(1, 1);
    } else {
        // Not all default, extra fields present, then the orientation minus one in three bits: 6
        // is stored as 5.
        w.Put(0, 1).Put(1, 1).Put(static_cast<std::uint32_t>(h.orientation - 1), 3);
    }
    Bytes b = w.Done();
    // 40 filler bytes, so a reader never runs out inside what follows the header.
    b.resize(b.size() + 40, 0x33);  // what follows
    return b;
}

// A box: a 32-bit big-endian size counting its own 8-byte header, then the 4-character type and
// the body.
Bytes Box(const char* type, const Bytes& body) {
    const auto size = static_cast<std::uint32_t>(body.size() + 8);
    Bytes b{static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Container(const std::vector<Bytes>& boxes) {
    // The 12-byte signature box, then a 20-byte ftyp, so the first box the caller gives starts at
    // offset 32.
    Bytes b{0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const Bytes ftyp = Box("ftyp", {'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' '});
    b.insert(b.end(), ftyp.begin(), ftyp.end());
    for (const Bytes& box : boxes) b.insert(b.end(), box.begin(), box.end());
    return b;
}

Bytes Part(std::uint32_t index, const Bytes& bytes) {
    // A jxlp body opens with a 4-byte part index, the caller's value in its low byte.
    Bytes body{0, 0, 0, static_cast<std::uint8_t>(index)};
    body.insert(body.end(), bytes.begin(), bytes.end());
    return Box("jxlp", body);
}

// Serves the vector through ReadAt: up to count bytes, fewer near the end, none past it. An Error
// thrown by ReadJxlSize becomes nullopt, so a thrown failure and a returned one look the same to
// the tests.
std::optional<platform::JxlSize> Read(const Bytes& file) {
    const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        const std::size_t n = offset >= file.size() ? 0 : std::min<std::size_t>(count, file.size() - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    try {
        return platform::ReadJxlSize(read, file.size());
    } catch (const Error&) {
        return std::nullopt;
    }
}

TEST(JxlHeader, SizesInEveryFormTheHeaderTakes) {
    // A plain codestream, used whole in a jxlc box and split over jxlp parts.
    const Bytes photo = Codestream({6000, 4000});
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t width, height;
        int orientation;
    } cases[] = {
        {"small sizes, multiples of 8", Codestream({.width = 64, .height = 256, .small = true}), 64, 256, 1},
        {"9-bit lengths", Codestream({300, 200}), 300, 200, 1},
        {"13-, 18- and 30-bit lengths", Codestream({6000, 100000}), 6000, 100000, 1},
        {"the largest", Codestream({1u << 30, 1u << 30}), 1u << 30, 1u << 30, 1},
        {"4:3 from the height", Codestream({.height = 3000, .ratio = 3}), 4000, 3000, 1},
        {"16:9 from the height", Codestream({.height = 1080, .ratio = 5}), 1920, 1080, 1},
        {"2:1 from the height", Codestream({.height = 1u << 30, .ratio = 7}), 1u << 31, 1u << 30, 1},
        {"12:10, rounded down", Codestream({.height = 7, .ratio = 2}), 8, 7, 1},
        {"turned", Codestream({.width = 640, .height = 480, .orientation = 6}), 640, 480, 6},
        {"mirrored", Codestream({.width = 640, .height = 480, .orientation = 2}), 640, 480, 2},
        {"in a jxlc box", Container({Box("jxll", {5}), Box("jxlc", photo)}), 6000, 4000, 1},
        {"over jxlp boxes, the first short",
         Container({Part(0, Bytes(photo.begin(), photo.begin() + 3)), Box("Exif", Bytes(10, 0)),
                    Part(0x80, Bytes(photo.begin() + 3, photo.end()))}),
         6000, 4000, 1},
    };
    // Cases with a ratio check the derived width: 3000 high at 4:3 gives 4000, and 7 at 12:10
    // gives 8.4, rounded down to 8. At 2:1, 1<<30 gives 1<<31, wider than a written length can be.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = Read(c.file);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->width, c.width);
        EXPECT_EQ(got->height, c.height);
        EXPECT_EQ(got->orientation, c.orientation);
    }
}

TEST(JxlHeader, FilesCutShortOrWithoutACodestreamFail) {
    const Bytes photo = Codestream({6000, 4000});
    Bytes overrun = Container({Box("jxlc", photo)});
    // The box starts at 32, so byte 35 is its size's low byte. This turns a 55-byte box (7 header
    // bytes, 40 filler, 8 for the box header) into one of 255.
    overrun[12 + 20 + 3] = 0xFF;  // the jxlc box claims more than the file holds
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the signature alone", Bytes{0xFF, 0x0A}},
        {"cut inside the size", Bytes(photo.begin(), photo.begin() + 4)},
        {"a container of no codestream", Container({Box("Exif", Bytes(10, 0))})},
        {"a box overruns the file", overrun},
        {"not JPEG XL", Bytes{0xFF, 0xD8, 0xFF, 0xE0}},
    };
    // Each file must fail, whether ReadJxlSize returns nothing or throws.
    for (const Case& c : cases) EXPECT_FALSE(Read(c.file).has_value()) << c.name;
}

TEST(JxlHeader, PictureFactsTurnTheSizeForAQuarterTurn) {
    const Bytes file = Codestream({.width = 640, .height = 480, .orientation = 8});
    const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        const std::size_t n = offset >= file.size() ? 0 : std::min<std::size_t>(count, file.size() - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    // Orientation 8 is a quarter turn, so the reported size swaps 640 and 480; decoderBytes is
    // expected to be 12 bytes for each pixel.
    const platform::PictureFacts f = platform::ReadPictureFacts(read, file.size(), 96);
    EXPECT_EQ(f.kind, platform::PictureKind::JpegXl);
    EXPECT_EQ(f.width, 480u);
    EXPECT_EQ(f.height, 640u);
    EXPECT_EQ(f.decoderBytes, 640ull * 480 * 12);
}

TEST(JxlHeader, AFramesDurationInTicksBecomesItsDelay) {
    struct Case {
        std::uint32_t ticks, numerator, denominator;
        int ms;
    } cases[] = {
        {5, 100, 1, 50},              // hundredths, as a GIF turned into JPEG XL counts
        {1, 1000, 1, 10},             // a millisecond a tick
        {3, 30000, 1001, 100},        // NTSC's 29.97 ticks a second, rounded
        {1, 3, 1, 333},               // a third of a second
        {0, 100, 1, 100},             // no time given: as browsers show it
        {5, 0, 1, 100},               // no tick given
        {1, 1000000, 1, 10},          // faster than the timer: its step
        {0xFFFFFFFF, 1, 1, 3600000},  // longer than an hour: an hour
    };
    // Ticks a second are numerator over denominator. 3 ticks at 30000/1001 last 3 × 1001 / 30000
    // s, which is 100.1 ms and rounds to 100.
    for (const Case& c : cases)
        EXPECT_EQ(platform::JxlFrameDelayMs(c.ticks, c.numerator, c.denominator), c.ms)
            << c.ticks << " ticks of " << c.denominator << "/" << c.numerator << " s";
}

}  // namespace
}  // namespace lc::test
