// The HEIF box walker over files written here box by box: the primary item's size and turn
// however the boxes are laid out, and a clean failure for every way the boxes can lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture/HeifBoxes.h"
#include "platform/picture/PictureFacts.h"

namespace lc::test {
namespace {

using platform::Error;
using Bytes = std::vector<std::uint8_t>;

// Appends v with the most significant byte first, so 16 becomes 00 00 00 10. Every multi-byte
// field written here uses this byte order.
void Be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Appends only the low 16 bits of v, high byte first. It takes a 32-bit value so callers can pass
// item ids and masked flags without casting.
void Be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes a 32-bit size that counts the 8-byte header, then exactly four type characters, then the
// body. Box("irot", {1}) is 9 bytes long, with 9 in its size field.
Bytes Box(const char* type, const Bytes& body) {
    Bytes b;
    Be32(b, static_cast<std::uint32_t>(8 + body.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// Puts the version byte and the 24-bit flags (top byte, then the low 16 bits) ahead of the body. A
// full box is therefore 12 bytes plus its body.
Bytes FullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    Bytes b{version};
    b.push_back(static_cast<std::uint8_t>(flags >> 16));
    Be16(b, flags & 0xFFFF);
    b.insert(b.end(), body.begin(), body.end());
    return Box(type, b);
}
// Writes the major brand, a zero minor version and each compatible brand in turn. Without a list,
// mif1 is the only compatible brand.
Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible = {"mif1"}) {
    Bytes b(major, major + 4);
    Be32(b, 0);
    for (const char* c : compatible) b.insert(b.end(), c, c + 4);
    return Box("ftyp", b);
}
// Version 0 stores the item id in 16 bits and any other version stores it in 32, so an id above
// 65535 needs version 1.
Bytes Pitm(std::uint32_t item, std::uint8_t version = 0) {
    Bytes b;
    version == 0 ? Be16(b, item) : Be32(b, item);
    return FullBox("pitm", version, 0, b);
}
// Width and then height, each a 32-bit field after the full-box header, 20 bytes in all.
Bytes Ispe(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    Be32(b, w);
    Be32(b, h);
    return FullBox("ispe", 0, 0, b);
}
// A plain box whose single body byte carries the turn count.
Bytes Irot(std::uint8_t turns) {
    return Box("irot", {turns});
}
struct Association {
    std::uint32_t item;
    std::vector<std::uint32_t> properties;  // 1-based; the essential bit is set on each
};
// Version 0 writes 16-bit item ids and any other version writes 32-bit ones. With `wide`, flag 1
// is set and each index takes 16 bits with 0x8000 as the essential bit; otherwise it takes 7 bits
// under 0x80. Index 3 becomes 0x83 narrow, or 0x80 0x03 wide.
Bytes Ipma(const std::vector<Association>& entries, std::uint8_t version = 0, bool wide = false) {
    Bytes b;
    Be32(b, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        version == 0 ? Be16(b, e.item) : Be32(b, e.item);
        b.push_back(static_cast<std::uint8_t>(e.properties.size()));
        for (const std::uint32_t p : e.properties)
            wide ? Be16(b, 0x8000 | p) : b.push_back(static_cast<std::uint8_t>(0x80 | p));
    }
    return FullBox("ipma", version, wide ? 1 : 0, b);
}
// The properties go into ipco in the order given, which fixes their 1-based indices. The ipma
// bytes follow exactly as passed, so several ipma boxes can be concatenated into one argument.
Bytes Iprp(const std::vector<Bytes>& properties, const Bytes& ipma) {
    Bytes ipco;
    for (const Bytes& p : properties) ipco.insert(ipco.end(), p.begin(), p.end());
    return Box("iprp", Cat({Box("ipco", ipco), ipma}));
}
// Every meta starts with a 32-byte hdlr of zeros, so hdlr's size field sits 12 bytes into meta,
// right after meta's header, version and flags. The tests that patch bytes rely on this layout.
Bytes Meta(std::initializer_list<Bytes> children) {
    return FullBox("meta", 0, 0, Cat({FullBox("hdlr", 0, 0, Bytes(20, 0)), Cat(children)}));
}
Bytes Mdat(std::size_t n) {
    return Box("mdat", Bytes(n, 0x5A));
}

// A HEIC as an encoder writes it: item 1 is the picture, item 2 its thumbnail (another size).
Bytes Heic(std::uint32_t w, std::uint32_t h, std::optional<std::uint8_t> turns = std::nullopt) {
    // Property indices follow this order: 1 is hvcC, 2 the thumbnail's 320x240 ispe, 3 the
    // picture's ispe, and 4 the irot when a turn is given. Item 2 is listed first in ipma, so the
    // walker must match the pitm's item id rather than take the first ispe it meets.
    std::vector<Bytes> properties{Box("hvcC", Bytes(23, 1)), Ispe(320, 240), Ispe(w, h)};
    std::vector<std::uint32_t> mine{1, 3};
    if (turns) {
        properties.push_back(Irot(*turns));
        mine.push_back(4);
    }
    return Cat({Ftyp("heic"), Meta({Pitm(1), Iprp(properties, Ipma({{2, {1, 2}}, {1, mine}}))}), Mdat(64)});
}

// The three fields the tests compare, with a defaulted equality so EXPECT_EQ checks them all at
// once.
struct Result {
    std::uint32_t width, height;
    int turns;
    bool operator==(const Result&) const = default;
};

// A `declared` of 0 passes the vector's own size; a larger value lets a test claim bytes the
// reader cannot deliver. Only platform::Error becomes nullopt, so any other exception still fails
// the test.
std::optional<Result> Walk(const Bytes& file, std::uint64_t declared = 0) {
    // Reads return 0 at or past the end and a short count near it, which is how the walker sees a
    // file cut off.
    const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min<std::size_t>(count, file.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    try {
        const platform::HeifPrimary p = platform::ReadHeifPrimary(read, declared ? declared : file.size());
        return Result{p.width, p.height, p.quarterTurns};
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Only the first bytes are given, so the check must work on a bare ftyp. A HEIF brand may be the
// major brand or any compatible one, while an MP4's brands are not enough.
TEST(HeifBoxes, TheFirstBytesNameAHeifBrand) {
    struct Case {
        const char* name;
        Bytes head;
        bool heif;
    } cases[] = {
        {"heic major brand", Ftyp("heic"), true},
        {"avif major brand", Ftyp("avif", {"mif1", "miaf"}), true},
        {"generic major, heic among the compatible", Ftyp("abcd", {"isom", "heic"}), true},
        {"an MP4 video", Ftyp("isom", {"iso2", "mp41"}), false},
        {"no ftyp first", Box("free", Bytes(12, 0)), false},
        {"too short to hold a brand", Bytes{0, 0, 0, 16, 'f', 't', 'y', 'p'}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::IsHeifStart(c.head), c.heif) << c.name;
}

TEST(HeifBoxes, ThePrimaryItemsSizeAndTurnHoweverTheBoxesAreLaidOut) {
    // Item 70000 does not fit in 16 bits, so pitm and ipma both use version 1, and `wide` makes
    // ipma write 16-bit property indices. av1C is index 1 and the ispe is index 2.
    const Bytes wideIpma = Cat({Ftyp("avif"), Meta({Pitm(70000, 1), Iprp({Box("av1C", Bytes(4, 0)), Ispe(6000, 4000)},
                                                                         Ipma({{70000, {1, 2}}}, 1, true))})});
    // A 64-bit box size on `mdat` before `meta`; a box of size 0 running to the end of the file.
    Bytes large{0, 0, 0, 1, 'm', 'd', 'a', 't'};
    // A size field of 1 says a 64-bit size follows the type. The 64-bit size of 26 is the 16-byte
    // header plus the 10 body bytes inserted next.
    Be32(large, 0), Be32(large, 16 + 10);
    large.insert(large.end(), 10, 0);
    Bytes toEnd = Meta({Pitm(1), Iprp({Ispe(5, 6)}, Ipma({{1, {1}}}))});
    // A zero size makes meta run to the end of the file. Meta is the last box in its case below,
    // so it still covers exactly its own bytes.
    toEnd[0] = toEnd[1] = toEnd[2] = toEnd[3] = 0;
    // The property association split over two ipma boxes, and a uuid box among the meta's children.
    const Bytes split =
        Cat({Ftyp("heic"), Meta({Box("uuid", Bytes(20, 7)), Pitm(3),
                                 Iprp({Irot(1), Ispe(100, 50)}, Cat({Ipma({{3, {1}}}), Ipma({{3, {2}}})}))})});
    // In `split`, item 3 gets the irot (index 1) from the first ipma and the ispe (index 2) from
    // the second, so {100, 50, 1} needs both boxes merged. The 0xFF turn expects 3, so only the
    // low two bits count. The all-ones sizes are reported as they stand rather than rejected.
    struct Case {
        const char* name;
        Bytes file;
        Result want;
    } cases[] = {
        {"heic with a thumbnail", Heic(4032, 3024), {4032, 3024, 0}},
        {"a quarter turn", Heic(4032, 3024, 1), {4032, 3024, 1}},
        {"a half turn", Heic(640, 480, 2), {640, 480, 2}},
        {"the turn's high bits are reserved", Heic(640, 480, 0xFF), {640, 480, 3}},
        {"32-bit item ids, wide property indices", wideIpma, {6000, 4000, 0}},
        {"a 64-bit size, then a box to the end", Cat({Ftyp("heic"), large, toEnd}), {5, 6, 0}},
        {"associations in two ipma boxes", split, {100, 50, 1}},
        {"a header bomb", Heic(0xFFFFFFFF, 0xFFFFFFFF), {0xFFFFFFFF, 0xFFFFFFFF, 0}},
    };
    // ASSERT_TRUE returns from the whole test, so once a case fails to open, the later cases do
    // not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = Walk(c.file);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

TEST(HeifBoxes, BoxesThatLieFailCleanly) {
    const Bytes good = Heic(640, 480);
    Bytes overrun = good;
    overrun[Ftyp("heic").size() + 3] += 100;  // meta claims more than the file holds
    // The offset past ftyp skips meta's 8-byte header and its 4 version and flag bytes to reach
    // hdlr's size field, and +3 is that field's low byte. 0xF0 makes hdlr 240 bytes, more than the
    // 171-byte meta that Heic builds around it.
    Bytes inner = Heic(640, 480);
    // The hdlr inside meta claims more than meta holds.
    inner[Ftyp("heic").size() + 12 + 3] = 0xF0;
    // The same byte set to 4, below the 8 bytes that any box header needs.
    Bytes tiny = Heic(640, 480);
    tiny[Ftyp("heic").size() + 12 + 3] = 4;  // a box smaller than its own header
    // Each of the next five files has a sound box structure and differs from a good file only in
    // its item data. They have, in order: no pitm; an irot as the only property; the ispe tied to
    // item 2; index 2 with one property in ipco; and a zero width.
    const Bytes noPitm = Cat({Ftyp("heic"), Meta({Iprp({Ispe(1, 1)}, Ipma({{1, {1}}}))})});
    const Bytes noIspe = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Irot(1)}, Ipma({{1, {1}}}))})});
    const Bytes otherItem = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Ispe(9, 9)}, Ipma({{2, {1}}}))})});
    const Bytes badIndex = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Ispe(9, 9)}, Ipma({{1, {2}}}))})});
    const Bytes empty = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Ispe(0, 9)}, Ipma({{1, {1}}}))})});
    Bytes countLies = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Ispe(9, 9)}, Ipma({{1, {1}}}))})});
    // The last 8 bytes are ipma's body, and this is the top byte of its entry count. The count
    // becomes 0x7F000001 while only one 4-byte entry follows.
    countLies[countLies.size() - 8] = 0x7F;  // ipma's entry count far past its end
    const Bytes noMeta = Cat({Ftyp("heic"), Mdat(100)});
    // The last case holds 60 bytes but declares the whole file's size, so reads inside the claimed
    // range come back short.
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t declared = 0;
    } cases[] = {
        {"meta overruns the file", overrun},
        {"a child overruns meta", inner},
        {"a box smaller than its header", tiny},
        {"no primary item", noPitm},
        {"the primary item has no ispe", noIspe},
        {"the ispe belongs to another item", otherItem},
        {"a property index past ipco", badIndex},
        {"an empty size", empty},
        {"ipma's count runs past its end", countLies},
        {"no meta at all", noMeta},
        {"the file shrank after its size was taken", Bytes(good.begin(), good.begin() + 60), good.size()},
    };
    for (const Case& c : cases) EXPECT_FALSE(Walk(c.file, c.declared).has_value()) << c.name;
    // Every prefix of a good file gives the right answer or fails; none crashes.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        const auto got = Walk(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        if (got) {
            EXPECT_EQ(*got, (Result{640, 480, 0})) << n;
        }
    }
}

