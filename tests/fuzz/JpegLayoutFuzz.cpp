// Fuzzes the reading of what follows a JPEG's first picture (its MPF index and XMP directory
// checked against the file) and the rebuilding of a file from it. A layout without a fault
// covers the file exactly: the first picture, then pieces end to end to the file's end, each
// listed picture where its entry puts it and starting as a JPEG. Rebuilt with the pictures as
// they are, the file reads again without a fault, with the same pictures and the same bytes kept;
// rebuilt with every picture of a new length, as a save does, it reads again with those pictures.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Require.h"
#include "platform/picture/JpegLayout.h"

namespace {

using lc::fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

struct Parts {
    std::vector<Bytes> pictures;
    Bytes kept;
};

Parts Split(std::span<const std::uint8_t> file, const lc::platform::JpegLayout& layout) {
    Parts parts;
    for (const auto& p : layout.tail) {
        const auto bytes = layout.Bytes(file, p);
        if (p.entry < 0)
            parts.kept.insert(parts.kept.end(), bytes.begin(), bytes.end());
        else
            parts.pictures.emplace_back(bytes.begin(), bytes.end());
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const lc::platform::JpegLayout layout = lc::platform::ReadJpegLayout(file);
    Require(layout.primaryEnd <= size, "the first picture lies in the file");
    if (!layout.fault.empty()) {
        Require(layout.tail.empty(), "a faulty layout has no pieces");
        return 0;
    }
    std::size_t at = layout.primaryEnd;
    for (const auto& p : layout.tail) {
        Require(p.at == at && p.length > 0 && p.length <= size - at, "the pieces lie end to end in the file");
        if (p.entry >= 0) {
            Require(static_cast<std::size_t>(p.entry) < layout.mpf.entries.size() && p.entry > 0,
                    "a picture is an entry of the index");
            const auto& e = layout.mpf.entries[static_cast<std::size_t>(p.entry)];
            Require(layout.mpf.base + e.offset == p.at && e.size == p.length, "a picture is where its entry says");
            Require(data[p.at] == 0xFF && data[p.at + 1] == 0xD8, "a picture starts as a JPEG");
        }
        at += p.length;
    }
    Require(at == size, "the pieces reach the file's end");

    const Bytes primary(data, data + layout.primaryEnd);
    const Parts before = Split(file, layout);
    std::vector<Bytes> pictures(layout.mpf.entries.size());
    for (const auto& p : layout.tail)
        if (p.entry >= 0) {
            const auto bytes = layout.Bytes(file, p);
            pictures[static_cast<std::size_t>(p.entry)].assign(bytes.begin(), bytes.end());
        }
    std::string fault;
    const Bytes rebuilt = lc::platform::AssembleJpeg(layout, file, primary, pictures, fault);
    Require(fault.empty(), "the file rebuilds as it is");
    const lc::platform::JpegLayout again = lc::platform::ReadJpegLayout(rebuilt);
    Require(again.fault.empty(), "a rebuilt file's indexes are true");
    const Parts after = Split(rebuilt, again);
    Require(after.pictures == before.pictures, "a rebuilt file holds the same pictures");
    Require(after.kept == before.kept, "a rebuilt file keeps the same bytes");

    // As a save rebuilds it: each picture of a new length (a turned gain map's), so that both
    // indexes' numbers change, the directory's by a digit or more. Its block may have no room left
    // for the digits; anything else must rebuild with both indexes true.
    std::vector<Bytes> grown = pictures;
    for (Bytes& picture : grown)
        if (!picture.empty()) picture.resize(picture.size() + 9000, 0x5A);
    const Bytes regrown = lc::platform::AssembleJpeg(layout, file, primary, grown, fault);
    if (!fault.empty()) {
        Require(fault == "its directory cannot be rewritten", "a rebuild with new lengths fails only for room");
        return 0;
    }
    const lc::platform::JpegLayout third = lc::platform::ReadJpegLayout(regrown);
    Require(third.fault.empty(), "a file rebuilt with new lengths has both indexes true");
    const Parts changed = Split(regrown, third);
    std::vector<Bytes> expected;
    for (const auto& p : layout.tail)
        if (p.entry >= 0) expected.push_back(grown[static_cast<std::size_t>(p.entry)]);
    Require(changed.pictures == expected, "a file rebuilt with new lengths holds the new pictures in order");
    Require(changed.kept == before.kept, "a file rebuilt with new lengths keeps the same bytes");
    return 0;
}
