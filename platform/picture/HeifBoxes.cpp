#include "platform/picture/HeifBoxes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture/ByteOrder.h"

namespace lc::platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The item boxes of a phone's grid of tiles take a few kilobytes; more than this is no picture.
constexpr std::uint64_t kMetaLimit = 4u << 20;
// The boxes before `meta` are `ftyp` and perhaps a few others; a file of endless small boxes is
// walked no further than this.
constexpr int kTopLevelLimit = 1000;

[[nodiscard]] bool Is(Bytes b, std::size_t at, const char (&type)[5]) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, type, 4) == 0;
}

// A box's header: its type, and where its body starts and ends, within `limit` bytes.
struct Box {
    std::array<char, 4> type{};
    std::uint64_t body = 0;  // offset of the body from the box's start
    std::uint64_t size = 0;  // of the whole box
};

// Reads the header in `b` (at least 8 bytes, 16 where there are) of a box that may take up to
// `room` bytes.
[[nodiscard]] Box Header(Bytes b, std::uint64_t room) {
    if (b.size() < 8) throw Error("a HEIF box header is cut short");
    Box box;
    std::memcpy(box.type.data(), b.data() + 4, 4);
    const std::uint32_t size = Be32(b, 0);
    box.body = 8;
    if (size == 1) {
        if (b.size() < 16) throw Error("a HEIF box header is cut short");
        box.size = Be64(b, 8);
        box.body = 16;
    } else if (size == 0) {
        box.size = room;  // up to the end of what holds it
    } else {
        box.size = size;
    }
    if (std::memcmp(box.type.data(), "uuid", 4) == 0) box.body += 16;
    if (box.size < box.body || box.size > room) throw Error("a HEIF box overruns what holds it");
    return box;
}

[[nodiscard]] bool TypeIs(const Box& box, const char (&type)[5]) {
    return std::memcmp(box.type.data(), type, 4) == 0;
}

// Calls `visit(box, body, whole)` for each box packed in `b`, in order.
template <class Visit>
void ForEachBox(Bytes b, Visit visit) {
    std::size_t at = 0;
    while (at < b.size()) {
        const Bytes rest = b.subspan(at);
        const Box box = Header(rest, rest.size());
        const auto size = static_cast<std::size_t>(box.size);
        const Bytes whole = rest.first(size);
        visit(box, whole.subspan(static_cast<std::size_t>(box.body)), whole);
        at += size;
    }
}

// The body of a FullBox after its version and flags.
struct Full {
    std::uint32_t version = 0, flags = 0;
    Bytes body;
};
[[nodiscard]] Full FullBody(Bytes b, const char* what) {
    if (b.size() < 4) throw Error(std::string("the HEIF ") + what + " box is cut short");
    return {b[0], Be32(b, 0) & 0xFFFFFF, b.subspan(4)};
}

// A reader of a box's fields that fails, naming the box, where they run past its end.
class Fields {
public:
    Fields(Bytes b, const char* what) : b_(b), what_(what) {}
    std::uint32_t U8() { return Take(1)[0]; }
    std::uint32_t U16() { return Be16(Take(2), 0); }
    std::uint32_t U32() { return Be32(Take(4), 0); }
    // An unsigned field of 0, 4 or 8 bytes, as `iloc` sizes its offsets and lengths.
    std::uint64_t Sized(std::uint32_t bytes) {
        if (bytes == 0) return 0;
        if (bytes == 4) return U32();
        if (bytes == 8) return Be64(Take(8), 0);
        throw Error(std::string("the HEIF ") + what_ + " box has a field of an unknown size");
    }
    std::int32_t S32() { return static_cast<std::int32_t>(U32()); }

private:
    Bytes Take(std::size_t n) {
        if (b_.size() - at_ < n) throw Error(std::string("the HEIF ") + what_ + " box is cut short");
        const Bytes out = b_.subspan(at_, n);
        at_ += n;
        return out;
    }
    Bytes b_;
    const char* what_;
    std::size_t at_ = 0;
};

// The type of item `id` from `iinf`'s `infe` boxes (version 2 and 3 name it); nothing when no
// entry names it.
std::optional<std::array<char, 4>> ItemType(Bytes iinf, std::uint32_t id) {
    const Full f = FullBody(iinf, "iinf");
    Fields count(f.body, "iinf");
    (void)(f.version == 0 ? count.U16() : count.U32());
    std::optional<std::array<char, 4>> type;
    ForEachBox(f.body.subspan(f.version == 0 ? 2 : 4), [&](const Box& box, Bytes body, Bytes) {
        if (!TypeIs(box, "infe")) return;
        const Full e = FullBody(body, "infe");
        if (e.version < 2) return;
        Fields i(e.body, "infe");
        const std::uint32_t item = e.version == 2 ? i.U16() : i.U32();
        i.U16();  // protection index
        std::array<char, 4> t{};
        for (char& c : t) c = static_cast<char>(i.U8());
        if (item == id && !type) type = t;
    });
    return type;
}

