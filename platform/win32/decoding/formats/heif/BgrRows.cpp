/*
 * Gives a HEIF picture's rows as 8-bit BGR. It is decoded first in the codec's own planes, which
 * YcbcrRows converts when it takes them; otherwise it is decoded as libheif's RGB 4:4:4 planes of
 * 8 to 16 bits, which are narrowed and interleaved here, one row per Row call.
 */
#include "platform/win32/decoding/formats/heif/BgrRows.h"

#include <cstddef>

#include "platform/platform.h"

namespace lc::win32 {

HeifImage DecodePlanes(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
                       heif_colorspace space, heif_chroma chroma, const std::uint32_t* tile) {
    // A non-null tile gives the tile's column and row in tile[0] and tile[1].
    heif_image* raw = nullptr;
    const heif_error e =
        tile ? heif.heif_image_handle_decode_image_tile(handle, &raw, space, chroma, options, tile[0], tile[1])
             : heif.heif_decode_image(handle, &raw, space, chroma, options);
    if (e.code != heif_error_Ok) {
        // FailHeif throws, so an image handed back with the error is released first.
        if (raw) heif.heif_image_release(raw);
        FailHeif(e);
    }
    return HeifImage(raw, heif.heif_image_release);
}

BgrRows::BgrRows(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
                 const std::uint32_t* tile, int width, int height)
    : image_(DecodePlanes(heif, handle, options, heif_colorspace_undefined, heif_chroma_undefined, tile)),
      width_(width) {
    const heif_colorspace space = heif.heif_image_get_colorspace(image_.get());
    if (space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome)
        ycbcr_ = YcbcrRows::Of(heif, image_.get(), handle, width, height);
    // YcbcrRows::Of may give nothing, and then a YCbCr or grey picture is decoded again as RGB
    // too.
    if (!ycbcr_ &&
        !(space == heif_colorspace_RGB && heif.heif_image_get_chroma_format(image_.get()) == heif_chroma_444)) {
        // The first image is released before the second decode, so the two never hold their planes
        // at once.
        image_.reset();  // colours this conversion does not know: libheif's own
        image_ = DecodePlanes(heif, handle, options, heif_colorspace_RGB, heif_chroma_444, tile);
    }
    if (ycbcr_) return;
    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
    for (int i = 0; i < 3; ++i) {
        planes_[i] = heif.heif_image_get_plane_readonly(image_.get(), channels[i], &strides_[i]);
        depths_[i] = heif.heif_image_get_bits_per_pixel_range(image_.get(), channels[i]);
        // Row reads width samples from each plane row, as 16-bit words when the depth is above 8
        // bits, so any other plane is refused here.
        if (!planes_[i] || depths_[i] < 8 || depths_[i] > 16 ||
            heif.heif_image_get_width(image_.get(), channels[i]) != width ||
            heif.heif_image_get_height(image_.get(), channels[i]) != height)
            throw platform::Error("cannot decode the picture: libheif gave other planes than it declared");
    }
    if (depths_[1] == depths_[0] && depths_[2] == depths_[0])
        curve_ = HdrCurve(heif, image_.get(), handle, depths_[0]);
}

void BgrRows::Row(int y, std::uint8_t* out) {
    if (ycbcr_) return ycbcr_->Row(y, out);
    const std::uint8_t* c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = planes_[i] + static_cast<std::ptrdiff_t>(y) * strides_[i];
        // A plane wider than 8 bits, or any plane when a tone curve applies, is narrowed into its
        // own buffer, which is reused from row to row.
        if (depths_[i] != 8 || !curve_.empty()) {
            std::vector<std::uint8_t>& n = narrowed_[i];
            n.resize(static_cast<std::size_t>(width_));
            if (depths_[i] != 8)
                NarrowRow(reinterpret_cast<const std::uint16_t*>(c[i]), depths_[i], width_, n.data(),
                          curve_.empty() ? nullptr : curve_.data());
            else
                for (int x = 0; x < width_; ++x) n[x] = curve_[c[i][x]];
            c[i] = n.data();
        }
    }
    // out takes width x 3 bytes, blue first: R 200, G 100, B 50 becomes 50, 100, 200.
    for (int x = 0; x < width_; ++x, out += 3) out[0] = c[2][x], out[1] = c[1][x], out[2] = c[0][x];
}

}  // namespace lc::win32