// Item `id` of type `type` in an iinf of version-2 infe boxes.
Bytes Iinf(const std::vector<std::pair<std::uint32_t, const char*>>& items) {
    // iinf version 0 takes a 16-bit entry count. Each infe version 2 holds a 16-bit item id, a
    // zero protection index, the four-character item type, and an empty name ended by its 0 byte.
    Bytes b;
    Be16(b, static_cast<std::uint32_t>(items.size()));
    for (const auto& [id, type] : items) {
        Bytes e;
        Be16(e, id);
        Be16(e, 0);
        e.insert(e.end(), type, type + 4);
        e.push_back(0);  // no name
        const Bytes infe = FullBox("infe", 2, 0, e);
        b.insert(b.end(), infe.begin(), infe.end());
    }
    return FullBox("iinf", 0, 0, b);
}
// One item's single extent: version 1 with 4-byte offsets and lengths, in idat (method 1) or in the file.
Bytes Iloc(std::uint32_t id, bool inIdat, std::uint32_t offset, std::uint32_t length) {
    // 0x44 sets 4-byte offsets and lengths, and 0x00 sets no base offset and no index. Then come
    // one item, its id, the construction method (1 reads from idat, 0 from the file), data
    // reference 0 and one extent.
    Bytes b{0x44, 0x00};
    Be16(b, 1);
    Be16(b, id);
    Be16(b, inIdat ? 1 : 0);
    Be16(b, 0);  // data reference
    Be16(b, 1);  // one extent
    Be32(b, offset);
    Be32(b, length);
    return FullBox("iloc", 1, 0, b);
}
// A grid record: 2x2 tiles on a canvas of w x h, with 32-bit fields when `wide`.
Bytes GridRecord(std::uint32_t w, std::uint32_t h, bool wide = false) {
    // Version 0, then flags whose bit 1 chooses 32-bit canvas fields, then rows and columns, each
    // stored minus one, so 1 and 1 give a 2x2 grid.
    Bytes b{0, static_cast<std::uint8_t>(wide ? 1 : 0), 1, 1};
    // The commas sequence the two writes inside each branch.
    wide ? (Be32(b, w), Be32(b, h)) : (Be16(b, w), Be16(b, h));
    return b;
}
Bytes OverlayRecord(std::uint32_t w, std::uint32_t h) {
    // Version 0 and flags 0, so the canvas fields are 16 bits wide. Four 16-bit fill values of
    // 0xFFFF come before the width and height.
    Bytes b{0, 0};
    for (int i = 0; i < 4; ++i) Be16(b, 0xFFFF);
    Be16(b, w), Be16(b, h);
    return b;
}
// Width and height as numerator and denominator pairs, then both offsets as 0/1. Negative values
// are written in two's complement through the unsigned cast.
Bytes Clap(std::int32_t wn, std::int32_t wd, std::int32_t hn, std::int32_t hd) {
    Bytes b;
    for (const std::int32_t v : {wn, wd, hn, hd, 0, 1, 0, 1}) Be32(b, static_cast<std::uint32_t>(v));
    return Box("clap", b);
}

