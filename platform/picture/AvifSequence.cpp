/*
 * Reads the track structure of an AVIF image sequence from its moov box. The first picture track
 * whose first sample entry is AV1 becomes the colour track, and its frames are placed by offset,
 * size, duration and key-frame flag; an auxiliary alpha track that refers to it is kept when it
 * matches frame for frame. All file access goes through the caller's ReadAt and stays within the
 * file's size, and a malformed box fails with an Error naming that box. Frame delays and CICP
 * primaries are worked out from the fields read.
 */
#include "platform/picture/AvifSequence.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/picture/HeifBoxes.h"

namespace lc::platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The track boxes of a sequence of a million frames take a few tens of megabytes; more is no picture.
constexpr std::uint64_t kMoovLimit = 32u << 20;
// Caps the number of top-level boxes walked in search of moov, so a file of many tiny boxes ends
// the search.
constexpr int kTopLevelLimit = 1000;
constexpr char kAlphaUrn[] = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";

// A reason that starts with an apostrophe attaches to "sequence" ("the AVIF sequence's stsz box is
// cut short"); any other reason gets a space.
[[noreturn]] void Bad(const std::string& why) {
    throw Error("the AVIF sequence" + std::string(why.starts_with('\'') ? "" : " ") + why);
}

bool Named(const HeifBox& box, const char (&type)[5]) {
    return std::memcmp(box.type.data(), type, 4) == 0;
}

// A box's fields front to back; one that runs past the box's end fails, naming the box.
class Cursor {
public:
    // The cursor holds a view of the bytes, not a copy: they must outlive it.
    Cursor(Bytes b, const char* box) : b_(b), box_(box) {}
    std::uint32_t U8() { return Take(1)[0]; }
    std::uint32_t U16() {
        const Bytes t = Take(2);
        // Numbers are big-endian, as ISO base media boxes store them.
        return static_cast<std::uint32_t>(t[0] << 8 | t[1]);
    }
    std::uint32_t U32() {
        const Bytes t = Take(4);
        return static_cast<std::uint32_t>(t[0]) << 24 | static_cast<std::uint32_t>(t[1]) << 16 |
               static_cast<std::uint32_t>(t[2]) << 8 | t[3];
    }
    std::uint64_t U64() { return std::uint64_t{U32()} << 32 | U32(); }
    // A field of 4 bytes in version 0 of a box, 8 in version 1.
    std::uint64_t Wide(bool eight) { return eight ? U64() : U32(); }
    void Skip(std::size_t n) { (void)Take(n); }
    [[nodiscard]] std::size_t Left() const { return b_.size() - at_; }
    [[nodiscard]] Bytes Rest() const { return b_.subspan(at_); }

private:
    // Every field read passes through here, so no read can pass the end of the cursor's bytes; the
    // failure names the box given at construction.
    Bytes Take(std::size_t n) {
        if (Left() < n) Bad(std::string("'s ") + box_ + " box is cut short");
        const Bytes out = b_.subspan(at_, n);
        at_ += n;
        return out;
    }
    Bytes b_;
    const char* box_;
    std::size_t at_ = 0;
};

// A FullBox's version, then a cursor over what follows its flags.
struct Full {
    std::uint32_t version = 0, flags = 0;
    Cursor fields;
};
// The version is the top byte of the first word and the flags are its low 24 bits; the cursor
// returned starts after that word.
Full FullOf(Bytes body, const char* box) {
    Cursor c(body, box);
    const std::uint32_t word = c.U32();
    return {word >> 24, word & 0xFFFFFF, Cursor(c.Rest(), box)};
}

// The first child of `body` of the given type.
std::optional<Bytes> Child(Bytes body, const char (&type)[5]) {
    // Only the first match is kept; later boxes of the same type are walked but ignored.
    std::optional<Bytes> found;
    ForEachHeifBox(body, [&](const HeifBox& box) {
        if (!found && Named(box, type)) found = box.body;
    });
    return found;
}

