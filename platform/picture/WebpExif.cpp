#include "platform/picture/WebpExif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/picture/ByteOrder.h"
#include "platform/picture/Exif.h"

namespace lc::platform {

namespace {

constexpr std::uint64_t kFirstChunk = 12;  // after "RIFF", its size and "WEBP"
constexpr std::uint8_t kHasExif = 0x08;    // in the extended header's flags
constexpr std::uint8_t kHasIcc = 0x20;
constexpr std::uint64_t kIccLimit = 4u << 20;
// The orientation sits in the first directory, at the block's start; a thumbnail may follow.
constexpr std::size_t kExifRead = 64 * 1024;
// An animation has a chunk a frame; no real file has more than this many before its EXIF.
constexpr int kChunkLimit = 1 << 16;

}  // namespace

int WebpOrientation(const ReadAt& read, std::uint64_t fileSize) {
    constexpr int kAsStored = 1;
    std::array<std::uint8_t, 21> head{};
    if (fileSize < head.size() || read(0, head.data(), head.size()) != head.size()) return kAsStored;
    if (std::memcmp(head.data() + 12, "VP8X", 4) != 0 || (head[20] & kHasExif) == 0) return kAsStored;
    // The chunks end with the RIFF's own size or the file, whichever comes first.
    const std::uint64_t end = std::min<std::uint64_t>(fileSize, std::uint64_t{Le32(head, 4)} + 8);
    std::uint64_t at = kFirstChunk;
    for (int n = 0; n < kChunkLimit && at + 8 <= end; ++n) {
        std::array<std::uint8_t, 8> chunk{};
        if (read(at, chunk.data(), chunk.size()) != chunk.size()) return kAsStored;
        const std::uint64_t size = Le32(chunk, 4);
        if (std::memcmp(chunk.data(), "EXIF", 4) == 0) {
            static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({size, kExifRead, end - at - 8}));
            std::vector<std::uint8_t> block(sizeof kPrefix + want);
            std::copy(std::begin(kPrefix), std::end(kPrefix), block.begin());
            const std::size_t got = read(at + 8, block.data() + sizeof kPrefix, want);
            block.resize(sizeof kPrefix + got);
            // Copied from a JPEG with its prefix: the block is the TIFF after it.
            const bool prefixed = got >= sizeof kPrefix && std::memcmp(block.data() + sizeof kPrefix, kPrefix, 6) == 0;
            const std::uint8_t* data = block.data() + (prefixed ? sizeof kPrefix : 0);
            return ExifOrientation(data, block.size() - (prefixed ? sizeof kPrefix : 0));
        }
        at += 8 + size + (size & 1);  // chunks are padded to an even length
    }
    return kAsStored;
}

std::vector<std::uint8_t> WebpIccProfile(const ReadAt& read, std::uint64_t fileSize) {
    std::array<std::uint8_t, 21> head{};
    if (fileSize < head.size() || read(0, head.data(), head.size()) != head.size()) return {};
    if (std::memcmp(head.data() + 12, "VP8X", 4) != 0 || (head[20] & kHasIcc) == 0) return {};
    const std::uint64_t end = std::min<std::uint64_t>(fileSize, std::uint64_t{Le32(head, 4)} + 8);
    std::uint64_t at = kFirstChunk;
    // The profile comes before the picture's data; chunks of the picture end the search.
    for (int n = 0; n < 16 && at + 8 <= end; ++n) {
        std::array<std::uint8_t, 8> chunk{};
        if (read(at, chunk.data(), chunk.size()) != chunk.size()) return {};
        const std::uint64_t size = Le32(chunk, 4);
        if (std::memcmp(chunk.data(), "ICCP", 4) == 0) {
            if (size > kIccLimit || size > end - at - 8) return {};
            std::vector<std::uint8_t> profile(static_cast<std::size_t>(size));
            if (read(at + 8, profile.data(), profile.size()) != profile.size()) return {};
            return profile;
        }
        if (std::memcmp(chunk.data(), "VP8 ", 4) == 0 || std::memcmp(chunk.data(), "VP8L", 4) == 0 ||
            std::memcmp(chunk.data(), "ANIM", 4) == 0 || std::memcmp(chunk.data(), "ALPH", 4) == 0)
            return {};
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace lc::platform
