// What follows a JPEG's first picture: where that picture ends, the MPF index and the XMP
// directory read and checked against the file, and the file rebuilt with its pictures changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/picture/JpegLayout.h"
#include "platform/picture/JpegMarkers.h"
#include "platform/picture/MpfIndex.h"
#include "platform/picture/XmpDirectory.h"

namespace lc::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a marker segment: 0xFF, the marker, then a big-endian length that counts its own two
// bytes plus the payload, so a 4-byte payload gets the length 00 06.
Bytes Seg(std::uint8_t marker, const Bytes& payload) {
    Bytes s = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Copies the string's bytes as they are, so NULs inside a string built with an explicit length, as
// the XMP and MPF identifiers are, stay in.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A picture's shape as its markers go: no pixels a decoder would accept, but every kind of byte
// a marker walk must step over (stuffed 0xFF, restart markers, fill, a second scan).
Bytes Picture(const std::vector<Bytes>& segments, std::uint8_t seed = 1) {
    // Start of image, then the caller's segments in the order given.
    Bytes b = {0xFF, 0xD8};
    for (const auto& s : segments) b.insert(b.end(), s.begin(), s.end());
    // One scan header, used twice: before the first run of entropy bytes and again after the table
    // that opens the second scan.
    const Bytes sos = Seg(0xDA, {1, 1, 0, 0, 63, 0});
    b.insert(b.end(), sos.begin(), sos.end());
    // The first scan's data: the seed byte, a stuffed FF 00, an FF D3 restart marker and two FF
    // fill bytes that run into the table's own FF C4. Pictures built with different seeds differ
    // byte for byte.
    b.insert(b.end(), {seed, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF});
    const Bytes dht = Seg(0xC4, {0x10, 1, 2, 0xD9});  // a second scan's table, with 0xD9 inside
    b.insert(b.end(), dht.begin(), dht.end());
    b.insert(b.end(), sos.begin(), sos.end());
    // The second scan's data, again with a stuffed FF 00, then the one EOI where a walk of the
    // markers must stop.
    b.insert(b.end(), {0x77, seed, 0xFF, 0x00, 0xFF, 0xD9});
    return b;
}

// Writes v as four bytes starting at at, highest byte first when big and lowest first otherwise.
// The caller must already have made room, as u32 in MpfBlock does by resizing. Example: 0x20030000
// becomes 20 03 00 00 big-endian and 00 00 03 20 little-endian.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (big ? 3 - i : i)));
}
// One entry of the MPF list as MpfBlock writes it. Size and offset start at zero, and Phone::Build
// fills them in.
struct Listed {
    std::uint32_t attributes = 0, size = 0, offset = 0;
};

// The MPF block: its TIFF header, one IFD (version, count, entries) and the entries after it.
Bytes MpfBlock(const std::vector<Listed>& entries, bool big) {
    // The block opens with the four bytes MPF and NUL. base marks where the TIFF header starts,
    // the point that the IFD offset and the list offset are counted from.
    Bytes b = Text(std::string("MPF\0", 4));
    const std::size_t base = b.size();
    // u16 and u32 append in the block's byte order, so the same calls write either an II or an MM
    // block.
    const auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
        b.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        b.resize(b.size() + 4);
        Put32(b, b.size() - 4, v, big);
    };
    // The TIFF header: the byte-order mark, 42, and the IFD's offset, 8, which is just past the
    // header.
    b.insert(b.end(), {static_cast<std::uint8_t>(big ? 'M' : 'I'), static_cast<std::uint8_t>(big ? 'M' : 'I')});
    u16(42);
    u32(8);
    // The IFD holds three 12-byte entries: the version, the count of pictures, and where the list
    // of entries lies.
    u16(3);
    // Version: four undefined bytes, held in the entry itself.
    u16(0xB000), u16(7), u32(4), b.insert(b.end(), {'0', '1', '0', '0'});
    // The count of pictures, a single long. The miscounted case below overwrites this value's
    // first byte.
    u16(0xB001), u16(4), u32(1), u32(static_cast<std::uint32_t>(entries.size()));
    // The list's length is 16 bytes an entry. Its offset from base is 8 for the header, 2 for the
    // entry count, 36 for three entries and 4 for the next-IFD link, 50 in all, which the line
    // below checks.
    u16(0xB002), u16(7), u32(static_cast<std::uint32_t>(16 * entries.size())), u32(8 + 2 + 36 + 4);
    // No next IFD.
    u32(0);
    EXPECT_EQ(b.size() - base, 8u + 2 + 36 + 4);
    // Each entry takes 16 bytes: attributes, size, offset, then a zero word that fills out the 16.
    for (const auto& e : entries) u32(e.attributes), u32(e.size), u32(e.offset), u32(0);
    return b;
}