// What one `trak` says, before its samples are placed.
struct TrackBoxes {
    std::uint32_t id = 0;
    std::uint64_t duration = 0;  // tkhd's, in the movie's timescale
    bool unknownDuration = false;
    char handler[4] = {};
    std::vector<std::uint32_t> auxiliaryOf;  // tref/auxl
    std::optional<Bytes> elst, mdhd, stsd, stts, stsc, stsz, stco, co64, stss;
};

TrackBoxes BoxesOf(Bytes trak) {
    TrackBoxes t;
    // Within tkhd, mdia and stbl a later box of the same type replaces an earlier one, while for
    // elst only the first is kept.
    ForEachHeifBox(trak, [&](const HeifBox& box) {
        if (Named(box, "tkhd")) {
            Full f = FullOf(box.body, "tkhd");
            const bool v1 = f.version == 1;
            f.fields.Wide(v1), f.fields.Wide(v1);  // creation, modification
            t.id = f.fields.U32();
            f.fields.U32();  // reserved
            t.duration = f.fields.Wide(v1);
            // All ones means the duration is unknown: 32 bits of ones in version 0, 64 in version
            // 1; PlaysOf then plays for ever.
            t.unknownDuration = t.duration == (v1 ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFu);
        } else if (Named(box, "tref")) {
            ForEachHeifBox(box.body, [&](const HeifBox& ref) {
                if (!Named(ref, "auxl")) return;
                // auxl lists track ids of 4 bytes each; fewer than 4 bytes left over are ignored.
                Cursor c(ref.body, "auxl");
                while (c.Left() >= 4) t.auxiliaryOf.push_back(c.U32());
            });
        } else if (Named(box, "edts")) {
            if (!t.elst) t.elst = Child(box.body, "elst");
        } else if (Named(box, "mdia")) {
            ForEachHeifBox(box.body, [&](const HeifBox& m) {
                if (Named(m, "mdhd")) {
                    t.mdhd = m.body;
                } else if (Named(m, "hdlr")) {
                    // After the FullBox header, hdlr holds pre_defined and then the four-character
                    // handler type.
                    Cursor c(FullOf(m.body, "hdlr").fields.Rest(), "hdlr");
                    c.U32();  // pre_defined
                    for (char& ch : t.handler) ch = static_cast<char>(c.U8());
                } else if (Named(m, "minf")) {
                    const std::optional<Bytes> stbl = Child(m.body, "stbl");
                    if (!stbl) return;
                    ForEachHeifBox(*stbl, [&](const HeifBox& s) {
                        if (Named(s, "stsd")) t.stsd = s.body;
                        if (Named(s, "stts")) t.stts = s.body;
                        if (Named(s, "stsc")) t.stsc = s.body;
                        if (Named(s, "stsz")) t.stsz = s.body;
                        if (Named(s, "stco")) t.stco = s.body;
                        if (Named(s, "co64")) t.co64 = s.body;
                        if (Named(s, "stss")) t.stss = s.body;
                    });
                }
            });
        }
    });
    return t;
}

