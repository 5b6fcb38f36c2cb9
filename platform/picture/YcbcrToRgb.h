// One pixel of a codec's planes (luma and two chroma samples, 8 to 16 bits) as 8-bit BGR, by the
// matrix and range an AVIF or HEIF picture's nclx names (H.273's matrix coefficients), with the
// same sums, in the same precision, as libheif's own conversion: a picture looks the same however
// it reached the screen. Portable: tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lc::platform {

class YcbcrToRgb {
public:
    // The conversion for `matrix` over the full range or not, for samples of `depth` bits;
    // `primaries` (H.273's colour primaries) give the figures of the matrices derived from them
    // (12 and 13). Nothing for a depth out of 8-16, or matrices derived from primaries it does
    // not know.
    [[nodiscard]] static std::optional<YcbcrToRgb> For(int matrix, bool full, int depth, int primaries = 2);

    // The same, with every channel's coded value looked up in `curve` (one entry a value of the
    // depth: an HDR picture's tone map) where it would have been narrowed to 8 bits.
    [[nodiscard]] YcbcrToRgb WithCurve(std::vector<std::uint8_t> curve) const;

    // Luma and the chroma samples centred on zero (sample - 2^(depth-1)) to B, G, R at `out`.
    void Pixel(int luma, int cb, int cr, std::uint8_t* out) const;

private:
    YcbcrToRgb() = default;
    int depth_ = 8;
    bool full_ = true, identity_ = false, ycgco_ = false;
    float rCr_ = 1.402f, gCb_ = -0.344136f, gCr_ = -0.714136f, bCb_ = 1.772f;
    std::vector<std::uint8_t> curve_;  // empty, or an entry for each coded value
};

}  // namespace lc::platform