// One item of the XMP directory as XmpBlock writes it.
struct Item {
    std::string semantic, mime;
    long long length = -1;  // -1: not written
};

// Builds an APP1 payload: the XMP namespace identifier and its NUL (29 bytes), then a
// Container:Directory with one rdf:li per item, in order. extra is pasted among rdf:Description's
// attributes, as the gain map and the older motion photo use it.
Bytes XmpBlock(const std::vector<Item>& items, const std::string& extra = "") {
    std::string x = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description hdrgm:Version=\"1.0\"" + extra +
                    "><Container:Directory><rdf:Seq>";
    for (const auto& i : items) {
        x += "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"" + i.semantic + "\" Item:Mime=\"" +
             i.mime + "\"";
        // A negative length leaves the attribute out, which the noLength case relies on.
        if (i.length >= 0) x += " Item:Length=\"" + std::to_string(i.length) + "\"";
        x += "/></rdf:li>";
    }
    return Text(x + "</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>");
}

// The attributes every Phone gives its first index entry.
constexpr std::uint32_t kPrimary = 0x20030000;

// A phone's file: the first picture with an XMP directory and an MPF index listing the gain map
// that follows it, then a video the directory names. `entries` overrides the index's second
// entry (offset counted from the index as a writer counts it, unless given).
struct Phone {
    // Chooses the MPF block's byte order: MM when true, II when false.
    bool big = false;
    // The gain map is a whole picture of its own, its XMP carrying an hdrgm:Version attribute and
    // no items. Seed 9 keeps its scan bytes apart from the first picture's.
    Bytes gain = Picture({Seg(0xE1, XmpBlock({}, " hdrgm:Version=\"1.0\""))}, 9);
    // 35 bytes in all. The length is given so that the four leading bytes, NULs among them, are
    // kept.
    Bytes video =
        Text(std::string("\0\0\0\x18"
                         "ftypmp42 a motion photo's video",
                         35));
    // Left empty, Build writes the three-item directory with the real lengths. A case sets it to
    // make the directory disagree with the file.
    std::vector<Item> items;
    // Attributes for the index's second entry, 0 unless a case changes them.
    std::uint32_t secondType = 0;
    // When false, the index lists the first picture alone, though the gain map's bytes still
    // follow it.
    bool listGain = true;

    // Builds the first picture twice. The first pass finds its length and where the MPF block
    // sits; then the entries are filled in and the picture is rebuilt. Only field values change,
    // so the rebuilt picture keeps the first pass's length and the offsets stay true, unless
    // adjust adds an entry.
    [[nodiscard]] Bytes Build(const std::function<void(std::vector<Listed>&, std::size_t primaryLength,
                                                       std::size_t base)>& adjust = nullptr) const {
        // The default directory: Primary without a length, then the gain map's and the video's
        // exact lengths.
        std::vector<Item> dir = items;
        if (dir.empty())
            dir = {{"Primary", "image/jpeg"},
                   {"GainMap", "image/jpeg", static_cast<long long>(gain.size())},
                   {"MotionPhoto", "video/mp4", static_cast<long long>(video.size())}};
        std::vector<Listed> entries = {{kPrimary, 0, 0}};
        if (listGain) entries.push_back({secondType, static_cast<std::uint32_t>(gain.size()), 0});
        const auto make = [&](const std::vector<Listed>& e) {
            return Picture({Seg(0xE0, Text("JFIF")), Seg(0xE1, XmpBlock(dir)), Seg(0xE2, MpfBlock(e, big))});
        };
        Bytes primary = make(entries);
        // The searched string includes its NUL, so this finds MPF\0 and steps past those four
        // bytes to the TIFF header, the base that the index's offsets count from.
        const std::size_t base = static_cast<std::size_t>(
            std::search(primary.begin(), primary.end(), std::begin("MPF"), std::end("MPF")) - primary.begin() + 4);
        entries[0].size = static_cast<std::uint32_t>(primary.size());
        // The gain map starts where the first picture ends, counted from base: a 600-byte picture
        // with its base at 90 gives 510.
        if (listGain) entries[1].offset = static_cast<std::uint32_t>(primary.size() - base);
        // adjust sees the filled-in entries and may spoil them before the rebuild.
        if (adjust) adjust(entries, primary.size(), base);
        primary = make(entries);
        // The file is the first picture, the gain map and the video, with nothing between them.
        Bytes file = primary;
        file.insert(file.end(), gain.begin(), gain.end());
        file.insert(file.end(), video.begin(), video.end());
        return file;
    }
};