// The `av01` sample entry: the frames' size, `av1C`'s bit depth and subsampling, `colr`, and
// whether `auxi` names alpha. False when the first entry is not AV1.
struct SampleEntry {
    bool alpha = false;
};
// Fills the track's size, depth, subsampling and colours, and sets alpha in entry; the fixed skips
// step over the visual sample entry's fields that are not read.
bool ReadSampleEntry(Bytes stsd, AvifTrack& track, SampleEntry& entry) {
    Full f = FullOf(stsd, "stsd");
    // The entry count must not be zero, though only the first entry is then read.
    if (f.fields.U32() == 0) Bad("'s track describes no samples");
    std::optional<HeifBox> first;
    ForEachHeifBox(f.fields.Rest(), [&](const HeifBox& box) {
        if (!first) first = box;
    });
    if (!first || !Named(*first, "av01")) return false;
    Cursor v(first->body, "av01");
    v.Skip(6 + 2 + 16);  // reserved, data reference index, pre_defined and reserved
    track.width = v.U16();
    track.height = v.U16();
    v.Skip(4 + 4 + 4 + 2 + 32 + 2 + 2);  // resolution, reserved, frame count, compressor, depth, pre_defined
    bool configured = false;
    ForEachHeifBox(v.Rest(), [&](const HeifBox& box) {
        if (Named(box, "av1C") && !configured) {
            Cursor c(box.body, "av1C");
            // The first byte of av1C must have its top bit set, or the read fails.
            if ((c.U8() & 0x80) == 0) Bad("'s av1C box has no marker");
            c.U8();  // profile and level
            // The third byte holds depth and chroma: high with twelve gives 12 bits, high alone
            // 10, neither 8. Example: 0x4C sets high and both subsampling bits, so 10-bit 4:2:0.
            const std::uint32_t bits = c.U8();
            const bool high = (bits & 0x40) != 0, twelve = (bits & 0x20) != 0;
            track.depth = high ? (twelve ? 12 : 10) : 8;
            track.monochrome = (bits & 0x10) != 0;
            track.subsamplingX = (bits >> 3) & 1;
            track.subsamplingY = (bits >> 2) & 1;
            configured = true;
        } else if (Named(box, "colr") && !track.colours.nclx && track.colours.icc.empty()) {
            Cursor c(box.body, "colr");
            char kind[4];
            for (char& ch : kind) ch = static_cast<char>(c.U8());
            if (std::memcmp(kind, "nclx", 4) == 0) {
                track.colours.nclx = true;
                track.colours.primaries = static_cast<std::uint16_t>(c.U16());
                track.colours.transfer = static_cast<std::uint16_t>(c.U16());
                track.colours.matrix = static_cast<std::uint16_t>(c.U16());
                // The range flag is the top bit of the byte after the three codes.
                track.colours.fullRange = (c.U8() & 0x80) != 0;
            } else if (std::memcmp(kind, "prof", 4) == 0 || std::memcmp(kind, "rICC", 4) == 0) {
                const Bytes icc = c.Rest();
                track.colours.icc.assign(icc.begin(), icc.end());
            }
        } else if (Named(box, "auxi")) {
            const Bytes urn = FullOf(box.body, "auxi").fields.Rest();
            // The URN ends at its first zero byte, or at the end of the box when it has none.
            const std::size_t length = std::find(urn.begin(), urn.end(), 0) - urn.begin();
            entry.alpha = length == sizeof kAlphaUrn - 1 && std::memcmp(urn.data(), kAlphaUrn, length) == 0;
        }
    });
    if (!configured) Bad("'s track has no av1C box");
    if (track.width == 0 || track.height == 0) Bad("'s frames declare an empty size");
    return true;
}

