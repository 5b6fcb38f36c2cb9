#include "platform/picture/YcbcrToRgb.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/picture/AvifSequence.h"

namespace lc::platform {

namespace {

// The luma weights of red and blue for primaries given as xy (H.273's equations for the matrices
// derived from the primaries): each primary's share of the white's luminance.
std::optional<std::pair<float, float>> WeightsOf(int primaries) {
    std::optional<CicpChromaticities> c = CicpPrimaries(static_cast<std::uint16_t>(primaries));
    if (!c && (primaries == 1 || primaries == 2))
        c = CicpChromaticities{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
    if (!c) return std::nullopt;
    const auto column = [](const double(&xy)[2]) {
        return std::array<double, 3>{xy[0] / xy[1], 1.0, (1 - xy[0] - xy[1]) / xy[1]};
    };
    const auto r = column(c->red), g = column(c->green), b = column(c->blue), w = column(c->white);
    const auto det = [](const std::array<double, 3>& a, const std::array<double, 3>& b2,
                        const std::array<double, 3>& c2) {
        return a[0] * (b2[1] * c2[2] - b2[2] * c2[1]) - b2[0] * (a[1] * c2[2] - a[2] * c2[1]) +
               c2[0] * (a[1] * b2[2] - a[2] * b2[1]);
    };
    const double d = det(r, g, b);
    if (d == 0) return std::nullopt;
    // Cramer's rule: the scale of each primary that makes the white.
    return std::pair{static_cast<float>(det(w, g, b) / d), static_cast<float>(det(r, g, w) / d)};
}

}  // namespace

std::optional<YcbcrToRgb> YcbcrToRgb::For(int matrix, bool full, int depth, int primaries) {
    if (depth < 8 || depth > 16) return std::nullopt;
    YcbcrToRgb c;
    c.depth_ = depth;
    c.full_ = full;
    float kr = 0, kb = 0;
    switch (matrix) {
        case 0: c.identity_ = true; break;  // the planes are G, B and R
        case 1: kr = 0.2126f, kb = 0.0722f; break;
        case 4: kr = 0.30f, kb = 0.11f; break;
        case 5:
        case 6: kr = 0.299f, kb = 0.114f; break;
        case 7: kr = 0.212f, kb = 0.087f; break;
        case 8: c.ycgco_ = true; break;
        case 9:
        case 10: kr = 0.2627f, kb = 0.0593f; break;
        case 12:
        case 13: {  // derived from the primaries (13's constant luminance is taken as 12's)
            const auto weights = WeightsOf(primaries);
            if (!weights) return std::nullopt;
            kr = weights->first, kb = weights->second;
            break;
        }
        default: break;  // BT.601's own figures
    }
    if (kr != 0 || kb != 0) {
        c.rCr_ = 2 * (-kr + 1);
        c.gCb_ = 2 * kb * (-kb + 1) / (kb + kr - 1);
        c.gCr_ = 2 * kr * (-kr + 1) / (kb + kr - 1);
        c.bCb_ = 2 * (-kb + 1);
    }
    return c;
}

YcbcrToRgb YcbcrToRgb::WithCurve(std::vector<std::uint8_t> curve) const {
    YcbcrToRgb c = *this;
    // A table that does not cover every coded value would be read past its end: it is not used.
    if (curve.size() == (std::size_t{1} << depth_)) c.curve_ = std::move(curve);
    return c;
}

void YcbcrToRgb::Pixel(int luma, int cb, int cr, std::uint8_t* out) const {
    const int top = (1 << depth_) - 1;
    const int offset = 16 << (depth_ - 8);
    const auto clip = [top](float v) {
        const long n = static_cast<long>(v + 0.5f);
        return n < 0 ? 0 : n > top ? top : static_cast<int>(n);
    };
    const auto to8 = [this, top](int v) {
        if (!curve_.empty()) return curve_[static_cast<std::size_t>(v)];
        return static_cast<std::uint8_t>(depth_ == 8 ? v : (static_cast<std::uint32_t>(v) * 255 + top / 2) / top);
    };
    if (identity_) {
        const int half = 1 << (depth_ - 1);
        int g = luma, b = cb + half, r = cr + half;
        if (!full_) {
            g = ((g * 219 + 128) >> 8) + offset, b = ((b * 219 + 128) >> 8) + offset;
            r = ((r * 219 + 128) >> 8) + offset;
        }
        out[0] = to8(std::min(b, top)), out[1] = to8(std::min(g, top)), out[2] = to8(std::min(r, top));
        return;
    }
    float l = static_cast<float>(luma), u = static_cast<float>(cb), v = static_cast<float>(cr);
    if (!full_) {
        l = (l - static_cast<float>(offset)) * 1.1689f;
        u = u * 1.1429f;
        v = v * 1.1429f;
    }
    if (ycgco_) {  // the chroma planes hold Cg and Co
        const float t = l - u;
        out[2] = to8(clip(t + v));
        out[1] = to8(clip(l + u));
        out[0] = to8(clip(t - v));
        return;
    }
    out[2] = to8(clip(l + rCr_ * v));
    out[1] = to8(clip(l + gCb_ * u + gCr_ * v));
    out[0] = to8(clip(l + bCb_ * u));
}

}  // namespace lc::platform