// PictureEnd gives the offset just past the first picture's EOI, and a false value when the walk
// cannot reach one.
TEST(PictureEnd, StepsOverScansTablesAndFillToTheFirstEoi) {
    // The APP1 payload holds FF D9, which only the segment's length lets the walk step over.
    const Bytes one = Picture({Seg(0xE1, Text("has \xFF\xD9 inside"))});
    EXPECT_EQ(PictureEnd(one), one.size());
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    // Two pictures back to back: the end found is the first one's.
    EXPECT_EQ(PictureEnd(two), one.size());
    struct Case {
        const char* name;
        Bytes bytes;
    } cut[] = {
        {"cut in its scan", Bytes(one.begin(), one.end() - 2)},
        {"cut in a block", Bytes(one.begin(), one.begin() + 7)},
        {"not a JPEG", Text("GIF89a")},
        {"a block longer than the file", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0, 0}},
        {"a block length under 2", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9}},
        {"bytes where a marker must be", {0xFF, 0xD8, 0x12, 0xFF, 0xD9}},
    };
    // Each case must fail: a missing EOI, a cut segment, no SOI, a length of 0xFFFF in an 8-byte
    // file, a length of 1, and a stray byte after SOI.
    for (const auto& c : cut) EXPECT_FALSE(PictureEnd(c.bytes)) << c.name;
}

// Reads a Phone file in both byte orders. It expects the file split at the first picture's end
// into the gain map, tied to index entry 1, and the video, listed nowhere (-1).
TEST(JpegLayout, APhonesFileSplitsIntoTheFirstPictureItsGainMapAndTheVideo) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        Phone phone;
        phone.big = big;
        const Bytes file = phone.Build();
        const JpegLayout layout = ReadJpegLayout(file);
        ASSERT_EQ(layout.fault, "");
        // Build puts nothing between the pieces, so the first picture's end is the file's length
        // less the gain map and the video.
        const std::size_t primary = file.size() - phone.gain.size() - phone.video.size();
        EXPECT_EQ(layout.primaryEnd, primary);
        ASSERT_EQ(layout.tail.size(), 2u);
        EXPECT_EQ(layout.tail[0].at, primary);
        EXPECT_EQ(layout.tail[0].length, phone.gain.size());
        EXPECT_EQ(layout.tail[0].entry, 1);
        EXPECT_EQ(layout.tail[1].length, phone.video.size());
        EXPECT_EQ(layout.tail[1].entry, -1);
        // One value per directory item, in the directory's order; only the gain map is tied to an
        // index entry.
        EXPECT_EQ(layout.xmpEntries, (std::vector<int>{-1, 1, -1}));
    }
    // No index: all of it is kept as it is; nothing after the picture: no tail.
    Bytes plain = Picture({});
    // A picture with nothing after it leaves no tail.
    EXPECT_TRUE(ReadJpegLayout(plain).tail.empty());
    // Seven bytes after a picture with no index become one unlisted piece, which is kept.
    plain.insert(plain.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
    const JpegLayout kept = ReadJpegLayout(plain);
    EXPECT_EQ(kept.fault, "");
    ASSERT_EQ(kept.tail.size(), 1u);
    EXPECT_EQ(kept.tail[0].length, 7u);
    EXPECT_EQ(kept.tail[0].entry, -1);
}

