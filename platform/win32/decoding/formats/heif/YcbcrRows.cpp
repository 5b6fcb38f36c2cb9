/*
 * Turns libheif's decoded planes into 8-bit BGR pixels, a whole row or a stepped line at a time.
 * Of checks the image's colourspace, chroma layout, plane sizes and bit depth, picks the
 * YCbCr-to-RGB coefficients from the nclx matrix code and range flag, and builds an HDR tone table
 * through HdrCurve. The plane pointers it keeps point into the heif_image, so rows can only be
 * read while that image lives. Row and Line pick 8- or 16-bit samples by depth and hand each
 * pixel's luma and covering chroma sample to Pixel, which does the arithmetic.
 */
#include "platform/win32/decoding/formats/heif/YcbcrRows.h"

#include <algorithm>
#include <cstddef>

#include "platform/picture/HdrToneMap.h"
#include "platform/picture/HeifBoxes.h"

namespace lc::win32 {

void NarrowRow(const std::uint16_t* in, int depth, int width, std::uint8_t* out, const std::uint8_t* curve) {
    // top is the largest coded value (depth 10 gives 1023); clamping to it keeps a stray high
    // sample inside the curve's table. Without a curve the scale rounds to nearest: 512 gives
    // (130560 + 511) / 1023 = 128.
    const std::uint32_t top = (1u << depth) - 1;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = std::min<std::uint32_t>(in[x], top);
        out[x] = curve ? curve[v] : static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
}

std::vector<std::uint8_t> HdrCurve(const HeifApi& heif, const heif_image* image, const heif_image_handle* handle,
                                   int depth) {
    heif_color_profile_nclx* nclx = nullptr;
    // The nclx is freed only when one of the two calls handed one back.
    if (!((heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) ||
          (heif.heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx)))
        return {};
    const auto curve = platform::HdrToneMap::CurveOf(nclx->transfer_characteristics);
    heif.heif_nclx_color_profile_free(nclx);
    // Transfer curves other than PQ and HLG leave no curve, and the empty table means plain
    // scaling.
    if (!curve) return {};
    heif_content_light_level light{};
    heif_mastering_display_colour_volume mastering{};
    const double maxCll =
        heif.heif_image_handle_get_content_light_level(handle, &light) ? light.max_content_light_level : 0;
    // A mastering peak of 10000000 becomes 1000 cd/m²; a missing box, like a missing light level,
    // gives 0.
    const double masteringPeak = heif.heif_image_handle_get_mastering_display_colour_volume(handle, &mastering)
                                     ? mastering.max_display_mastering_luminance / 10000.0  // in 0.0001 cd/m²
                                     : 0;
    return platform::HdrToneMap(*curve, platform::HdrToneMap::ContentPeak(maxCll, masteringPeak)).Table(depth);
}

bool PlaneFits(int got, int side, int shift, bool cut) {
    // Rounds up, so a side of 77 at shift 1 needs 39 samples; the 64-bit sums keep side plus the
    // rounding from overflowing.
    const auto subsampled = [shift](std::uint64_t v) { return (v + (std::uint64_t{1} << shift) - 1) >> shift; };
    const std::uint64_t want = subsampled(static_cast<std::uint64_t>(side));
    if (got < 0 || static_cast<std::uint64_t>(got) < want) return false;
    // Spare samples pass only with `cut`, up to the subsampled coded side: a 110-row picture coded
    // 112 allows 56 chroma rows at shift 1 where 55 are wanted.
    return static_cast<std::uint64_t>(got) == want ||
           (cut &&
            static_cast<std::uint64_t>(got) <= subsampled(platform::HeifCodedSide(static_cast<std::uint32_t>(side))));
}

std::optional<YcbcrRows> YcbcrRows::Of(const HeifApi& heif, const heif_image* image, const heif_image_handle* handle,
                                       int width, int height, bool cut) {
    YcbcrRows r;
    r.width_ = width;
    const heif_colorspace space = heif.heif_image_get_colorspace(image);
    const heif_chroma chroma = heif.heif_image_get_chroma_format(image);
    // Grey needs both the monochrome colourspace and monochrome chroma; anything else that is not
    // YCbCr is refused.
    if (space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
        r.grey_ = true;
    } else if (space == heif_colorspace_YCbCr) {
        switch (chroma) {
            case heif_chroma_420: r.shiftX_ = 1, r.shiftY_ = 1; break;
            case heif_chroma_422: r.shiftX_ = 1; break;
            case heif_chroma_444: break;
            default: return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int i = 0; i < (r.grey_ ? 1 : 3); ++i) {
        r.planes_[i] = heif.heif_image_get_plane_readonly(image, channels[i], &r.strides_[i]);
        const int w = heif.heif_image_get_width(image, channels[i]);
        const int h = heif.heif_image_get_height(image, channels[i]);
        const int depth = heif.heif_image_get_bits_per_pixel_range(image, channels[i]);
        // Luma is never subsampled; only the chroma planes take the shifts.
        const int shiftX = i == 0 ? 0 : r.shiftX_, shiftY = i == 0 ? 0 : r.shiftY_;
        // The chroma planes must match the luma's depth, which the first pass stores in depth_.
        if (!r.planes_[i] || depth < 8 || depth > 16 || (i > 0 && depth != r.depth_) ||
            !PlaneFits(w, width, shiftX, cut) || !PlaneFits(h, height, shiftY, cut))
            return std::nullopt;
        r.depth_ = depth;
    }
    // Matrix 2 (unspecified) with full range is what a picture without nclx gets; it falls to the
    // default branch and keeps the BT.601 coefficients the members start with.
    int matrix = 2;
    bool full = true;
    heif_color_profile_nclx* nclx = nullptr;
    if ((heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) ||
        (heif.heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx)) {
        matrix = nclx->matrix_coefficients;
        full = nclx->full_range_flag != 0;
        heif.heif_nclx_color_profile_free(nclx);
    }
    float kr = 0, kb = 0;
    switch (matrix) {
        // Grey with matrix 0 stays on the YCbCr path, where its zero chroma leaves luma alone.
        case 0: r.identity_ = !r.grey_; break;  // the planes are G, B and R
        case 1: kr = 0.2126f, kb = 0.0722f; break;
        case 4: kr = 0.30f, kb = 0.11f; break;
        case 5:
        case 6: kr = 0.299f, kb = 0.114f; break;
        case 7: kr = 0.212f, kb = 0.087f; break;
        case 9:
        case 10: kr = 0.2627f, kb = 0.0593f; break;
        case 8:
        case 12:
        case 13: return std::nullopt;
        default: break;  // BT.601's own figures
    }
    // The other coefficients follow from kr and kb. For kr 0.2126, kb 0.0722: rCr 1.5748, bCb
    // 1.8556, gCb about -0.1873, gCr about -0.4681. Cases that set neither keep the defaults.
    if (kr != 0 || kb != 0) {
        r.rCr_ = 2 * (-kr + 1);
        r.gCb_ = 2 * kb * (-kb + 1) / (kb + kr - 1);
        r.gCr_ = 2 * kr * (-kr + 1) / (kb + kr - 1);
        r.bCb_ = 2 * (-kb + 1);
    }
    r.full_ = full;
    // The table is built for the planes' own depth, so every coded value has an entry.
    r.curve_ = HdrCurve(heif, image, handle, r.depth_);
    return r;
}

// 8-bit planes hold bytes; deeper ones hold a 16-bit word per sample.
void YcbcrRows::Row(int y, std::uint8_t* out) const {
    if (depth_ == 8)
        Convert<std::uint8_t>(y, out);
    else
        Convert<std::uint16_t>(y, out);
}

void YcbcrRows::Line(int x, int y, int dx, int dy, int count, std::uint8_t* out) const {
    if (depth_ == 8)
        ConvertLine<std::uint8_t>(x, y, dx, dy, count, out);
    else
        ConvertLine<std::uint16_t>(x, y, dx, dy, count, out);
}

template <class Sample>
const Sample* YcbcrRows::Plane(int i, int row) const {
    // The row offset is counted in bytes and widened to ptrdiff_t so large row times stride cannot
    // overflow int.
    return reinterpret_cast<const Sample*>(planes_[i] + static_cast<std::ptrdiff_t>(row) * strides_[i]);
}

void YcbcrRows::Pixel(int luma, int cb, int cr, std::uint8_t* out) const {
    const int top = (1 << depth_) - 1;
    // The limited-range black level scaled to the depth: 16 at 8 bits, 64 at 10.
    const int offset = 16 << (depth_ - 8);
    const auto clip = [top](float v) {
        // Rounds half up and clamps to 0..top.
        const long n = static_cast<long>(v + 0.5f);
        return n < 0 ? 0 : n > top ? top : static_cast<int>(n);
    };
    const auto to8 = [this, top](int v) {
        if (!curve_.empty()) return curve_[static_cast<std::size_t>(v)];
        // Samples of 8 bits need no scaling; deeper ones round to nearest, as in NarrowRow.
        return static_cast<std::uint8_t>(depth_ == 8 ? v : (static_cast<std::uint32_t>(v) * 255 + top / 2) / top);
    };
    if (identity_) {
        const int half = 1 << (depth_ - 1);
        // The chroma planes came centred on zero, so half is added back to recover B and R.
        int g = luma, b = cb + half, r = cr + half;
        if (!full_) {
            g = ((g * 219 + 128) >> 8) + offset, b = ((b * 219 + 128) >> 8) + offset;
            r = ((r * 219 + 128) >> 8) + offset;
        }
        out[0] = to8(std::min(b, top)), out[1] = to8(std::min(g, top)), out[2] = to8(std::min(r, top));
        return;
    }
    float l = static_cast<float>(luma);
    float u = static_cast<float>(cb);
    float v = static_cast<float>(cr);
    if (!full_) {
        // 1.1689 and 1.1429 are 256/219 and 256/224 to four places; 8-bit luma 235 gives (235 -
        // 16) × 1.1689 ≈ 256, clipped to 255.
        l = (l - static_cast<float>(offset)) * 1.1689f;
        u = u * 1.1429f;
        v = v * 1.1429f;
    }
    // Output is BGR: red in byte 2, blue in byte 0.
    out[2] = to8(clip(l + rCr_ * v));
    out[1] = to8(clip(l + gCb_ * u + gCr_ * v));
    out[0] = to8(clip(l + bCb_ * u));
}

template <class Sample>
void YcbcrRows::Convert(int y, std::uint8_t* out) const {
    const Sample* luma = Plane<Sample>(0, y);
    // Chroma rows are shared under 4:2:0: rows 6 and 7 both read chroma row 3. Grey never touches
    // these null pointers.
    const Sample* cb = grey_ ? nullptr : Plane<Sample>(1, y >> shiftY_);
    const Sample* cr = grey_ ? nullptr : Plane<Sample>(2, y >> shiftY_);
    const int half = 1 << (depth_ - 1);
    for (int x = 0; x < width_; ++x, out += 3) {
        const int cx = x >> shiftX_;
        Pixel(luma[x], grey_ ? 0 : cb[cx] - half, grey_ ? 0 : cr[cx] - half, out);
    }
}

template <class Sample>
void YcbcrRows::ConvertLine(int x, int y, int dx, int dy, int count, std::uint8_t* out) const {
    const int half = 1 << (depth_ - 1);
    // dx and dy may be negative or cross rows, so the plane pointers are found again for each
    // pixel; the caller keeps every step inside the planes.
    for (int i = 0; i < count; ++i, x += dx, y += dy, out += 3) {
        if (grey_) {
            Pixel(Plane<Sample>(0, y)[x], 0, 0, out);
            continue;
        }
        const int cx = x >> shiftX_, cy = y >> shiftY_;
        Pixel(Plane<Sample>(0, y)[x], Plane<Sample>(1, cy)[cx] - half, Plane<Sample>(2, cy)[cx] - half, out);
    }
}

}  // namespace lc::win32