// A phone's photo: item 1 a grid of `declared` size whose record is `record`, in idat or in the file.
Bytes Grid(std::pair<std::uint32_t, std::uint32_t> declared, const Bytes& record, bool inIdat = true,
           const char* type = "grid") {
    // The only property, index 1, is an ispe with the declared size, while the record carries the
    // canvas the item will build.
    const std::vector<Bytes> properties{Ispe(declared.first, declared.second)};
    const Bytes head = Ftyp("heic");
    // In idat, iinf lists an hvc1 item 2 before item 1, so the type lookup has to go by id. The
    // extent starts at offset 0 of idat's body.
    if (inIdat)
        return Cat({head, Meta({Pitm(1), Iinf({{2, "hvc1"}, {1, type}}),
                                Iloc(1, true, 0, static_cast<std::uint32_t>(record.size())), Box("idat", record),
                                Iprp(properties, Ipma({{1, {1}}}))})});
    // The record at the start of mdat's body, after the meta box, whose size does not depend on it.
    const Bytes meta = Meta({Pitm(1), Iinf({{1, type}}), Iloc(1, false, 0, 0), Iprp(properties, Ipma({{1, {1}}}))});
    // iloc writes fixed 4-byte fields, so a meta built with offset 0 has the same size as the real
    // one. Adding mdat's 8-byte header then gives the record's offset in the file.
    const auto at = static_cast<std::uint32_t>(head.size() + meta.size() + 8);
    return Cat({head,
                Meta({Pitm(1), Iinf({{1, type}}), Iloc(1, false, at, static_cast<std::uint32_t>(record.size())),
                      Iprp(properties, Ipma({{1, {1}}}))}),
                Box("mdat", record)});
}