// Each case builds a file whose index or directory cannot be true of it. It expects a fault and an
// empty tail, so nothing is kept from a file that was read wrongly.
TEST(JpegLayout, IndexesThatDoNotMatchTheFileAreFaults) {
    using Adjust = std::function<void(std::vector<Listed>&, std::size_t, std::size_t)>;
    struct Case {
        const char* name;
        Phone phone;
        Adjust adjust;
    };
    // With the gain map and video removed, the index's second entry points at the file's end with
    // size 0, and the case's adjust then gives it 100 bytes there.
    Phone stale;  // what a turn that kept only the first picture left: the index points past the end
    stale.gain.clear();
    stale.video.clear();
    stale.items = {{"Primary", "image/jpeg"}};
    Phone stereo;
    stereo.secondType = 0x020002;
    Phone lengthsDisagree;
    // The directory's lengths, 10 and 5, disagree with the real gain map and video.
    lengthsDisagree.items = {{"Primary", "image/jpeg"}, {"GainMap", "image/jpeg", 10}, {"MotionPhoto", "video/mp4", 5}};
    Phone pastTheEnd;
    pastTheEnd.items = {{"Primary", "image/jpeg"}, {"GainMap", "image/jpeg", 0}, {"MotionPhoto", "video/mp4", 1 << 20}};
    // The gain map's length is made true, so only the video's length, far past the end, is at
    // fault.
    pastTheEnd.items[1].length = static_cast<long long>(pastTheEnd.gain.size());
    Phone noLength;
    // The gain map item has no length.
    noLength.items = {{"Primary", "image/jpeg"}, {"GainMap", "image/jpeg"}};
    Phone unlisted;
    // The gain map's bytes follow the picture, but the index lists the first picture alone.
    unlisted.listGain = false;
    Case cases[] = {
        {"an entry past the end", stale, [&](auto& e, std::size_t, std::size_t) { e[1].size = 100; }},
        {"an entry inside the first picture", Phone{}, [](auto& e, std::size_t, std::size_t) { e[1].offset = 8; }},
        {"an entry at offset 0 besides the first", Phone{}, [](auto& e, std::size_t, std::size_t) { e[1].offset = 0; }},
        {"an entry where no picture starts", Phone{}, [](auto& e, std::size_t, std::size_t) { e[1].offset += 2; }},
        {"the first entry elsewhere", Phone{}, [](auto& e, std::size_t, std::size_t) { e[0].offset = 4; }},
        {"a format other than JPEG", Phone{}, [](auto& e, std::size_t, std::size_t) { e[1].attributes = 0x01000000; }},
        {"two entries overlapping", Phone{},
         [](auto& e, std::size_t, std::size_t) {
             e[1].offset += 16;  // the index grows by the entry added
             // The copy has the same offset and size, so the two entries cover the same bytes.
             e.push_back(e[1]);
         }},
        {"a stereo pair", stereo, nullptr},
        {"directory lengths other than the index's", lengthsDisagree, nullptr},
        {"directory lengths past the end", pastTheEnd, nullptr},
        {"a directory item without a length", noLength, nullptr},
        {"a gain map the index does not list", unlisted, nullptr},
    };
    for (const auto& c : cases) {
        const Bytes file = c.phone.Build(c.adjust);
        const JpegLayout layout = ReadJpegLayout(file);
        // Every case must give a fault and keep nothing.
        EXPECT_NE(layout.fault, "") << c.name;
        EXPECT_TRUE(layout.tail.empty()) << c.name;
    }
    // An index whose count and list disagree, and an older motion photo's video longer than the tail.
    Bytes miscounted = Phone{}.Build();
    // From base: 8 for the header, 2 for the entry count, 12 for the version entry, and 8 for the
    // count entry's tag, type and count. This lands on the count of pictures' first byte, its low
    // byte in II order, so 2 becomes 5 while the list still holds two entries.
    const auto at = std::search(miscounted.begin(), miscounted.end(), std::begin("MPF"), std::end("MPF")) -
                    miscounted.begin() + 4 + 8 + 2 + 12 + 8;
    miscounted[static_cast<std::size_t>(at)] = 5;
    EXPECT_NE(ReadJpegLayout(miscounted).fault, "");
    // An older motion photo names its video by MicroVideoOffset. 39 bytes after the picture are
    // too few for the 40 it names; one more byte makes the read succeed.
    Bytes motion = Picture({Seg(0xE1, XmpBlock({}, " GCamera:MicroVideoOffset=\"40\""))});
    motion.insert(motion.end(), 39, 0x42);
    EXPECT_NE(ReadJpegLayout(motion).fault, "");
    motion.push_back(0x42);
    EXPECT_EQ(ReadJpegLayout(motion).fault, "");
}