// The samples' places, sizes, durations and key frames, each table bounded by the box that holds
// it, every sample checked to lie within the file.
void PlaceSamples(const TrackBoxes& t, std::uint64_t fileSize, AvifTrack& track) {
    if (!t.stsz || !t.stsc || !t.stts || (!t.stco && !t.co64)) Bad("'s track lacks a sample table");
    Full sz = FullOf(*t.stsz, "stsz");
    // fixed is the size every sample shares, or 0 when each sample's size follows in the table.
    const std::uint32_t fixed = sz.fields.U32();
    const std::uint64_t count = sz.fields.U32();
    // Example of the bound below: with fixed at 1000 and a file of 50000 bytes, more than 50
    // samples is refused.
    if (count == 0) Bad("'s track holds no frames");
    // Each sample takes at least a byte of the file: no table may list more than that.
    if (count > kAvifSampleLimit || count > fileSize / std::max<std::uint32_t>(fixed, 1))
        Bad("lists more frames than its file can hold");
    // With sizes listed one by one, the table must hold four bytes for each sample before any of
    // them is read.
    if (fixed == 0 && sz.fields.Left() / 4 < count) Bad("'s stsz box is cut short");
    track.samples.resize(static_cast<std::size_t>(count));
    for (AvifSample& s : track.samples) s.size = fixed == 0 ? sz.fields.U32() : fixed;

    // co64 is read only when stco is absent; when both are present the 32-bit offsets are used.
    const bool wide = !t.stco;
    Full co = FullOf(wide ? *t.co64 : *t.stco, wide ? "co64" : "stco");
    const std::uint64_t chunks = co.fields.U32();
    // The check is made before the offsets are read, so the loop below never runs the cursor
    // short.
    if (co.fields.Left() / (wide ? 8 : 4) < chunks) Bad(wide ? "'s co64 box is cut short" : "'s stco box is cut short");
    Full sc = FullOf(*t.stsc, "stsc");
    const std::uint64_t runs = sc.fields.U32();
    if (sc.fields.Left() / 12 < runs) Bad("'s stsc box is cut short");
    // Runs of chunks that hold as many samples each: (first chunk, samples a chunk), first chunks rising.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> run(static_cast<std::size_t>(runs));
    for (auto& [first, perChunk] : run) {
        first = sc.fields.U32();
        perChunk = sc.fields.U32();
        sc.fields.U32();  // sample description index
    }
    // Chunk numbers count from 1: the first run must begin at chunk 1, and each later run must
    // start past the one before it.
    if (run.empty() || run[0].first != 1) Bad("'s stsc box does not start at the first chunk");
    for (std::size_t i = 1; i < run.size(); ++i)
        if (run[i].first <= run[i - 1].first) Bad("'s stsc box goes back");
    std::size_t next = 0;  // the next sample to place
    std::size_t r = 0;
    // Chunks are walked in order, with r moved forward to the last run whose first chunk is at or
    // before this one; a chunk's samples lie back to back from its offset. Example: runs (1,2) and
    // (3,1) with six samples put two each in chunks 1 and 2, then one each in chunks 3 and 4.
    for (std::uint64_t chunk = 1; chunk <= chunks && next < track.samples.size(); ++chunk) {
        while (r + 1 < run.size() && run[r + 1].first <= chunk) ++r;
        // Each chunk's offset is read as its turn comes, 8 bytes when co64 is used and 4
        // otherwise.
        std::uint64_t at = co.fields.Wide(wide);
        for (std::uint32_t i = 0; i < run[r].second && next < track.samples.size(); ++i) {
            AvifSample& s = track.samples[next++];
            if (s.size == 0) Bad("holds a frame of no data");
            // The offset is compared first and the size against what is left after it, so no sum
            // can overflow.
            if (at > fileSize || s.size > fileSize - at) Bad("places a frame outside its file");
            s.offset = at;
            at += s.size;
        }
    }
    if (next < track.samples.size()) Bad("places fewer frames than it lists");

    Full ts = FullOf(*t.stts, "stts");
    const std::uint64_t entries = ts.fields.U32();
    if (ts.fields.Left() / 8 < entries) Bad("'s stts box is cut short");
    next = 0;
    // Each stts entry gives its count of samples one duration; the walk stops once every sample
    // has one.
    for (std::uint64_t e = 0; e < entries && next < track.samples.size(); ++e) {
        const std::uint64_t n = ts.fields.U32();
        const std::uint32_t duration = ts.fields.U32();
        for (std::uint64_t i = 0; i < n && next < track.samples.size(); ++i) track.samples[next++].duration = duration;
    }
    if (next < track.samples.size()) Bad("gives fewer frames a duration than it lists");

    if (t.stss) {
        Full ss = FullOf(*t.stss, "stss");
        const std::uint64_t keys = ss.fields.U32();
        if (ss.fields.Left() / 4 < keys) Bad("'s stss box is cut short");
        // With stss, only the listed sample numbers are key frames, and numbers outside 1 to the
        // count are ignored; without it the flags stay as AvifSample sets them.
        for (AvifSample& s : track.samples) s.sync = false;
        for (std::uint64_t k = 0; k < keys; ++k) {
            const std::uint32_t number = ss.fields.U32();  // 1-based
            if (number >= 1 && number <= track.samples.size()) track.samples[number - 1].sync = true;
        }
    }
    if (!track.samples[0].sync) Bad("does not start with a frame that decodes on its own");

    if (!t.mdhd) Bad("'s track has no mdhd box");
    Full md = FullOf(*t.mdhd, "mdhd");
    // Creation and modification times, 8 bytes each in version 1 and 4 otherwise, are stepped over
    // to reach the timescale.
    md.fields.Wide(md.version == 1), md.fields.Wide(md.version == 1);  // creation, modification
    track.timescale = md.fields.U32();
}

