#include "platform/picture/JxlHeader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/picture/ByteOrder.h"

namespace lc::platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 2> kCodestream = {0xFF, 0x0A};
constexpr std::array<std::uint8_t, 12> kContainer = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
// The size header and the orientation fit in far fewer bytes than this.
constexpr std::size_t kHeaderBytes = 32;
// Boxes before the codestream: the signature, `ftyp`, perhaps a level and some metadata.
constexpr int kBoxLimit = 1000;

// The codestream's bits, least significant first; reading past the end fails.
class Bits {
public:
    explicit Bits(Bytes b) : b_(b) {}
    std::uint32_t Get(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            if (at_ / 8 >= b_.size()) throw Error("the JPEG XL header is cut short");
            v |= static_cast<std::uint32_t>((b_[at_ / 8] >> (at_ % 8)) & 1) << i;
        }
        return v;
    }

private:
    Bytes b_;
    std::size_t at_ = 0;
};

// A length that is not a multiple of 8: one of four widths, chosen by two bits, plus one.
std::uint32_t Length(Bits& bits) {
    constexpr int kWidths[] = {9, 13, 18, 30};
    return bits.Get(kWidths[bits.Get(2)]) + 1;
}

JxlSize FromCodestream(Bytes b) {
    if (b.size() < 2 || b[0] != kCodestream[0] || b[1] != kCodestream[1])
        throw Error("the JPEG XL codestream has no signature");
    Bits bits(b.subspan(2));
    JxlSize s;
    const bool small = bits.Get(1) != 0;
    s.height = small ? (bits.Get(5) + 1) * 8 : Length(bits);
    const std::uint32_t ratio = bits.Get(3);
    if (ratio == 0) {
        s.width = small ? (bits.Get(5) + 1) * 8 : Length(bits);
    } else {
        constexpr std::uint32_t kNum[] = {0, 1, 12, 4, 3, 16, 5, 2}, kDen[] = {0, 1, 10, 3, 2, 9, 4, 1};
        const std::uint64_t width = std::uint64_t{s.height} * kNum[ratio] / kDen[ratio];
        s.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, 0xFFFFFFFFu));
    }
    // The image's metadata starts with its orientation unless every field takes its default.
    const bool allDefault = bits.Get(1) != 0;
    if (!allDefault && bits.Get(1) != 0) s.orientation = static_cast<int>(bits.Get(3)) + 1;
    return s;
}

}  // namespace

bool IsJxlStart(Bytes head) {
    return (head.size() >= kCodestream.size() && std::equal(kCodestream.begin(), kCodestream.end(), head.begin())) ||
           (head.size() >= kContainer.size() && std::equal(kContainer.begin(), kContainer.end(), head.begin()));
}

JxlSize ReadJxlSize(const ReadAt& read, std::uint64_t fileSize) {
    std::array<std::uint8_t, kHeaderBytes> first{};
    const std::size_t got =
        read(0, first.data(), static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), fileSize)));
    const Bytes head = Bytes(first).first(got);
    if (!IsJxlStart(head)) throw Error("not a JPEG XL file");
    if (head[0] == kCodestream[0]) return FromCodestream(head);

    // The container: the codestream is the body of a `jxlc` box, or split over `jxlp` boxes
    // that each start with a 4-byte counter. Gather its first bytes.
    std::vector<std::uint8_t> codestream;
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < kBoxLimit && at < fileSize && codestream.size() < kHeaderBytes; ++boxes) {
        std::array<std::uint8_t, 16> h{};
        const std::size_t n = read(at, h.data(), static_cast<std::size_t>(std::min<std::uint64_t>(16, fileSize - at)));
        if (n < 8) break;
        const std::uint64_t room = fileSize - at;
        std::uint64_t size = Be32(h, 0), body = 8;
        if (size == 1) {
            if (n < 16) break;
            size = Be64(h, 8);
            body = 16;
        } else if (size == 0) {
            size = room;
        }
        if (size < body || size > room) throw Error("a JPEG XL box overruns the file");
        const bool whole = std::memcmp(h.data() + 4, "jxlc", 4) == 0;
        const bool part = std::memcmp(h.data() + 4, "jxlp", 4) == 0;
        if (whole || part) {
            const std::uint64_t from = at + body + (part ? 4 : 0);
            const std::uint64_t end = at + size;
            if (from < end) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderBytes - codestream.size(), end - from));
                const std::size_t old = codestream.size();
                codestream.resize(old + want);
                codestream.resize(old + read(from, codestream.data() + old, want));
            }
            if (whole) break;
        }
        at += size;
    }
    if (codestream.empty()) throw Error("the JPEG XL container holds no codestream");
    return FromCodestream(codestream);
}

int JxlFrameDelayMs(std::uint32_t ticks, std::uint32_t tpsNumerator, std::uint32_t tpsDenominator) {
    constexpr double kLongest = 3600.0 * 1000;
    if (ticks == 0 || tpsNumerator == 0 || tpsDenominator == 0) return 100;
    const double ms = static_cast<double>(ticks) * 1000.0 * tpsDenominator / tpsNumerator;
    return static_cast<int>(std::clamp(std::round(ms), 10.0, kLongest));
}

}  // namespace lc::platform
