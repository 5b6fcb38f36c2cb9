/*
 * Reads the APP2 "MPF\0" block of a JPEG's headers as a TIFF-style block: byte order and 42, one
 * directory, the image count and a list of 16-byte entries. A missing block leaves `found` false
 * and no fault. A fault sets `found` and clears the entries. Each entry records where its fields
 * sit in the whole file, so WriteMpfEntry can later patch its size and offset in place, in the
 * block's own byte order.
 */
#include "platform/picture/MpfIndex.h"

#include "platform/picture/JpegMarkers.h"
#include "platform/picture/TiffBlock.h"

namespace lc::platform {

namespace {

constexpr std::uint16_t kNumberOfImages = 0xB001, kEntries = 0xB002;
constexpr std::uint16_t kLong = 4, kUndefined = 7;
constexpr std::uint64_t kEntrySize = 16;

}  // namespace

MpfIndex ReadMpfIndex(std::span<const std::uint8_t> jpeg) {
    MpfIndex index;
    // The explicit length keeps the NUL as part of the prefix.
    const auto seg = FindSegment(jpeg, 0xE2, std::string_view("MPF\0", 4));
    if (!seg) return index;
    // Offsets inside the block count from just after "MPF\0"; FindSegment guarantees those four
    // bytes.
    index.base = seg->payload + 4;
    const auto block = jpeg.subspan(index.base, seg->length - 4);
    const auto fault = [&](const char* why) {
        index.found = true;
        index.fault = why;
        index.entries.clear();
        return index;
    };
    if (block.size() < 8) return fault("its index is cut short");
    const std::optional<bool> big = TiffBlock::BigEndian(block);
    if (!big) return fault("its index is damaged");
    index.bigEndian = *big;
    const TiffBlock r(block, index.bigEndian);
    if (r.U16(2) != 42) return fault("its index is damaged");
    const std::uint64_t ifd = r.U32(4);
    if (!r.Holds(ifd, 2)) return fault("its index is cut short");
    const std::uint64_t count = r.U16(ifd);
    // A count read from 16 bits times 12 cannot overflow.
    if (!r.Holds(ifd + 2, count * 12)) return fault("its index is cut short");
    std::int64_t declared = -1;
    std::uint64_t listAt = 0, listBytes = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = ifd + 2 + i * 12;
        const std::uint32_t tag = r.U16(e), type = r.U16(e + 2), n = r.U32(e + 4);
        if (tag == kNumberOfImages) {
            if (type != kLong || n != 1) return fault("its index is damaged");
            declared = r.U32(e + 8);
        } else if (tag == kEntries) {
            if (type != kUndefined || n % kEntrySize != 0) return fault("its index is damaged");
            listBytes = n;
            listAt = n <= 4 ? e + 8 : r.U32(e + 8);
        }
    }
    if (listBytes == 0) {
        if (declared > 1) return fault("its index names pictures it does not list");
        return index;  // a block of attributes only
    }
    if (!r.Holds(listAt, listBytes)) return fault("its index is cut short");
    // Entries written over the header or the directory would change the index itself.
    const std::uint64_t ifdEnd = ifd + 2 + count * 12;
    // Entries at offset below 8 or over the directory would rewrite the index itself when patched.
    if (listAt < 8 || (listAt < ifdEnd && ifd < listAt + listBytes)) return fault("its index is damaged");
    // 48 bytes of entries mean 3 pictures, so a declared count must be 3.
    if (declared >= 0 && static_cast<std::uint64_t>(declared) != listBytes / kEntrySize)
        return fault("its index counts its pictures wrong");
    index.found = true;
    for (std::uint64_t at = listAt; at < listAt + listBytes; at += kEntrySize)
        index.entries.push_back({r.U32(at), r.U32(at + 4), r.U32(at + 8), static_cast<std::size_t>(index.base + at)});
    return index;
}

void WriteMpfEntry(std::span<std::uint8_t> jpeg, const MpfIndex& index, std::size_t i, std::uint32_t size,
                   std::uint32_t offset) noexcept {
    // An entry out of range or past the buffer is left alone, without failing.
    if (i >= index.entries.size() || index.entries[i].field + kEntrySize > jpeg.size()) return;
    std::uint8_t* p = jpeg.data() + index.entries[i].field;
    // Only the size and offset words are written; the entry's other bytes stay as they were.
    Put32(p + 4, size, index.bigEndian);
    Put32(p + 8, offset, index.bigEndian);
}

}  // namespace lc::platform