// How often the track plays, from its edit list: one that repeats (flag 1) plays as many times as
// its segment fits in the track's duration, for ever when that duration is unknown (all ones). A
// file without an edit list, as early writers made them, plays for ever, as browsers play it;
// one whose list does not repeat plays once.
int PlaysOf(const TrackBoxes& t) {
    if (!t.elst) return 0;
    Full e = FullOf(*t.elst, "elst");
    if ((e.flags & 1) == 0) return 1;
    if (t.unknownDuration) return 0;
    // A repeating edit list with no entries plays once.
    if (e.fields.U32() == 0) return 1;
    const std::uint64_t segment = e.fields.Wide(e.version == 1);
    // A segment of zero length cannot divide the duration, and the track plays for ever.
    if (segment == 0) return 0;
    // Rounded up: a duration of 1000 with a segment of 300 gives 4 plays.
    const std::uint64_t plays = t.duration / segment + (t.duration % segment != 0 ? 1 : 0);
    return static_cast<int>(std::clamp<std::uint64_t>(plays, 1, std::numeric_limits<int>::max()));
}

}  // namespace

// Looks for the brand "avis" in the ftyp box at the start of the file, either as the major brand
// at byte 8 or among the compatible brands from byte 16 to the end of the box.
bool IsAvifSequenceStart(std::span<const std::uint8_t> head) {
    if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const std::uint32_t size = static_cast<std::uint32_t>(head[0]) << 24 | static_cast<std::uint32_t>(head[1]) << 16 |
                               static_cast<std::uint32_t>(head[2]) << 8 | head[3];
    if (size < 16) return false;
    // A declared box size beyond head is cut to what head holds.
    const std::size_t end = std::min<std::size_t>(size, head.size());
    if (std::memcmp(head.data() + 8, "avis", 4) == 0) return true;
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (std::memcmp(head.data() + at, "avis", 4) == 0) return true;
    return false;
}

