#include "platform/picture/HeifBoxes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lc::platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The item boxes of a phone's grid of tiles take a few kilobytes; more than this is no picture.
constexpr std::uint64_t kMetaLimit = 4u << 20;
// The boxes before `meta` are `ftyp` and perhaps a few others; a file of endless small boxes is
// walked no further than this.
constexpr int kTopLevelLimit = 1000;

[[nodiscard]] std::uint32_t Be16(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
[[nodiscard]] std::uint32_t Be32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
[[nodiscard]] std::uint64_t Be64(Bytes b, std::size_t at) {
    return std::uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4);
}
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

HeifPrimary FromMeta(Bytes meta) {
    const Full m = FullBody(meta, "meta");
    std::optional<std::uint32_t> primary;
    std::vector<Bytes> properties;  // ipco's children, whole boxes; property index n is [n - 1]
    std::vector<Bytes> associations;
    ForEachBox(m.body, [&](const Box& box, Bytes body, Bytes) {
        if (TypeIs(box, "pitm")) {
            const Full f = FullBody(body, "pitm");
            Fields p(f.body, "pitm");
            primary = f.version == 0 ? p.U16() : p.U32();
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
                }
            }
        }
    }
    if (!sized) throw Error("the primary HEIF picture declares no size");
    if (out.width == 0 || out.height == 0) throw Error("the primary HEIF picture declares an empty size");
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
            return FromMeta(meta);
        }
        at += box.size;
    }
    throw Error("the HEIF file describes no pictures");
}

}  // namespace lc::platform
