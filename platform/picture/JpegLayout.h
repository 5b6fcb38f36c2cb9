// How a JPEG file is laid out past its first picture: the pictures its MPF index lists (a gain
// map, a camera's second view or preview) and the bytes nothing indexes as a picture (a motion
// photo's video, a maker's trailer), checked against the file's two indexes (MPF and the XMP
// container directory) so that a file can be rebuilt with its pictures changed and both indexes
// still true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/MpfIndex.h"

namespace lc::platform {

struct JpegPiece {
    std::size_t at = 0, length = 0;
    int entry = -1;  // the MPF entry this picture is, or -1 for bytes kept as they are
};

struct JpegLayout {
    std::string fault;           // not empty: the indexes do not match the file, and why
    std::size_t primaryEnd = 0;  // just past the first picture's EOI
    MpfIndex mpf;
    std::vector<JpegPiece> tail;  // what follows the first picture, in file order, end to end
    // For each item of the XMP directory, the MPF entry it names (-1: none, or the first picture).
    std::vector<int> xmpEntries;

    [[nodiscard]] std::span<const std::uint8_t> Bytes(std::span<const std::uint8_t> file, const JpegPiece& p) const {
        return file.subspan(p.at, p.length);
    }
};

[[nodiscard]] JpegLayout ReadJpegLayout(std::span<const std::uint8_t> file);

// The file rebuilt from `primary` (its first picture, changed) and `pictures` (the changed picture
// of each MPF entry but the first), with the bytes nothing indexes taken from `file` in their
// places: the MPF index rewritten for the new sizes and offsets, the XMP directory's lengths of
// those pictures too. On a failure, `fault` says why and nothing is returned.
[[nodiscard]] std::vector<std::uint8_t> AssembleJpeg(const JpegLayout& layout, std::span<const std::uint8_t> file,
                                                     std::vector<std::uint8_t> primary,
                                                     const std::vector<std::vector<std::uint8_t>>& pictures,
                                                     std::string& fault);

}  // namespace lc::platform