// Rebuilds a Phone file with a first picture that is 3 bytes shorter, the same length, or 200
// bytes longer, plus a new gain map. It then reads the result back and expects both indexes to
// match the new pieces.
TEST(JpegLayout, ARebuiltFileHasBothIndexesTrueForTheNewLengths) {
    for (const bool big : {false, true}) {
        for (const int grow : {-3, 0, 200}) {
            SCOPED_TRACE(::testing::Message() << (big ? "MM" : "II") << ", the first picture grows by " << grow);
            Phone phone;
            phone.big = big;
            const Bytes file = phone.Build();
            const JpegLayout layout = ReadJpegLayout(file);
            ASSERT_EQ(layout.fault, "");
            // The first picture changed the way a turn changes it: a block before the index grows or
            // shrinks, so the index moves. The gain map changes length.
            Bytes primary(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(layout.primaryEnd));
            // SOI, the APP0 marker and length, and JFIF: the offset just past the APP0 payload.
            const std::size_t jfif = 2 + 4 + 4;
            // Shrinking drops the payload's last three bytes, leaving only J.
            if (grow < 0) primary.erase(primary.begin() + jfif - 3, primary.begin() + jfif);
            if (grow > 0) primary.insert(primary.begin() + jfif, static_cast<std::size_t>(grow), 'x');
            // The APP0 length's low byte: 6 becomes 3 or 206, which still fits in the byte.
            primary[5] = static_cast<std::uint8_t>(primary[5] + grow);  // the APP0 length
            // A new gain map with a different XMP and seed 10, so both its length and its bytes
            // differ from the old one.
            const Bytes gain = Picture({Seg(0xE1, XmpBlock({}, " hdrgm:Version=\"1.0\" turned=\"yes\""))}, 10);
            std::string fault;
            // The old layout and file say where the kept pieces lie. The list of new pictures has
            // the gain map second; the video is not in it and is expected to come over as it was.
            const Bytes out = AssembleJpeg(layout, file, primary, {{}, gain}, fault);
            ASSERT_EQ(fault, "");
            const JpegLayout again = ReadJpegLayout(out);
            ASSERT_EQ(again.fault, "");
            const MpfIndex& mpf = again.mpf;
            ASSERT_EQ(mpf.entries.size(), 2u);
            // The index now describes the new file: the first entry spans the whole first picture
            // from 0, and the gain map's entry, added to base, lands at that picture's end.
            EXPECT_EQ(mpf.entries[0].size, again.primaryEnd);
            EXPECT_EQ(mpf.entries[0].offset, 0u);
            EXPECT_EQ(mpf.base + mpf.entries[1].offset, again.primaryEnd);
            EXPECT_EQ(mpf.entries[1].size, gain.size());
            ASSERT_EQ(again.tail.size(), 2u);
            EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(again.tail[0].at),
                            out.begin() + static_cast<std::ptrdiff_t>(again.tail[0].at + again.tail[0].length)),
                      gain);
            // The video: byte for byte, at the end.
            EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(phone.video.size()), out.end()), phone.video);
            EXPECT_EQ(again.tail[1].length, phone.video.size());
            // The XMP directory's length attributes must carry the new gain map's length and the
            // unchanged video's.
            const auto xmp = ReadXmpDirectory(out);
            ASSERT_TRUE(xmp);
            ASSERT_EQ(xmp->items.size(), 3u);
            EXPECT_EQ(xmp->items[1].length, gain.size());
            EXPECT_EQ(xmp->items[2].length, phone.video.size());
            // Every byte of the first picture but its index and the gain map's length is as given.
            EXPECT_EQ(out.size(), primary.size() +
                                      (std::to_string(gain.size()).size() - std::to_string(phone.gain.size()).size()) +
                                      gain.size() + phone.video.size());
        }
    }
}

// Reads a directory written with single quotes, element-form values and a padding attribute, then
// rewrites one length.
TEST(XmpDirectory, ReadsAttributesAndElementsAndRewritesOnlyTheLengthDigits) {
    const std::string body = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                             "<Container:Directory><rdf:Seq><rdf:li><Container:Item Item:Semantic='Primary' "
                             "Item:Padding=\"4\"/></rdf:li><rdf:li><Container:Item><Item:Semantic>GainMap"
                             "</Item:Semantic><Item:Length>1234</Item:Length></Container:Item></rdf:li>"
                             "</rdf:Seq></Container:Directory>";
    const Bytes jpeg = Picture({Seg(0xE1, Text(body))});
    const auto dir = ReadXmpDirectory(jpeg);
    ASSERT_TRUE(dir);
    ASSERT_EQ(dir->items.size(), 2u);
    EXPECT_EQ(dir->items[0].semantic, "Primary");
    EXPECT_EQ(dir->items[0].padding, 4u);
    // An item with no length gives an empty value.
    EXPECT_FALSE(dir->items[0].length);
    EXPECT_EQ(dir->items[1].semantic, "GainMap");
    EXPECT_EQ(dir->items[1].length, 1234u);
    // One value per item: nullopt leaves the first item untouched, and 98765 replaces 1234.
    const auto out = WithItemLengths(jpeg, {std::nullopt, 98765});
    ASSERT_TRUE(out);
    std::string expected = body;
    expected.replace(expected.find("1234"), 4, "98765");
    // Building the expected picture with Seg recomputes the APP1 length, so the rewrite must also
    // raise that length by one for the added digit.
    EXPECT_EQ(*out, Picture({Seg(0xE1, Text(expected))}));
}

}  // namespace
}  // namespace lc::platform
