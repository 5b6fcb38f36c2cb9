// What a HEIF file (HEIC, AVIF) says about its primary picture before any decoder sees it: the
// size its `ispe` property declares and the turn its `irot` property asks for. The file is a tree
// of ISOBMFF boxes, each a length and a type; every length is untrusted and is checked against
// the box that holds it. Portable: tested natively over bytes in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/picture/PictureFacts.h"

namespace lc::platform {

// Whether `head` (a file's first bytes) is a `ftyp` box naming a HEIF brand: HEVC or AV1 pictures,
// or the generic image brands. Only the brands within `head` are looked at.
[[nodiscard]] bool IsHeifStart(std::span<const std::uint8_t> head);

struct HeifPrimary {
    std::uint32_t width = 0, height = 0;  // as stored, before the turn
    int quarterTurns = 0;                 // anticlockwise, 0-3
    // The size the decoder gives: the stored size cropped by `clap` and turned by `irot`, in the
    // order the file lists them.
    std::uint32_t shownWidth = 0, shownHeight = 0;
    bool cropped = false;   // a `clap`
    bool mirrored = false;  // an `imir`
};

// What a codec may hand over for a side of `side` pixels: whole coding blocks (HEVC's are up to 64
// pixels square), as some writers leave the spare rows and columns of the last blocks in the
// picture instead of cropping them away. The budget of a HEIF picture, libheif's own size limit and
// the planes accepted from it are all reckoned from this.
inline constexpr std::uint32_t kHeifCodingBlock = 64;
[[nodiscard]] constexpr std::uint64_t HeifCodedSide(std::uint32_t side) {
    return (std::uint64_t{side} + kHeifCodingBlock - 1) / kHeifCodingBlock * kHeifCodingBlock;
}
[[nodiscard]] constexpr std::uint64_t HeifCodedPixels(std::uint32_t width, std::uint32_t height) {
    // Sides near 2^32 round up to 2^32: their product would wrap to nothing, and a picture of
    // every pixel there is would pass the budget as an empty one.
    const std::uint64_t w = HeifCodedSide(width), h = HeifCodedSide(height);
    return w != 0 && h > UINT64_MAX / w ? UINT64_MAX : w * h;
}

// The primary item's `ispe`, `irot`, `clap` and `imir`. Fails with Error when a box overruns what holds
// it, the file ends inside the boxes that describe the items, or the primary item declares no
// size. A primary picture made of tiles (`grid`) or of pictures laid on a canvas (`iovl`) is
// refused unless the canvas its record asks for is the size its `ispe` declares: the decoder
// builds that canvas from the record alone, so a small `ispe` could otherwise hide a canvas of
// gigabytes from the memory budget.
[[nodiscard]] HeifPrimary ReadHeifPrimary(const ReadAt& read, std::uint64_t fileSize);

// The walker itself, for the other readers of HEIF files (an AVIF sequence's tracks): a box's type
// and its body (what follows its header), and a top-level box's place in the file.
struct HeifBox {
    std::array<char, 4> type{};
    std::span<const std::uint8_t> body;
};
struct HeifBoxPlace {
    std::array<char, 4> type{};
    std::uint64_t body = 0;  // offset of the body from the box's start
    std::uint64_t size = 0;  // of the whole box
};
// Calls `visit` for each box packed in `bytes`, in order; fails with Error when one overruns them.
void ForEachHeifBox(std::span<const std::uint8_t> bytes, const std::function<void(const HeifBox&)>& visit);
// The top-level box at `at` (before `fileSize`); fails with Error when it overruns the file.
[[nodiscard]] HeifBoxPlace HeifBoxAt(const ReadAt& read, std::uint64_t at, std::uint64_t fileSize);

}  // namespace lc::platform
