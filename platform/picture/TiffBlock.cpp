/*
 * Reads a TIFF block's byte-order mark, finds its directories and entries within the block's
 * bounds, and rewrites a single-valued entry in place, all in the byte order the block names.
 */
#include "platform/picture/TiffBlock.h"

namespace lc::platform {

namespace {

// These are the TIFF field types SHORT and LONG. Each directory entry is 12 bytes: tag, type,
// count and a 4-byte value field.
constexpr std::uint16_t kShort = 3, kLong = 4;
constexpr std::uint64_t kEntrySize = 12;

}  // namespace

std::optional<bool> TiffBlock::BigEndian(ByteSpan bytes) {
    if (bytes.size() < 2) return std::nullopt;
    if (bytes[0] == 'M' && bytes[1] == 'M') return true;
    if (bytes[0] == 'I' && bytes[1] == 'I') return false;
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> TiffBlock::Directory(std::uint64_t at) const {
    // Offset 0 means there is no directory. The entry count is 16-bit, so count x 12 cannot
    // overflow 64 bits.
    if (at == 0 || !Holds(at, 2)) return std::nullopt;
    const std::uint64_t count = U16(at);
    if (!Holds(at + 2, count * kEntrySize)) return std::nullopt;
    return std::pair{at + 2, count};
}

std::optional<std::uint64_t> TiffBlock::Find(std::uint64_t directory, std::uint16_t tag) const {
    const auto dir = Directory(directory);
    if (!dir) return std::nullopt;
    for (std::uint64_t i = 0; i < dir->second; ++i)
        if (U16(dir->first + i * kEntrySize) == tag) return dir->first + i * kEntrySize;
    return std::nullopt;
}

bool PutLoneValue(std::span<std::uint8_t> block, bool big, std::uint64_t entry, std::uint32_t v) {
    const TiffBlock tiff(block, big);
    // Only a count of 1 is changed, since such a value sits in the entry's own field at entry + 8.
    // That field is read and written at fixed places, so the entry must lie within the block, as
    // one returned by Find does.
    if (tiff.U32(entry + 4) != 1) return false;
    const std::uint16_t type = tiff.U16(entry + 2);
    std::uint8_t* value = block.data() + entry + 8;
    if (type == kShort && v <= 0xFFFF) {
        Put16(value, static_cast<std::uint16_t>(v), big);
        return true;
    }
    if (type == kLong) {
        Put32(value, v, big);
        return true;
    }
    return false;
}

}  // namespace lc::platform
