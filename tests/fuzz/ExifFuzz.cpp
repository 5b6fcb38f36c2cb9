// Fuzzes ExifOrientation with the input as an APP1 payload (libFuzzer's buffer is exactly the
// input, so AddressSanitizer sees any read past the block). The answer is always 1-8, and it is
// the one a second, plainly written reading of the block gives (below, from the contract in
// Exif.h); a block that orients the picture still does with bytes added after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Require.h"
#include "platform/picture/Exif.h"

namespace {

using lc::fuzz::Require;

// The Orientation of the first directory: its first entry of tag 0x0112 decides, and only a
// lone SHORT of 1-8 inside a wholly present directory counts; everything else is 1.
int Expected(const std::uint8_t* data, std::size_t size) {
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const std::uint8_t* tiff = data + 6;
    const std::uint64_t length = size - 6;
    bool big = false;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        big = true;
    } else if (tiff[0] != 'I' || tiff[1] != 'I') {
        return 1;
    }
    const auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at];
    };
    const auto u32 = [&](std::uint64_t at) -> std::uint32_t {
        return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    };
    if (u16(2) != 42) return 1;
    const std::uint64_t directory = u32(4);
    if (directory + 2 > length) return 1;
    const std::uint64_t count = u16(directory);
    if (directory + 2 + 12 * count > length) return 1;
    for (std::uint64_t entry = directory + 2; entry < directory + 2 + 12 * count; entry += 12) {
        if (u16(entry) != 0x0112) continue;
        // One value of an integer type: BYTE and SBYTE in the field's first byte, SHORT and SSHORT
        // in its first two, LONG and SLONG in all four.
        const std::uint32_t type = u16(entry + 2);
        std::uint32_t value = 0;
        if (type == 1 || type == 6) {
            value = tiff[entry + 8];
        } else if (type == 3 || type == 8) {
            value = u16(entry + 8);
        } else if (type == 4 || type == 9) {
            value = u32(entry + 8);
        } else {
            return 1;
        }
        return u32(entry + 4) == 1 && value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = lc::platform::ExifOrientation(data, size);
    Require(orientation >= 1 && orientation <= 8, "the orientation is 1-8");
    Require(orientation == Expected(data, size), "the orientation is the first directory's");
    if (orientation != 1) {
        std::vector<std::uint8_t> longer(data, data + size);
        longer.resize(size + 64, 0xA5);
        Require(lc::platform::ExifOrientation(longer.data(), longer.size()) == orientation,
                "bytes after the block change nothing");
    }
    return 0;
}
