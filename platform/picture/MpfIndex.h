// The index of the pictures a JPEG file holds (the Multi-Picture Format's APP2 "MPF\0" block in
// the first picture): each picture's attributes, size and offset. Cameras list a second view or a
// large preview there, phones the gain map of an HDR photo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lc::platform {

struct MpfEntry {
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;  // from the index's byte-order mark; 0 for the first picture
    std::size_t field = 0;     // where the entry's 16 bytes lie in the file

    // The picture's kind (the low 24 bits): 0x020002 a stereo pair, 0x020001 a panorama's frame...
    [[nodiscard]] std::uint32_t Type() const { return attributes & 0xFFFFFF; }
    // Its coding: 0 is JPEG, the only one defined.
    [[nodiscard]] std::uint32_t Format() const { return (attributes >> 24) & 7; }
};

struct MpfIndex {
    bool found = false;
    std::string fault;     // the block is there but cannot be read: why
    std::size_t base = 0;  // the byte-order mark right after "MPF\0": offsets count from it
    bool bigEndian = false;
    std::vector<MpfEntry> entries;
};

// The index among the markers of the file's first picture. Not found (and no fault) when there is
// none, or when the block lists no pictures (as the block each later picture carries).
[[nodiscard]] MpfIndex ReadMpfIndex(std::span<const std::uint8_t> jpeg);

// Entry `i` of `index`, read from `jpeg`, set to `size` and `offset` in the index's byte order.
void WriteMpfEntry(std::span<std::uint8_t> jpeg, const MpfIndex& index, std::size_t i, std::uint32_t size,
                   std::uint32_t offset) noexcept;

}  // namespace lc::platform