// Only a canvas equal to the ispe opens; a record larger or smaller fails. So do a 3-byte record,
// an extent at offset 100 of an 8-byte idat, and a grid item with no iloc entry.
TEST(HeifBoxes, APictureMadeOfOthersMustBuildTheCanvasItDeclares) {
    struct Case {
        const char* name;
        Bytes file;
        bool opens;
    } cases[] = {
        {"a phone's grid, its record in idat", Grid({4032, 3024}, GridRecord(4032, 3024)), true},
        {"the record in the file", Grid({4032, 3024}, GridRecord(4032, 3024), false), true},
        {"32-bit canvas fields", Grid({70000, 10}, GridRecord(70000, 10, true)), true},
        {"an overlay of its declared size", Grid({800, 600}, OverlayRecord(800, 600), true, "iovl"), true},
        {"a small ispe over a huge grid", Grid({64, 64}, GridRecord(32767, 32767)), false},
        {"the same, the record in the file", Grid({64, 64}, GridRecord(32767, 32767), false), false},
        {"a grid smaller than declared", Grid({4032, 3024}, GridRecord(4032, 3000)), false},
        {"a huge overlay canvas", Grid({64, 64}, OverlayRecord(60000, 60000), true, "iovl"), false},
        {"the record cut short", Grid({64, 64}, Bytes{0, 0, 1}), false},
        {"the record past idat",
         Cat({Ftyp("heic"), Meta({Pitm(1), Iinf({{1, "grid"}}), Iloc(1, true, 100, 8), Box("idat", GridRecord(64, 64)),
                                  Iprp({Ispe(64, 64)}, Ipma({{1, {1}}}))})}),
         false},
        {"no iloc for the grid",
         Cat({Ftyp("heic"), Meta({Pitm(1), Iinf({{1, "grid"}}), Iprp({Ispe(64, 64)}, Ipma({{1, {1}}}))})}), false},
    };
    // Only whether a size comes back is checked, not the size itself.
    for (const Case& c : cases) EXPECT_EQ(Walk(c.file).has_value(), c.opens) << c.name;
}

