// The orientation a camera records with a JPEG, so a photo taken sideways can be shown upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lc::platform {

// `data` is the payload of an APP1 marker as the decoder saved it: "Exif\0\0" followed by a
// little- or big-endian TIFF block, without the marker's length bytes. Returns the Orientation
// entry of the first directory, 1..8. Anything else - another kind of APP1 block, a damaged
// header, a directory not wholly inside the block, an entry of the wrong shape or value - gives
// 1 (as stored), because a picture must still open when its metadata is broken.
[[nodiscard]] int ExifOrientation(const std::uint8_t* data, std::size_t size) noexcept;

// Where that Orientation entry's lone value lies, in whichever integer type it was written (BYTE,
// SBYTE, SHORT, SSHORT, LONG, SLONG): what the reading above takes, and what a rewrite of the
// orientation writes. Nothing when the first directory has no such entry of that shape.
struct OrientationField {
    std::size_t at = 0;  // the value's offset in the payload
    std::uint16_t type = 0;
    bool bigEndian = false;
    std::uint32_t value = 0;
};
[[nodiscard]] std::optional<OrientationField> FindOrientation(const std::uint8_t* data, std::size_t size) noexcept;

// Writes `orientation` into `field` of the payload `data`, in the field's type and byte order.
void WriteOrientation(std::uint8_t* data, const OrientationField& field, int orientation) noexcept;

}  // namespace lc::platform