// Where item `id`'s data lies, from `iloc`: its first extent, in the file or in `idat`.
struct Location {
    bool inIdat = false;
    std::uint64_t offset = 0, length = 0;  // length 0: to the end of what holds it
};
std::optional<Location> ItemLocation(Bytes iloc, std::uint32_t id) {
    const Full f = FullBody(iloc, "iloc");
    if (f.version > 2) throw Error("the HEIF iloc box has an unknown version");
    Fields l(f.body, "iloc");
    const std::uint32_t sizes = l.U8(), more = l.U8();
    const std::uint32_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const std::uint32_t indexSize = f.version == 0 ? 0 : more & 15;
    const std::uint32_t items = f.version < 2 ? l.U16() : l.U32();
    for (std::uint32_t n = 0; n < items; ++n) {
        const std::uint32_t item = f.version < 2 ? l.U16() : l.U32();
        const std::uint32_t method = f.version == 0 ? 0 : l.U16() & 15;
        l.U16();  // data reference index
        const std::uint64_t base = l.Sized(baseSize);
        const std::uint32_t extents = l.U16();
        Location where{method == 1, 0, 0};
        for (std::uint32_t e = 0; e < extents; ++e) {
            l.Sized(indexSize);
            const std::uint64_t offset = l.Sized(offsetSize), length = l.Sized(lengthSize);
            if (e == 0) where.offset = base + offset, where.length = length;
            if (where.offset < base) throw Error("the HEIF iloc box places an item past any file");
        }
        if (item != id) continue;
        if (extents == 0 || method > 1) throw Error("the HEIF file does not say where a picture's record lies");
        return where;
    }
    return std::nullopt;
}

// The canvas a `grid` or `iovl` record asks the decoder to build: width and height.
std::pair<std::uint32_t, std::uint32_t> CanvasOf(const std::array<char, 4>& type, Bytes record) {
    Fields r(record, "grid");
    r.U8();  // version
    const bool wide = (r.U8() & 1) != 0;
    if (std::memcmp(type.data(), "grid", 4) == 0) {
        r.U8(), r.U8();  // rows and columns, less one
    } else {
        for (int i = 0; i < 4; ++i) r.U16();  // the canvas's fill colour
    }
    const std::uint32_t width = wide ? r.U32() : r.U16();
    const std::uint32_t height = wide ? r.U32() : r.U16();
    return {width, height};
}

// A fraction of `clap`, rounded as a size.
std::uint32_t Rounded(std::int32_t numerator, std::int32_t denominator) {
    if (numerator < 0 || denominator <= 0) throw Error("the HEIF clap box declares a negative size");
    return static_cast<std::uint32_t>((std::int64_t{numerator} + denominator / 2) / denominator);
}

