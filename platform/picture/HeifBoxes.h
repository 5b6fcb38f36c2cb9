// What a HEIF file (HEIC, AVIF) says about its primary picture before any decoder sees it: the
// size its `ispe` property declares and the turn its `irot` property asks for. The file is a tree
// of ISOBMFF boxes, each a length and a type; every length is untrusted and is checked against
// the box that holds it. Portable: tested natively over bytes in memory.
#pragma once

#include <cstdint>
#include <span>

#include "platform/picture/PictureFacts.h"

namespace lc::platform {

// Whether `head` (a file's first bytes) is a `ftyp` box naming a HEIF brand: HEVC or AV1 pictures,
// or the generic image brands. Only the brands within `head` are looked at.
[[nodiscard]] bool IsHeifStart(std::span<const std::uint8_t> head);

struct HeifPrimary {
    std::uint32_t width = 0, height = 0;  // as stored, before the turn
    int quarterTurns = 0;                 // anticlockwise, 0-3
};

// The primary item's `ispe` and `irot`. Fails with Error when a box overruns what holds it, the
// file ends inside the boxes that describe the items, or the primary item declares no size.
[[nodiscard]] HeifPrimary ReadHeifPrimary(const ReadAt& read, std::uint64_t fileSize);

}  // namespace lc::platform