std::optional<AvifSequence> ReadAvifSequence(const ReadAt& read, std::uint64_t fileSize) {
    std::vector<std::uint8_t> moov;
    std::uint64_t at = 0;
    // Top-level boxes are walked from the start of the file until moov is read, the file ends or
    // the box limit is reached; only the first moov is used.
    for (int boxes = 0; boxes < kTopLevelLimit && at < fileSize && moov.empty(); ++boxes) {
        const HeifBoxPlace box = HeifBoxAt(read, at, fileSize);
        if (std::memcmp(box.type.data(), "moov", 4) == 0) {
            const std::uint64_t size = box.size - box.body;
            // The limit is checked before any memory is taken for the box.
            if (size > kMoovLimit) Bad("'s track boxes are too large");
            moov.resize(static_cast<std::size_t>(size));
            if (read(at + box.body, moov.data(), moov.size()) != moov.size()) Bad("'s track boxes are cut short");
            // An empty moov is no sequence.
            if (moov.empty()) return std::nullopt;
        }
        at += box.size;
    }
    if (moov.empty()) return std::nullopt;

    std::vector<TrackBoxes> tracks;
    ForEachHeifBox(moov, [&](const HeifBox& box) {
        if (Named(box, "trak")) tracks.push_back(BoxesOf(box.body));
    });
    AvifSequence out;
    const TrackBoxes* colour = nullptr;
    for (const TrackBoxes& t : tracks) {
        // The colour track is a picture ('pict') track that is no auxiliary of another track and
        // has sample descriptions.
        if (std::memcmp(t.handler, "pict", 4) != 0 || !t.auxiliaryOf.empty() || !t.stsd) continue;
        SampleEntry entry;
        if (!ReadSampleEntry(*t.stsd, out.colour, entry)) {
            out.colour = AvifTrack();
            continue;
        }
        colour = &t;
        break;
    }
    if (!colour) return std::nullopt;
    out.colour.id = colour->id;
    // Bad sample tables in the chosen colour track fail the whole read; no other track is tried.
    PlaceSamples(*colour, fileSize, out.colour);
    out.plays = PlaysOf(*colour);

    // Alpha, frame for frame at the same size; a track that does not match is left out, and the
    // frames show opaque.
    for (const TrackBoxes& t : tracks) {
        if (std::memcmp(t.handler, "auxv", 4) != 0 || !t.stsd ||
            std::find(t.auxiliaryOf.begin(), t.auxiliaryOf.end(), colour->id) == t.auxiliaryOf.end())
            continue;
        AvifTrack alpha;
        SampleEntry entry;
        // Alpha needs an auxv track that refers to the colour track's id and whose sample entry
        // names the alpha URN.
        if (!ReadSampleEntry(*t.stsd, alpha, entry) || !entry.alpha) continue;
        PlaceSamples(t, fileSize, alpha);
        if (alpha.width == out.colour.width && alpha.height == out.colour.height &&
            alpha.samples.size() == out.colour.samples.size()) {
            alpha.id = t.id;
            out.alpha = std::move(alpha);
        }
        // Only the first such alpha track is tried: when its size or frame count differs, the
        // search ends with no alpha, and bad tables in it fail the whole read.
        break;
    }
    return out;
}

// Example: one tick at a timescale of 30 gives (1000 + 15) / 30 = 33 ms, rounded to the nearest; a
// missing duration or timescale gives 100 ms, and results are kept between 10 ms and a day.
int AvifFrameDelayMs(std::uint32_t duration, std::uint32_t timescale) {
    if (duration == 0 || timescale == 0) return 100;
    const std::uint64_t ms = (std::uint64_t{duration} * 1000 + timescale / 2) / timescale;
    return static_cast<int>(std::clamp<std::uint64_t>(ms, 10, 24u * 3600 * 1000));
}

// Gives the x,y chromaticities of red, green, blue and the white point for the primaries codes the
// switch lists; any other code gives nothing.
std::optional<CicpChromaticities> CicpPrimaries(std::uint16_t code) {
    constexpr double d65[2] = {0.3127, 0.3290};
    // with fills the four pairs in the struct's order: red, green, blue, then white.
    const auto with = [](double rx, double ry, double gx, double gy, double bx, double by, const double(&w)[2]) {
        return CicpChromaticities{{rx, ry}, {gx, gy}, {bx, by}, {w[0], w[1]}};
    };
    switch (code) {
        case 4: return with(0.67, 0.33, 0.21, 0.71, 0.14, 0.08, {0.310, 0.316});  // BT.470 M
        case 5: return with(0.64, 0.33, 0.29, 0.60, 0.15, 0.06, d65);             // BT.601 625
        case 6:
        case 7: return with(0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65);              // BT.601 525
        case 8: return with(0.681, 0.319, 0.243, 0.692, 0.145, 0.049, {0.310, 0.316});   // film
        case 9: return with(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65);              // BT.2020
        case 11: return with(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, {0.314, 0.351});  // DCI-P3
        case 12: return with(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65);             // Display P3
        case 22: return with(0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65);             // EBU 3213
        default: return std::nullopt;
    }
}

}  // namespace lc::platform