HeifPrimary FromMeta(Bytes meta, const ReadAt& read, std::uint64_t fileSize) {
    const Full m = FullBody(meta, "meta");
    std::optional<std::uint32_t> primary;
    std::vector<Bytes> properties;  // ipco's children, whole boxes; property index n is [n - 1]
    std::vector<Bytes> associations;
    std::optional<Bytes> iinf, iloc, idat;
    ForEachBox(m.body, [&](const Box& box, Bytes body, Bytes) {
        if (TypeIs(box, "pitm")) {
            const Full f = FullBody(body, "pitm");
            Fields p(f.body, "pitm");
            primary = f.version == 0 ? p.U16() : p.U32();
        } else if (TypeIs(box, "iinf")) {
            if (!iinf) iinf = body;
        } else if (TypeIs(box, "iloc")) {
            if (!iloc) iloc = body;
        } else if (TypeIs(box, "idat")) {
            if (!idat) idat = body;
        } else if (TypeIs(box, "iprp")) {
            ForEachBox(body, [&](const Box& inner, Bytes innerBody, Bytes) {
                if (TypeIs(inner, "ipco")) {
                    ForEachBox(innerBody, [&](const Box&, Bytes, Bytes property) { properties.push_back(property); });
                } else if (TypeIs(inner, "ipma")) {
                    associations.push_back(innerBody);
                }
            });
        }
    });
    if (!primary) throw Error("the HEIF file names no primary picture");

    HeifPrimary out;
    bool sized = false;
    std::vector<std::pair<bool, Bytes>> transforms;  // the primary's turns (false) and crops (true), in order
    for (const Bytes ipma : associations) {
        const Full f = FullBody(ipma, "ipma");
        Fields a(f.body, "ipma");
        const std::uint32_t entries = a.U32();
        const bool wide = (f.flags & 1) != 0;
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::uint32_t item = f.version < 1 ? a.U16() : a.U32();
            const std::uint32_t count = a.U8();
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t index = wide ? a.U16() & 0x7FFF : a.U8() & 0x7F;
                if (item != *primary || index == 0 || index > properties.size()) continue;
                const Bytes property = properties[index - 1];
                const Box header = Header(property, property.size());
                const Bytes body = property.subspan(static_cast<std::size_t>(header.body));
                if (TypeIs(header, "ispe") && !sized) {
                    Fields s(FullBody(body, "ispe").body, "ispe");
                    out.width = s.U32();
                    out.height = s.U32();
                    sized = true;
                } else if (TypeIs(header, "irot")) {
                    out.quarterTurns = static_cast<int>(Fields(body, "irot").U8() & 3);
                    transforms.emplace_back(false, body);
                } else if (TypeIs(header, "clap")) {
                    out.cropped = true;
                    transforms.emplace_back(true, body);
                } else if (TypeIs(header, "imir")) {
                    out.mirrored = true;
                }
            }
        }
    }
    if (!sized) throw Error("the primary HEIF picture declares no size");
    if (out.width == 0 || out.height == 0) throw Error("the primary HEIF picture declares an empty size");

    out.shownWidth = out.width, out.shownHeight = out.height;
    for (const auto& [crop, body] : transforms) {
        if (!crop) {
            if ((Fields(body, "irot").U8() & 1) != 0) std::swap(out.shownWidth, out.shownHeight);
            continue;
        }
        Fields c(body, "clap");
        const std::int32_t wn = c.S32(), wd = c.S32(), hn = c.S32(), hd = c.S32();
        // A crop larger than the picture keeps it whole: the decoder crops no further than its edges.
        out.shownWidth = std::min(out.shownWidth, Rounded(wn, wd));
        out.shownHeight = std::min(out.shownHeight, Rounded(hn, hd));
        if (out.shownWidth == 0 || out.shownHeight == 0) throw Error("the HEIF clap box crops the picture away");
    }

    // A picture put together from others: its canvas must be the size it declares.
    const std::optional<std::array<char, 4>> type = iinf ? ItemType(*iinf, *primary) : std::nullopt;
    if (type && (std::memcmp(type->data(), "grid", 4) == 0 || std::memcmp(type->data(), "iovl", 4) == 0)) {
        const std::optional<Location> where = iloc ? ItemLocation(*iloc, *primary) : std::nullopt;
        if (!where) throw Error("the HEIF file does not say where its grid's record lies");
        std::array<std::uint8_t, 16> raw{};
        const std::uint64_t want = std::min<std::uint64_t>(where->length ? where->length : raw.size(), raw.size());
        std::size_t got = 0;
        if (where->inIdat) {
            if (!idat || where->offset > idat->size()) throw Error("the HEIF grid's record lies past its idat box");
            got = static_cast<std::size_t>(std::min<std::uint64_t>(want, idat->size() - where->offset));
            std::memcpy(raw.data(), idat->data() + where->offset, got);
        } else if (where->offset < fileSize) {
            got = read(where->offset, raw.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(want, fileSize - where->offset)));
        }
        const auto [width, height] = CanvasOf(*type, Bytes(raw).first(got));
        if (width != out.width || height != out.height)
            throw Error("the HEIF picture's grid is not the size it declares");
    }
    return out;
}

}  // namespace

bool IsHeifStart(Bytes head) {
    if (head.size() < 16 || !Is(head, 4, "ftyp")) return false;
    const std::uint32_t size = Be32(head, 0);
    if (size < 16) return false;
    const std::size_t end = std::min<std::size_t>(size, head.size());
    constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                       "mif1", "msf1", "avif", "avis", "mif2"};
    const auto known = [&](std::size_t at) {
        return std::any_of(std::begin(kBrands), std::end(kBrands),
                           [&](const char* brand) { return std::memcmp(head.data() + at, brand, 4) == 0; });
    };
    if (known(8)) return true;  // the major brand
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (known(at)) return true;
    return false;
}

HeifPrimary ReadHeifPrimary(const ReadAt& read, std::uint64_t fileSize) {
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kTopLevelLimit && at < fileSize; ++boxes) {
        std::array<std::uint8_t, 32> raw{};
        const std::size_t got =
            read(at, raw.data(), static_cast<std::size_t>(std::min<std::uint64_t>(32, fileSize - at)));
        const Box box = Header(Bytes(raw).first(got), fileSize - at);
        if (TypeIs(box, "meta")) {
            const std::uint64_t bodySize = box.size - box.body;
            if (bodySize > kMetaLimit) throw Error("the HEIF item boxes are too large");
            std::vector<std::uint8_t> meta(static_cast<std::size_t>(bodySize));
            if (read(at + box.body, meta.data(), meta.size()) != meta.size())
                throw Error("the HEIF item boxes are cut short");
            return FromMeta(meta, read, fileSize);
        }
        at += box.size;
    }
    throw Error("the HEIF file describes no pictures");
}

void ForEachHeifBox(Bytes bytes, const std::function<void(const HeifBox&)>& visit) {
    ForEachBox(bytes, [&](const Box& box, Bytes body, Bytes) { visit({box.type, body}); });
}

HeifBoxPlace HeifBoxAt(const ReadAt& read, std::uint64_t at, std::uint64_t fileSize) {
    if (at >= fileSize) throw Error("a HEIF box header is cut short");
    std::array<std::uint8_t, 32> raw{};
    const std::size_t got = read(at, raw.data(), static_cast<std::size_t>(std::min<std::uint64_t>(32, fileSize - at)));
    const Box box = Header(Bytes(raw).first(got), fileSize - at);
    return {box.type, box.body, box.size};
}

}  // namespace lc::platform
