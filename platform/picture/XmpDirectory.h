// What a phone's XMP says about the media it appended to a JPEG: the container directory
// (Container:Directory, one Container:Item per medium in file order, each with Item:Semantic,
// Item:Mime, Item:Length and Item:Padding) and the older motion photo's MicroVideoOffset, both
// counted from the first picture's end or the file's. Read by plain text search, bounded by the
// XMP block, since the block is untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/JpegMarkers.h"

namespace lc::platform {

struct XmpItem {
    std::string semantic, mime;
    std::optional<std::uint64_t> length;
    std::uint64_t padding = 0;
    std::size_t lengthAt = 0, lengthDigits = 0;  // where Item:Length's digits lie in the file
};

struct XmpDirectory {
    Segment segment;                                // the XMP block
    std::vector<XmpItem> items;                     // empty: no directory
    std::optional<std::uint64_t> microVideoOffset;  // the video's length, counted from the file's end
};

// The first picture's XMP as above; nothing when it has no XMP block.
[[nodiscard]] std::optional<XmpDirectory> ReadXmpDirectory(std::span<const std::uint8_t> jpeg);

// The file with the Item:Length of each item given a value in `lengths` (in the directory's
// order) written as that value, and the block's length field following. Nothing when the
// directory no longer reads the same or the block would outgrow its marker.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> WithItemLengths(
    std::span<const std::uint8_t> jpeg, const std::vector<std::optional<std::uint64_t>>& lengths);

}  // namespace lc::platform