TEST(HeifBoxes, ACleanApertureCropsTheSizeTheDecoderGives) {
    // The crop, then the turn, or in the order the file lists them.
    const auto cropped = [](const Bytes& clap, bool turnFirst = false) {
        // Properties are ispe (1), clap (2) and irot (3). With `turnFirst` the association order
        // becomes 1, 3, 2, so the turn is applied before the crop.
        const Bytes file =
            Cat({Ftyp("heic"), Meta({Pitm(1), Iprp({Ispe(4032, 3024), clap, Irot(1)},
                                                   Ipma({{1, turnFirst ? std::vector<std::uint32_t>{1, 3, 2}
                                                                       : std::vector<std::uint32_t>{1, 2, 3}}}))})});
        // Unlike Walk, nothing here catches platform::Error, so the EXPECT_THROW cases see it.
        const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
            const std::size_t n = offset >= file.size() ? 0 : std::min<std::size_t>(count, file.size() - offset);
            std::memcpy(out, file.data() + offset, n);
            return n;
        };
        const platform::PictureFacts f = platform::ReadPictureFacts(read, file.size(), 96);
        return std::pair{f.width, f.height};  // turned
    };
    // A 4000x3000 crop followed by a quarter turn gives 3000 wide by 4000 high.
    EXPECT_EQ(cropped(Clap(4000, 1, 3000, 1)), (std::pair{3000u, 4000u}));
    // 7999/2 is 3999.5 and 3001/2 is 1500.5; they round to 4000 and 1501 before the turn swaps
    // them.
    EXPECT_EQ(cropped(Clap(7999, 2, 3001, 2)), (std::pair{1501u, 4000u}));  // halves round up
    // 9000 is clamped to 4032 and 3024, and the turn then swaps them.
    EXPECT_EQ(cropped(Clap(9000, 1, 9000, 1)), (std::pair{3024u, 4032u}));  // no larger than the picture
    EXPECT_EQ(cropped(Clap(3000, 1, 4000, 1), true), (std::pair{3000u, 4000u}));
    // Turned first, the picture is 3024 wide and 4032 high. The 4000 crop width is therefore
    // clamped to 3024, while the height becomes 3000.
    EXPECT_EQ(cropped(Clap(4000, 1, 3000, 1), true), (std::pair{3024u, 3000u}));
    // A negative numerator and a zero denominator each throw.
    EXPECT_THROW(cropped(Clap(-5, 1, 10, 1)), Error);
    EXPECT_THROW(cropped(Clap(10, 0, 10, 1)), Error);
}

