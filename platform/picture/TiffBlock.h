// A TIFF block (the EXIF of a JPEG or a WebP, a JPEG's MPF index), read in its own byte order
// and bounded by the block. Positions are 64-bit so that a 32-bit offset from the file plus a
// length can never wrap around and pass a bounds check, even where size_t is 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/picture/ByteOrder.h"

namespace lc::platform {

class TiffBlock {
public:
    TiffBlock(ByteSpan bytes, bool big) : b_(bytes), big_(big) {}

    // The byte order the block's first two bytes name: true for "MM" (big-endian), false for "II";
    // nothing for any other bytes.
    [[nodiscard]] static std::optional<bool> BigEndian(ByteSpan bytes);

    [[nodiscard]] std::uint64_t Size() const { return b_.size(); }
    [[nodiscard]] bool Holds(std::uint64_t at, std::uint64_t length) const {
        return at <= b_.size() && length <= b_.size() - at;
    }
    // Callers check Holds() first; these only assemble the bytes.
    [[nodiscard]] std::uint8_t U8(std::uint64_t at) const { return b_[static_cast<std::size_t>(at)]; }
    [[nodiscard]] std::uint16_t U16(std::uint64_t at) const {
        return platform::U16(b_, static_cast<std::size_t>(at), big_);
    }
    [[nodiscard]] std::uint32_t U32(std::uint64_t at) const {
        return platform::U32(b_, static_cast<std::size_t>(at), big_);
    }

    // The entries of the directory at `at` (where the first starts, how many), or nothing when
    // they do not lie wholly in the block. The pointer to the next directory may be missing after
    // them: it is read where it is needed.
    [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> Directory(std::uint64_t at) const;
    // The entry with `tag` in the directory at `directory`.
    [[nodiscard]] std::optional<std::uint64_t> Find(std::uint64_t directory, std::uint16_t tag) const;

private:
    ByteSpan b_;
    bool big_;
};

// The lone SHORT or LONG value of the entry at `entry` of the block set to `v`, in the block's
// byte order; false (nothing written) for another shape, or a value a SHORT cannot hold.
bool PutLoneValue(std::span<std::uint8_t> block, bool big, std::uint64_t entry, std::uint32_t v);

}  // namespace lc::platform
