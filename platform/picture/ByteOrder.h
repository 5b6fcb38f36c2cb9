// Integers as files store them: the most significant byte first (ISO boxes, PNG, JPEG XL, a TIFF
// marked "MM") or the least significant first (RIFF, BMP, GIF, ICO, metafiles, a TIFF marked "II").
// The callers check that the bytes are there; these only put them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lc::platform {

using ByteSpan = std::span<const std::uint8_t>;

[[nodiscard]] constexpr std::uint16_t Le16(ByteSpan b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
[[nodiscard]] constexpr std::uint32_t Le24(ByteSpan b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16;
}
[[nodiscard]] constexpr std::uint32_t Le32(ByteSpan b, std::size_t at) {
    return Le24(b, at) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
[[nodiscard]] constexpr std::uint16_t Be16(ByteSpan b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
[[nodiscard]] constexpr std::uint32_t Be32(ByteSpan b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
[[nodiscard]] constexpr std::uint64_t Be64(ByteSpan b, std::size_t at) {
    return std::uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4);
}

// In the order `big` names: a TIFF block says which it is written in.
[[nodiscard]] constexpr std::uint16_t U16(ByteSpan b, std::size_t at, bool big) {
    return big ? Be16(b, at) : Le16(b, at);
}
[[nodiscard]] constexpr std::uint32_t U32(ByteSpan b, std::size_t at, bool big) {
    return big ? Be32(b, at) : Le32(b, at);
}
constexpr void Put16(std::uint8_t* p, std::uint16_t v, bool big) {
    p[big ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
    p[big ? 1 : 0] = static_cast<std::uint8_t>(v & 0xFF);
}
constexpr void Put32(std::uint8_t* p, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? i : 3 - i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace lc::platform
