// The AVIF sequence's sample table over files written here box by box: where each frame lies, how
// long it shows, which frames decode on their own, how often it plays, and a clean failure for
// every way a table can point outside its file or contradict itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture/AvifSequence.h"

namespace lc::test {
namespace {

using platform::AvifSequence;
using platform::Error;
using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of v, most significant byte first, which is how ISO boxes store
// numbers; Put(b, 0x0102, 2) appends 01 02.
void Put(Bytes& b, std::uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
// A plain box is a four-byte size that counts its own eight-byte header, then the four-character
// type, then the body, so Box("mdat", {1, 2, 3}) is 11 bytes long.
Bytes Box(const char* type, const Bytes& body) {
    Bytes b;
    Put(b, 8 + body.size(), 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// A full box puts the version in the top byte and the flags in the low three bytes of one
// big-endian word, ahead of the body.
Bytes Full(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    Bytes b;
    Put(b, std::uint32_t{version} << 24 | flags, 4);
    b.insert(b.end(), body.begin(), body.end());
    return Box(type, b);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Writes each word big-endian in `bytes` bytes, four by default, the width the sample tables and
// headers use for their entries.
Bytes Table(const std::vector<std::uint64_t>& words, int bytes = 4) {
    Bytes b;
    for (const std::uint64_t w : words) Put(b, w, bytes);
    return b;
}

// A sequence of three frames (5, 6 and 7 bytes) in two chunks, as a writer lays it out; each
// field can be changed before the file is made.
struct Spec {
    std::vector<std::uint32_t> sizes{5, 6, 7};
    std::uint32_t fixedSize = 0;                        // stsz's one size for all
    std::optional<std::uint32_t> listed;                // stsz's count, when not the sizes'
    std::vector<std::uint32_t> chunks{2, 1};            // samples in each chunk, for the offsets
    // The default runs put two frames in each chunk from chunk 1 and one frame in each chunk from
    // chunk 2. With chunks {2, 1} that places frames 0 and 1 in the first chunk and frame 2 in the
    // second.
    std::vector<std::uint64_t> runs{1, 2, 1, 2, 1, 1};  // stsc: first chunk, samples a chunk, description
    // Frame 0 lasts 100 ticks and frames 1 and 2 last 250 each, which is 100 ms and 250 ms at
    // timescale 1000.
    std::vector<std::uint64_t> times{1, 100, 2, 250};   // stts: count, duration
    // These are one-based sync frames: the first and third frames decode on their own and the
    // second does not.
    std::optional<std::vector<std::uint64_t>> keys = std::vector<std::uint64_t>{1, 3};
    bool co64 = false;
    std::int64_t shift = 0;  // added to every chunk offset
    std::uint32_t timescale = 1000;
    std::optional<std::uint32_t> elstFlags;  // no edit list when unset
    // With the repeat flag set, these give 1050 / 350 = 3 plays.
    std::uint64_t trackDuration = 1050, segment = 350;
    bool av1C = true;
    std::uint16_t width = 64, height = 48;
    std::optional<Bytes> colr = Bytes{'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9};  // BT.2020, PQ; full range added
    bool alpha = false;
    // The number of frames the alpha track's stsz lists; their sizes cycle through the colour
    // sizes.
    std::uint32_t alphaFrames = 3;
    const char* brand = "avis";
    std::function<void(Bytes&)> edit;  // on the finished file
};

// Builds an av01 visual sample entry: reserved bytes, a data reference index, width and height, 72
// dpi resolutions as 16.16 numbers, one frame per sample, a blank compressor name, depth 24 and a
// pre-defined -1, then the child boxes. The third av1C byte gives the colour track ten bits with
// 4:2:0 subsampling and the alpha track monochrome, as the first test expects. Only the colour
// track gets colr, with a trailing 0x80 that the first test reads as full range. Only the alpha
// track gets the auxiliary alpha URN.
Bytes SampleEntry(const Spec& s, bool alpha) {
    Bytes v(6, 0);
    Put(v, 1, 2);  // data reference index
    v.resize(v.size() + 16, 0);
    Put(v, s.width, 2);
    Put(v, s.height, 2);
    Put(v, 0x00480000, 4), Put(v, 0x00480000, 4), Put(v, 0, 4), Put(v, 1, 2);
    v.resize(v.size() + 32, 0);
    Put(v, 24, 2), Put(v, 0xFFFF, 2);
    if (s.av1C) v = Cat({v, Box("av1C", {0x81, 0x00, alpha ? std::uint8_t{0x10} : std::uint8_t{0x4C}, 0x00})});
    if (s.colr && !alpha) v = Cat({v, Box("colr", Cat({*s.colr, {0x80}}))});
    if (alpha) {
        const std::string urn = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
        Bytes u(urn.begin(), urn.end());
        u.push_back(0);
        v = Cat({v, Full("auxi", 0, 0, u)});
    }
    return Full("stsd", 0, 0, Cat({Table({1}), Box("av01", v)}));
}

// Builds a whole trak: a tkhd with flags 1, the duration and zeroed layout fields; for alpha, a
// tref auxl that points at track 1; an optional one-entry elst with media time 0 and rate 1.0;
// then the mdia with its sample table.
Bytes Track(const Spec& s, std::uint32_t id, bool alpha, std::uint64_t firstOffset) {
    Bytes tkhd = Table({0, 0, id, 0});
    Put(tkhd, s.trackDuration, 4);
    tkhd.resize(tkhd.size() + 60, 0);
    Bytes trak = Full("tkhd", 0, 1, tkhd);
    if (alpha) trak = Cat({trak, Box("tref", Box("auxl", Table({1})))});
    if (s.elstFlags) trak = Cat({trak, Box("edts", Full("elst", 0, *s.elstFlags, Table({1, s.segment, 0, 0x10000})))});
    const std::uint32_t frames = alpha ? s.alphaFrames : static_cast<std::uint32_t>(s.sizes.size());
    // The sample size comes first, then the count. A nonzero fixed size means no per-frame list
    // follows. The count can be set apart from the frames actually written, so that tables
    // disagree.
    Bytes stsz = Table({s.fixedSize, s.listed.value_or(frames)});
    if (s.fixedSize == 0)
        for (std::uint32_t i = 0; i < frames; ++i) Put(stsz, s.sizes[i % s.sizes.size()], 4);
    Bytes offsets = Table({s.chunks.size()});
    // The shift is added in signed arithmetic and the result is kept modulo 2^64. Four-byte stco
    // entries then keep only its low 32 bits.
    std::uint64_t at = static_cast<std::uint64_t>(static_cast<std::int64_t>(firstOffset) + s.shift);
    std::size_t sample = 0;
    // Each chunk's offset is where the previous chunk's frames end: from F, with sizes 5, 6, 7 and
    // chunks {2, 1}, the offsets are F and F + 11. Only the colour sizes are walked, so the alpha
    // track points at the same bytes.
    for (const std::uint32_t n : s.chunks) {
        Put(offsets, at, s.co64 ? 8 : 4);
        for (std::uint32_t i = 0; i < n && sample < s.sizes.size(); ++i) at += s.sizes[sample++];
    }
    // stts takes count/duration pairs and stsc takes first-chunk/samples/description triples; each
    // list is preceded by its entry count, worked out from the list length.
    Bytes stbl = Cat({SampleEntry(s, alpha), Full("stts", 0, 0, Cat({Table({s.times.size() / 2}), Table(s.times)})),
                      Full("stsc", 0, 0, Cat({Table({s.runs.size() / 3}), Table(s.runs)})), Full("stsz", 0, 0, stsz),
                      Full(s.co64 ? "co64" : "stco", 0, 0, offsets)});
    if (s.keys) stbl = Cat({stbl, Full("stss", 0, 0, Cat({Table({s.keys->size()}), Table(*s.keys)}))});
    Bytes hdlr = Table({0});
    // The handler is pict for the colour track and auxv for alpha; the 13 zero bytes after it
    // cover the reserved words and an empty, terminated name.
    hdlr.insert(hdlr.end(), alpha ? "auxv" : "pict", (alpha ? "auxv" : "pict") + 4);
    hdlr.resize(hdlr.size() + 13, 0);
    // The mdhd is version 0: two zero times, the timescale, a media duration of 350 whatever the
    // spec says, and a zero language word.
    const Bytes mdia = Cat({Full("mdhd", 0, 0, Table({0, 0, s.timescale, 350, 0})), Full("hdlr", 0, 0, hdlr),
                            Box("minf", Box("stbl", stbl))});
    return Box("trak", Cat({trak, Box("mdia", mdia)}));
}

// ftyp, moov, then mdat with each track's frames in a row.
Bytes Make(const Spec& s) {
    // Writes the major brand from the spec, minor version 0, then avif and mif1 as compatible
    // brands.
    Bytes ftyp(s.brand, s.brand + 4);
    Put(ftyp, 0, 4);
    ftyp.insert(ftyp.end(), {'a', 'v', 'i', 'f', 'm', 'i', 'f', '1'});
    ftyp = Box("ftyp", ftyp);
    Bytes data;
    // Frame i is sizes[i] copies of the byte i, so the frames' bytes differ from one another.
    for (std::size_t i = 0; i < s.sizes.size(); ++i) data.insert(data.end(), s.sizes[i], static_cast<std::uint8_t>(i));
    const auto moov = [&](std::uint64_t first) {
        Bytes m = Track(s, 1, false, first);
        if (s.alpha) m = Cat({m, Track(s, 2, true, first)});  // the same bytes stand for alpha
        return Box("moov", m);
    };
    // The moov is built once with offset 0 only to learn its size. Every offset has a fixed width,
    // so that size does not change. The data then starts after ftyp, moov and the 8-byte mdat
    // header.
    const std::uint64_t first = ftyp.size() + moov(0).size() + 8;
    Bytes file = Cat({ftyp, moov(first), Box("mdat", data)});
    // The edit runs on the finished bytes, after the offsets were worked out, so it can damage any
    // box.
    if (s.edit) s.edit(file);
    return file;
}

std::optional<AvifSequence> Read(const Bytes& file) {
    // Serves reads from the bytes in memory: it gives nothing at or past the end, and a short
    // count when the range runs over the end.
    const platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min<std::size_t>(count, file.size() - static_cast<std::size_t>(offset));
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    return platform::ReadAvifSequence(read, file.size());
}

TEST(AvifSequence, TheTablePlacesEachFrameWithItsDurationAndKey) {
    for (const bool co64 : {false, true}) {
        Spec spec;
        spec.co64 = co64;
        spec.alpha = true;
        const Bytes file = Make(spec);
        const auto seq = Read(file);
        ASSERT_TRUE(seq) << co64;
        // The frames take 5 + 6 + 7 = 18 bytes and mdat comes last, so they close the file.
        const std::uint64_t first = file.size() - 18;  // the mdat's data
        const platform::AvifTrack& c = seq->colour;
        ASSERT_EQ(c.samples.size(), 3u);
        // Frame 1 shares the first chunk, so it starts 5 bytes in; frame 2 opens the second chunk,
        // 5 + 6 = 11 bytes in.
        const std::uint64_t offsets[] = {first, first + 5, first + 11};
        // These follow from stts: one frame of 100 ticks, then two of 250.
        const std::uint32_t durations[] = {100, 250, 250};
        const bool keys[] = {true, false, true};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.samples[i].offset, offsets[i]) << i;
            EXPECT_EQ(c.samples[i].size, spec.sizes[i]) << i;
            EXPECT_EQ(c.samples[i].duration, durations[i]) << i;
            EXPECT_EQ(c.samples[i].sync, keys[i]) << i;
        }
        EXPECT_EQ(c.id, 1u);
        EXPECT_EQ(c.width, 64u);
        EXPECT_EQ(c.height, 48u);
        EXPECT_EQ(c.timescale, 1000u);
        EXPECT_EQ(c.depth, 10);
        EXPECT_EQ(c.subsamplingX, 1);
        EXPECT_EQ(c.subsamplingY, 1);
        EXPECT_TRUE(c.colours.nclx);
        EXPECT_EQ(c.colours.primaries, 9);
        EXPECT_EQ(c.colours.transfer, 16);
        EXPECT_TRUE(c.colours.fullRange);
        EXPECT_EQ(seq->plays, 0) << "no edit list: for ever";
        ASSERT_TRUE(seq->alpha);
        EXPECT_EQ(seq->alpha->id, 2u);
        EXPECT_TRUE(seq->alpha->monochrome);
        EXPECT_EQ(seq->alpha->samples.size(), 3u);
    }
}

// The alpha track lists two frames against the colour's three; the file still reads, only without
// alpha.
TEST(AvifSequence, AlphaThatDoesNotMatchTheFramesIsLeftOut) {
    Spec spec;
    spec.alpha = true;
    spec.alphaFrames = 2;
    spec.sizes = {5, 6, 7};
    const auto seq = Read(Make(spec));
    ASSERT_TRUE(seq);
    EXPECT_FALSE(seq->alpha);
    EXPECT_EQ(seq->colour.samples.size(), 3u);
}

TEST(AvifSequence, TheEditListSaysHowOftenItPlays) {
    struct Case {
        std::optional<std::uint32_t> flags;
        std::uint64_t trackDuration, segment;
        int plays;
    };
    // With the repeat flag set, plays is the track duration over the segment, rounded up: 1051 /
    // 350 is 3 with 1 left over, so 4. A zero segment or an all-ones duration gives 0, for ever.
    const Case cases[] = {
        {std::nullopt, 1050, 350, 0},  // no list: for ever, as browsers play early files
        {0, 1050, 350, 1},             // not repeating
        {1, 1050, 350, 3},
        {1, 1051, 350, 4},  // a part play counts
        {1, 350, 350, 1},
        {1, 0xFFFFFFFF, 350, 0},  // unknown duration: for ever
        {1, 1050, 0, 0},
    };
    for (const Case& c : cases) {
        Spec spec;
        spec.elstFlags = c.flags;
        spec.trackDuration = c.trackDuration;
        spec.segment = c.segment;
        const auto seq = Read(Make(spec));
        ASSERT_TRUE(seq);
        EXPECT_EQ(seq->plays, c.plays) << c.trackDuration << "/" << c.segment;
    }
}

TEST(AvifSequence, AFileWithoutATrackOfAv1PicturesIsNoSequence) {
    // A file with only a meta box and no track gives no sequence rather than an Error.
    const Bytes still = Cat({Box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1'}), Full("meta", 0, 0, {}),
                             Box("mdat", {1, 2, 3})});
    EXPECT_FALSE(Read(still));
    Spec hevc;
    // Renames every av01 in the file, the sample entry's type among them, so the track is no
    // longer of AV1 pictures.
    hevc.edit = [](Bytes& f) {
        for (std::size_t i = 0; i + 4 <= f.size(); ++i)
            if (std::memcmp(f.data() + i, "av01", 4) == 0) std::memcpy(f.data() + i, "hvc1", 4);
    };
    EXPECT_FALSE(Read(Make(hevc)));
}

TEST(AvifSequence, ABrokenOrOutsideTableIsRefused) {
    // Returns a default Spec after `change`, so each case states only what it breaks.
    const auto with = [](std::function<void(Spec&)> change) {
        Spec s;
        change(s);
        return s;
    };
    // Makes an edit for the first box of `type`. Starting i at 4 means a size precedes the match,
    // and i + 4 + 4 + 3 skips the type and the version/flags word to reach the low byte of the
    // entry count, which then grows by `keep`.
    const auto truncateAfter = [](const char* type, std::size_t keep) {
        return [type, keep](Bytes& f) {
            for (std::size_t i = 4; i + 4 <= f.size(); ++i) {
                if (std::memcmp(f.data() + i, type, 4) != 0) continue;
                // The table's count stays, its entries are cut: the count claims more than is there.
                f[i + 4 + 4 + 3] = static_cast<std::uint8_t>(f[i + 4 + 4 + 3] + keep);
                return;
            }
        };
    };
    // Every default frame ends exactly at the end of the file, so a shift of 2 puts the last frame
    // 2 bytes past the end, and 1000 puts whole chunks past it.
    const std::pair<const char*, Spec> cases[] = {
        {"a chunk past the end", with([](Spec& s) { s.shift = 1000; })},
        {"the last frame past the end", with([](Spec& s) { s.shift = 2; })},
        {"an offset that wraps", with([](Spec& s) {
             s.co64 = true;
             // The co64 entries then hold the first offset plus 0x9000000000000000, modulo 2^64.
             s.shift = -0x7000000000000000LL;
         })},
        {"more frames than bytes", with([](Spec& s) { s.listed = 0x100000; })},
        {"a fixed size past the file", with([](Spec& s) {
             // With a fixed size, no size list is written, and three frames of 65536 bytes each
             // cannot fit in the file.
             s.fixedSize = 0x10000;
             s.listed = 3;
         })},
        {"more frames listed than placed", with([](Spec& s) {
             // One chunk of one frame places a single frame, while stsz lists three.
             s.chunks = {1}, s.runs = {1, 1, 1};
         })},
        {"stsc not from the first chunk", with([](Spec& s) {
             // The only stsc run starts at chunk 2, so no run covers chunk 1.
             s.runs = {2, 2, 1};
         })},
        {"stsc going back", with([](Spec& s) { s.runs = {1, 1, 1, 3, 1, 1, 2, 1, 1}; })},
        {"durations for fewer frames", with([](Spec& s) {
             // This gives two frames of 100 ticks against three frames in the table.
             s.times = {2, 100};
         })},
        {"a first frame that is not a key", with([](Spec& s) { s.keys = std::vector<std::uint64_t>{2}; })},
        {"a frame of no data", with([](Spec& s) {
             s.sizes = {5, 0, 7};
         })},
        {"no av1C", with([](Spec& s) { s.av1C = false; })},
        {"an empty size", with([](Spec& s) { s.width = 0; })},
        {"stsz's sizes cut short", with([](Spec& s) { s.listed = 4; })},
        {"stco's offsets cut short", with([&](Spec& s) { s.edit = truncateAfter("stco", 5); })},
        {"stts's entries cut short", with([&](Spec& s) { s.edit = truncateAfter("stts", 5); })},
        {"stss's entries cut short", with([&](Spec& s) { s.edit = truncateAfter("stss", 5); })},
        {"the moov box past the end", with([](Spec& s) { s.edit = [](Bytes& f) { f.resize(f.size() - 40); }; })},
    };
    // Each broken table must throw Error, unlike the files with no AV1 track, which read as
    // nothing.
    for (const auto& [what, spec] : cases) {
        const Bytes file = Make(spec);
        EXPECT_THROW((void)Read(file), Error) << what;
    }
}

TEST(AvifSequence, DelaysAndBrandsAndPrimaries) {
    const struct {
        std::uint32_t duration, timescale;
        int ms;
    } delays[] = {{100, 1000, 100}, {1, 30, 33}, {1, 60, 17}, {0, 1000, 100}, {1, 0, 100}, {1, 1000, 10}, {3, 2, 1500}};
    // The delay is rounded to the nearest millisecond: 1/30 s is 33.3 ms, so 33, and 1/60 s is
    // 16.7 ms, so 17. A zero duration or timescale gives 100, and 1 ms comes out as 10.
    for (const auto& d : delays)
        EXPECT_EQ(platform::AvifFrameDelayMs(d.duration, d.timescale), d.ms) << d.duration << "/" << d.timescale;

    // Builds an ftyp whose size field is set apart from its contents. The default 20 covers the
    // header, the major brand, the minor version and one compatible brand. The bytes are padded to
    // 32, so a size of 16 leaves the compatible brand outside the box.
    const auto head = [](const char* major, const char* compatible, std::uint32_t size = 20) {
        Bytes b;
        Put(b, size, 4);
        b.insert(b.end(), {'f', 't', 'y', 'p'});
        b.insert(b.end(), major, major + 4);
        Put(b, 0, 4);
        b.insert(b.end(), compatible, compatible + 4);
        b.resize(32, 0);
        return b;
    };
    // avis counts whether it is the major brand or a compatible one.
    EXPECT_TRUE(platform::IsAvifSequenceStart(head("avis", "avif")));
    EXPECT_TRUE(platform::IsAvifSequenceStart(head("avif", "avis")));
    EXPECT_FALSE(platform::IsAvifSequenceStart(head("avif", "mif1")));
    EXPECT_FALSE(platform::IsAvifSequenceStart(head("avif", "avis", 16))) << "a brand past the box is not its own";

    ASSERT_TRUE(platform::CicpPrimaries(9));
    EXPECT_DOUBLE_EQ(platform::CicpPrimaries(9)->red[0], 0.708);
    EXPECT_DOUBLE_EQ(platform::CicpPrimaries(12)->white[0], 0.3127);
    EXPECT_FALSE(platform::CicpPrimaries(1));
    EXPECT_FALSE(platform::CicpPrimaries(2));
}

}  // namespace
}  // namespace lc::test
