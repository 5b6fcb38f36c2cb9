#include "platform/picture/Exif.h"

#include <cstring>

#include "platform/picture/TiffBlock.h"

namespace lc::platform {

namespace {

constexpr int kAsStored = 1;
constexpr std::uint16_t kOrientationTag = 0x0112;
// The TIFF integer types an orientation may be written as.
constexpr std::uint16_t kByte = 1, kShort = 3, kLong = 4, kSignedByte = 6, kSignedShort = 8, kSignedLong = 9;
constexpr std::size_t kEntrySize = 12;

}  // namespace

std::optional<OrientationField> FindOrientation(const std::uint8_t* data, std::size_t size) noexcept {
    static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        return std::nullopt;
    const std::uint8_t* start = data + sizeof kHeader;
    const ByteSpan block(start, size - sizeof kHeader);
    if (block.size() < 8) return std::nullopt;
    const std::optional<bool> big = TiffBlock::BigEndian(block);
    if (!big) return std::nullopt;
    const TiffBlock tiff(block, *big);
    OrientationField field;
    field.bigEndian = *big;
    if (tiff.U16(2) != 42) return std::nullopt;

    const std::uint64_t directory = tiff.U32(4);
    if (!tiff.Holds(directory, 2)) return std::nullopt;
    const std::uint64_t count = tiff.U16(directory);
    const std::uint64_t entries = directory + 2;
    // A directory that claims more entries than the block holds is damaged as a whole, so even
    // an orientation entry that happens to lie inside is not trusted. The pointer to the next
    // directory after the entries is not needed here, and some writers leave it out.
    if (!tiff.Holds(entries, count * kEntrySize)) return std::nullopt;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = entries + i * kEntrySize;
        if (tiff.U16(at) != kOrientationTag) continue;
        if (tiff.U32(at + 4) != 1) return std::nullopt;
        // A lone value sits at the start of the field, in as many bytes as its type takes; the
        // signed types need no care, since only 1 to 8 is an orientation.
        field.type = tiff.U16(at + 2);
        field.at = static_cast<std::size_t>(sizeof kHeader + at + 8);
        switch (field.type) {
            case kShort:
            case kSignedShort: field.value = tiff.U16(at + 8); break;
            case kLong:
            case kSignedLong: field.value = tiff.U32(at + 8); break;
            case kByte:
            case kSignedByte: field.value = tiff.U8(at + 8); break;
            default: return std::nullopt;
        }
        return field;
    }
    return std::nullopt;
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) noexcept {
    const auto field = FindOrientation(data, size);
    return field && field->value >= 1 && field->value <= 8 ? static_cast<int>(field->value) : kAsStored;
}

void WriteOrientation(std::uint8_t* data, const OrientationField& field, int orientation) noexcept {
    const auto v = static_cast<std::uint32_t>(orientation);
    std::uint8_t* p = data + field.at;
    switch (field.type) {
        case kByte:
        case kSignedByte: p[0] = static_cast<std::uint8_t>(v); break;
        case kShort:
        case kSignedShort: Put16(p, static_cast<std::uint16_t>(v), field.bigEndian); break;
        case kLong:
        case kSignedLong: Put32(p, v, field.bigEndian); break;
        default: break;
    }
}

}  // namespace lc::platform
