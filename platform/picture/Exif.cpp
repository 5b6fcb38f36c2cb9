#include "platform/picture/Exif.h"

#include <cstring>

namespace lc::platform {

namespace {

constexpr int kAsStored = 1;
constexpr std::uint16_t kOrientationTag = 0x0112;
// The TIFF integer types an orientation may be written as.
constexpr std::uint16_t kByte = 1, kShort = 3, kLong = 4, kSignedByte = 6, kSignedShort = 8, kSignedLong = 9;
constexpr std::size_t kEntrySize = 12;

// The TIFF part of the block. Positions are 64-bit so that a 32-bit offset from the file plus
// a length can never wrap around and pass a bounds check, even where size_t is 32 bits.
class Tiff {
public:
    Tiff(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool Holds(std::uint64_t at, std::uint64_t length) const {
        return at <= size_ && length <= size_ - at;
    }

    void SetBigEndian(bool big) { big_ = big; }

    // Callers check Holds() first; these only assemble the bytes.
    [[nodiscard]] std::uint8_t U8(std::uint64_t at) const { return data_[at]; }
    [[nodiscard]] std::uint16_t U16(std::uint64_t at) const {
        const std::uint8_t* p = data_ + at;
        return static_cast<std::uint16_t>(big_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
    }
    [[nodiscard]] std::uint32_t U32(std::uint64_t at) const {
        const std::uint32_t a = U16(at), b = U16(at + 2);
        return big_ ? (a << 16) | b : (b << 16) | a;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    bool big_ = false;
};

}  // namespace

std::optional<OrientationField> FindOrientation(const std::uint8_t* data, std::size_t size) noexcept {
    static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        return std::nullopt;
    const std::uint8_t* start = data + sizeof kHeader;
    Tiff tiff(start, size - sizeof kHeader);

    if (!tiff.Holds(0, 8)) return std::nullopt;
    OrientationField field;
    if (start[0] == 'M' && start[1] == 'M') {
        tiff.SetBigEndian(true);
        field.bigEndian = true;
    } else if (!(start[0] == 'I' && start[1] == 'I')) {
        return std::nullopt;
    }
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
        case kSignedShort:
            p[field.bigEndian ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
            p[field.bigEndian ? 1 : 0] = static_cast<std::uint8_t>(v);
            break;
        case kLong:
        case kSignedLong:
            for (int i = 0; i < 4; ++i) p[field.bigEndian ? i : 3 - i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
            break;
        default: break;
    }
}

}  // namespace lc::platform
