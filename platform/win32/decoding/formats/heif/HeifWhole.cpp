#include "platform/win32/decoding/formats/heif/HeifWhole.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/formats/heif/BgrRows.h"
#include "platform/win32/decoding/formats/heif/YcbcrRows.h"

namespace lc::win32 {

std::shared_ptr<Win32Picture> DecodeWholeHeif(const HeifApi& heif, const heif_image_handle* handle,
                                              heif_decoding_options* options, const platform::HeifPrimary& declared,
                                              int width, int height, bool alpha, ScaledRows& rows,
                                              const DecodeRequest& request) {
    // A picture that is only turned (an `irot`, no crop or mirror) is turned here instead: libheif
    // 1.19 turns subsampled planes of an odd size out of step with their chroma (a 4:2:0 picture
    // 301 pixels wide turned a quarter takes each pixel's colour from its neighbour's), so it hands
    // over the planes as stored and each shown row is read down (or up) a stored column.
    const int turns = declared.cropped || declared.mirrored ? 0 : declared.quarterTurns;
    const int planeW = turns % 2 != 0 ? height : width, planeH = turns % 2 != 0 ? width : height;
    if (turns != 0) {
        if (static_cast<std::uint32_t>(planeW) != declared.width ||
            static_cast<std::uint32_t>(planeH) != declared.height)
            throw platform::Error("cannot decode the picture: libheif reads another size than the file declares");
        options->ignore_transformations = 1;
    }
    // A picture turned and cropped or mirrored as well comes as RGB from libheif, as it turns it.
    auto image = turns == 0 && declared.quarterTurns % 2 != 0
                     ? DecodePlanes(heif, handle, options, heif_colorspace_RGB, heif_chroma_444, nullptr)
                     : DecodePlanes(heif, handle, options, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
    // Planes coded larger than declared are cut to the declared size where they come as stored (with
    // no crop or mirror, which libheif would reckon from the planes' size, not the declared one).
    const bool cut = !declared.cropped && !declared.mirrored;
    std::optional<YcbcrRows> ycbcr;
    const heif_colorspace space = heif.heif_image_get_colorspace(image.get());
    if (space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome)
        ycbcr = YcbcrRows::Of(heif, image.get(), handle, planeW, planeH, cut);
    if (!ycbcr &&
        !(space == heif_colorspace_RGB && heif.heif_image_get_chroma_format(image.get()) == heif_chroma_444)) {
        image.reset();  // colours this conversion does not know: libheif's own
        image = DecodePlanes(heif, handle, options, heif_colorspace_RGB, heif_chroma_444, nullptr);
    }
    CheckCancel(request);

    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    int depths[4] = {};
    const auto plane = [&](int i) {
        planes[i] = heif.heif_image_get_plane_readonly(image.get(), channels[i], &strides[i]);
        depths[i] = heif.heif_image_get_bits_per_pixel_range(image.get(), channels[i]);
        if (!planes[i] || depths[i] < 8 || depths[i] > 16 ||
            !PlaneFits(heif.heif_image_get_width(image.get(), channels[i]), planeW, 0, cut) ||
            !PlaneFits(heif.heif_image_get_height(image.get(), channels[i]), planeH, 0, cut))
            throw platform::Error("cannot decode the picture: libheif gave other planes than it declared");
    };
    if (!ycbcr) {
        for (int i = 0; i < (alpha ? 4 : 3); ++i) plane(i);
    } else if (alpha) {
        plane(3);
    }
    // The colour samples of an HDR picture go through its tone map (alpha never does).
    const std::vector<std::uint8_t> curve = !ycbcr && depths[1] == depths[0] && depths[2] == depths[0]
                                                ? HdrCurve(heif, image.get(), handle, depths[0])
                                                : std::vector<std::uint8_t>();
    // Shown row y starts at (x, y) of the planes as stored and goes on in steps of (dx, dy).
    struct Line {
        int x, y, dx, dy;
    };
    const auto line = [&](int y) -> Line {
        switch (turns) {
            case 1: return {planeW - 1 - y, 0, 0, 1};  // anticlockwise: the last column first
            case 2: return {planeW - 1, planeH - 1 - y, -1, 0};
            case 3: return {y, planeH - 1, 0, -1};
            default: return {0, y, 1, 0};
        }
    };
    // A shown row of plane i, 8 bits a sample (10-bit HEVC and AV1 are common, as 16-bit samples).
    std::vector<std::uint8_t> narrowed[4];
    const auto samples = [&](int i, int y) -> const std::uint8_t* {
        const Line at = line(y);
        const std::uint8_t* p = planes[i] + static_cast<std::ptrdiff_t>(at.y) * strides[i];
        const std::uint8_t* tone = i < 3 && !curve.empty() ? curve.data() : nullptr;
        if (turns == 0 && depths[i] == 8 && !tone) return p;
        std::vector<std::uint8_t>& out = narrowed[i];
        out.resize(static_cast<std::size_t>(width));
        if (turns == 0 && depths[i] != 8) {
            NarrowRow(reinterpret_cast<const std::uint16_t*>(p), depths[i], width, out.data(), tone);
            return out.data();
        }
        const std::uint32_t top = (1u << depths[i]) - 1;
        for (int k = 0, x = at.x, row = at.y; k < width; ++k, x += at.dx, row += at.dy) {
            const std::uint8_t* r = planes[i] + static_cast<std::ptrdiff_t>(row) * strides[i];
            if (depths[i] == 8) {
                out[k] = tone ? tone[r[x]] : r[x];
            } else {
                const std::uint32_t v = std::min<std::uint32_t>(reinterpret_cast<const std::uint16_t*>(r)[x], top);
                out[k] = tone ? tone[v] : static_cast<std::uint8_t>((v * 255 + top / 2) / top);
            }
        }
        return out.data();
    };

    std::vector<std::uint8_t> rgb(ycbcr ? static_cast<std::size_t>(width) * 3 : 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) CheckCancel(request);
        const std::uint8_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (ycbcr) {
            if (turns == 0) {
                ycbcr->Row(y, rgb.data());  // BGR
            } else {
                const Line at = line(y);
                ycbcr->Line(at.x, at.y, at.dx, at.dy, width, rgb.data());
            }
            if (!alpha) {
                rows.PushBgr(rgb.data());
                continue;
            }
        } else {
            r = samples(0, y), g = samples(1, y), b = samples(2, y);
        }
        std::uint8_t* out = row.data();
        if (alpha) {
            const std::uint8_t* a = samples(3, y);
            if (ycbcr) {
                const std::uint8_t* in = rgb.data();
                for (int x = 0; x < width; ++x, out += 4, in += 3)
                    out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = a[x];
            } else {
                for (int x = 0; x < width; ++x, out += 4) out[0] = r[x], out[1] = g[x], out[2] = b[x], out[3] = a[x];
            }
            rows.PushRgba(row.data());
        } else {
            for (int x = 0; x < width; ++x, out += 3) out[0] = b[x], out[1] = g[x], out[2] = r[x];
            rows.PushBgr(row.data());
        }
    }
    return rows.Finish();
}

}  // namespace lc::win32
