/*
 * Walks a JPEG's marker segments to find header blocks and the end of the first picture.
 * FindSegment stops at the first scan or EOI, so it only sees blocks before the picture's data.
 * PictureEnd also steps through each scan's entropy-coded data with PastScan, following every SOS
 * until EOI. Both need the file to start with FF D8 and fail on any length that overruns it.
 */
#include "platform/picture/JpegMarkers.h"

#include <cstring>

namespace lc::platform {

namespace {

constexpr std::uint8_t kSos = 0xDA, kEoi = 0xD9;

// These markers carry no length field, so only their two bytes are skipped.
bool Standalone(std::uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Past the entropy-coded data that starts at `at`: the offset of the 0xFF of the next marker.
std::optional<std::size_t> PastScan(std::span<const std::uint8_t> jpeg, std::size_t at) {
    while (at < jpeg.size()) {
        const void* ff = std::memchr(jpeg.data() + at, 0xFF, jpeg.size() - at);
        if (!ff) return std::nullopt;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - jpeg.data());
        // A 0xFF as the last byte cannot be classified, so the scan has no end.
        if (at + 1 >= jpeg.size()) return std::nullopt;
        const std::uint8_t next = jpeg[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;  // a stuffed 0xFF, or a restart marker inside the scan
        } else if (next == 0xFF) {
            ++at;  // fill before a marker
        } else {
            return at;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Segment> FindSegment(std::span<const std::uint8_t> jpeg, std::uint8_t marker,
                                   std::string_view prefix) noexcept {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    // Four bytes are needed: the marker and its two-byte length.
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return std::nullopt;
        const std::uint8_t m = jpeg[at + 1];
        if (m == 0xFF) {  // fill bytes
            ++at;
            continue;
        }
        if (m == kSos || m == kEoi) return std::nullopt;  // the picture's data: no more blocks before it
        if (Standalone(m)) {
            at += 2;
            continue;
        }
        // The big-endian length counts its own two bytes but not the marker's.
        const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
        // For "MPF\0" in APP2 with length 0x0100, the payload is the 254 bytes from `at + 4`.
        if (m == marker && length - 2 >= prefix.size() && std::memcmp(&jpeg[at + 4], prefix.data(), prefix.size()) == 0)
            return Segment{at + 4, length - 2};
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::size_t> PictureEnd(std::span<const std::uint8_t> jpeg) noexcept {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    for (;;) {
        if (at >= jpeg.size() || jpeg[at] != 0xFF) return std::nullopt;
        while (at < jpeg.size() && jpeg[at] == 0xFF) ++at;
        if (at >= jpeg.size()) return std::nullopt;
        const std::uint8_t m = jpeg[at++];
        if (m == kEoi) return at;
        if (Standalone(m)) continue;
        if (at + 2 > jpeg.size()) return std::nullopt;
        const std::size_t length = (static_cast<std::size_t>(jpeg[at]) << 8) | jpeg[at + 1];
        // Compared with the room left so `at + length` cannot overflow; the length also covers the
        // two length bytes.
        if (length < 2 || length > jpeg.size() - at) return std::nullopt;
        at += length;
        // After an SOS header comes entropy-coded data; PastScan returns the next marker's 0xFF,
        // so each scan of a progressive picture is crossed in turn.
        if (m == kSos) {
            const auto next = PastScan(jpeg, at);
            if (!next) return std::nullopt;
            at = *next;
        }
    }
}

}  // namespace lc::platform
