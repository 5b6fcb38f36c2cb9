// Walking a JPEG file's markers: where a block of a given kind lies among those before the
// picture's data, and where the picture ends. The bytes are untrusted: every length is checked
// against the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lc::platform {

// A marker's payload: the bytes after its length field.
struct Segment {
    std::size_t payload = 0;  // offset of the payload in the file
    std::size_t length = 0;   // bytes of payload
};

// The first marker `marker` (0xE1 for APP1...) before the picture's data whose payload starts
// with `prefix`.
[[nodiscard]] std::optional<Segment> FindSegment(std::span<const std::uint8_t> jpeg, std::uint8_t marker,
                                                 std::string_view prefix) noexcept;

// The offset just past the first picture's EOI marker: where what a phone appends begins.
// Nothing when the file does not start as a JPEG or ends before its EOI.
[[nodiscard]] std::optional<std::size_t> PictureEnd(std::span<const std::uint8_t> jpeg) noexcept;

}  // namespace lc::platform
