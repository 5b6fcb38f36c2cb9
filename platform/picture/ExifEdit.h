// What a lossless turn of a JPEG file changes besides its blocks: the orientation it records,
// the pixel size its EXIF block states, the EXIF thumbnail, and which edges lose the pixels of
// partial blocks. Plain byte and number rules, tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/picture/JpegMarkers.h"

namespace lc::platform {

// The orientation (1..8, as EXIF numbers them) that shows a picture stored as it is as the user
// sees it: shown upright by `orientation`, then turned `quarters` quarter-turns clockwise.
[[nodiscard]] int TurnedOrientation(int orientation, int quarters) noexcept;

// Pixels a turn loses at each edge of the picture as it is shown afterwards.
struct EdgeCut {
    int left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] bool Any() const { return left || top || right || bottom; }
};

// A lossless transform moves whole blocks (MCUs of `mcuWidth` x `mcuHeight`). Those that would
// have to land a partial block away from the picture's right or bottom edge cannot: they are
// dropped. Which ones a transform of `width` x `height` by `orientation` drops, placed where the
// user sees them after it.
[[nodiscard]] EdgeCut LosslessCut(int orientation, int width, int height, int mcuWidth, int mcuHeight) noexcept;

// Where the APP1 block of EXIF lies in a JPEG file: the payload after the marker's length, from
// "Exif\0\0" on. Only the markers before the picture's data are looked at.
[[nodiscard]] std::optional<Segment> FindExifSegment(std::span<const std::uint8_t> jpeg) noexcept;

// The file with the segment's payload replaced by `payload` (its length field rewritten). Fails
// (nothing) when the payload is too long for a marker.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReplaceSegment(std::span<const std::uint8_t> jpeg,
                                                                      const Segment& segment,
                                                                      std::span<const std::uint8_t> payload);

// An EXIF payload for a picture whose pixels were turned into what its orientation showed: the
// orientation becomes 1, PixelXDimension and PixelYDimension become `width` and `height`
// (where they are written), and the thumbnail becomes what `turnThumbnail` makes of it (empty:
// kept as it was), moved to the end of the block when its length changes. Every other byte
// stays. Nothing when the payload is no EXIF block or is damaged where it must be changed.
using ThumbnailTurner = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;
[[nodiscard]] std::optional<std::vector<std::uint8_t>> TurnedExif(std::span<const std::uint8_t> payload, int width,
                                                                  int height, const ThumbnailTurner& turnThumbnail);

}  // namespace lc::platform