// The decoder turns a picture that is only turned itself, and leaves one also cropped or mirrored
// to the library: it must know which is which.
TEST(HeifBoxes, ACropOrAMirrorBesideTheTurnIsReported) {
    struct Case {
        const char* name;
        std::vector<Bytes> extra;
        bool cropped, mirrored;
    };
    // Each extra property is appended after ispe (1) and irot (2) and associated by its new
    // 1-based index. imir with 0 or with 1 is reported as a mirror either way.
    const Case cases[] = {
        {"turned only", {}, false, false},
        {"cropped", {Clap(100, 1, 50, 1)}, true, false},
        {"mirrored", {Box("imir", {1})}, false, true},
        {"both", {Box("imir", {0}), Clap(90, 1, 40, 1)}, true, true},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> properties{Ispe(200, 100), Irot(1)};
        std::vector<std::uint32_t> mine{1, 2};
        for (const Bytes& p : c.extra) {
            properties.push_back(p);
            mine.push_back(static_cast<std::uint32_t>(properties.size()));
        }
        const Bytes file = Cat({Ftyp("heic"), Meta({Pitm(1), Iprp(properties, Ipma({{1, mine}}))})});
        const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
            const std::size_t n = offset >= file.size() ? 0 : std::min<std::size_t>(count, file.size() - offset);
            std::memcpy(out, file.data() + offset, n);
            return n;
        };
        // Called without a try, so an Error here fails the test.
        const platform::HeifPrimary p = platform::ReadHeifPrimary(read, file.size());
        EXPECT_EQ(p.quarterTurns, 1) << c.name;
        EXPECT_EQ(p.cropped, c.cropped) << c.name;
        EXPECT_EQ(p.mirrored, c.mirrored) << c.name;
    }
}

TEST(HeifBoxes, PictureFactsTurnTheDeclaredSizeAndCountTheDecodersBuffers) {
    // The irot of 1 swaps the declared 4000x3000 to 3000 wide and 4000 high.
    const Bytes file = Heic(4000, 3000, 1);
    const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        const std::size_t n = offset >= file.size() ? 0 : std::min<std::size_t>(count, file.size() - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    // decoderBytes uses the unturned sides, each rounded up to whole 64-pixel blocks: 4000 to 4032
    // (63 blocks) and 3000 to 3008 (47 blocks).
    const platform::PictureFacts f = platform::ReadPictureFacts(read, file.size(), 96);
    EXPECT_EQ(f.kind, platform::PictureKind::Heif);
    EXPECT_EQ(f.width, 3000u);
    EXPECT_EQ(f.height, 4000u);
    // Whole coding blocks: a codec may hand over the spare rows and columns of the last ones.
    EXPECT_EQ(f.decoderBytes, 4032ull * 3008 * 10);
}

TEST(HeifBoxes, ACodedSideIsWholeCodingBlocks) {
    // Sides round up to a multiple of 64, so 65 goes to 128 and 3000 to 3008. 0xFFFFFFFF rounds to
    // 2^32, which only the 64-bit result can hold.
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {{1, 64},    {64, 64},     {65, 128},
                                                             {110, 128}, {3000, 3008}, {0xFFFFFFFFu, 0x100000000ull}};
    for (const auto& [side, coded] : cases) EXPECT_EQ(platform::HeifCodedSide(side), coded) << side;
    // 30000 rounds up to 30016 and 150 to 192.
    EXPECT_EQ(platform::HeifCodedPixels(30000, 150), 30016ull * 192);
    // The largest sides a file can declare: every pixel there is, never a product wrapped to 0.
    EXPECT_EQ(platform::HeifCodedPixels(0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
    // 2^32 times 64 fits in 64 bits, so this product is exact. Both sides at 2^32 would give 2^64,
    // one past the largest value, which is why that product is held at UINT64_MAX.
    EXPECT_EQ(platform::HeifCodedPixels(0xFFFFFFFFu, 1), 0x100000000ull * 64);
}

}  // namespace
}  // namespace lc::test
