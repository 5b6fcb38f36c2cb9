// The orientation a camera records with a JPEG, so a photo taken sideways can be shown upright.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lc::platform {

// `data` is the payload of an APP1 marker as the decoder saved it: "Exif\0\0" followed by a
// little- or big-endian TIFF block, without the marker's length bytes. Returns the Orientation
// entry of the first directory, 1..8. Anything else - another kind of APP1 block, a damaged
// header, a directory not wholly inside the block, an entry of the wrong shape or value - gives
// 1 (as stored), because a picture must still open when its metadata is broken.
[[nodiscard]] int ExifOrientation(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace lc::platform
