// A HEIF picture, or one tile of it, decoded and given as rows of 8-bit BGR.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/decoding/formats/heif/HeifApi.h"
#include "platform/win32/decoding/formats/heif/YcbcrRows.h"

namespace lc::win32 {

using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// One decode of the handle's picture, or of one of its tiles, in the codec's own planes (YCbCr or
// grey, turned and mirrored as the file says), else in planes of RGB.
[[nodiscard]] HeifImage DecodePlanes(const HeifApi& heif, const heif_image_handle* handle,
                                     const heif_decoding_options* options, heif_colorspace space, heif_chroma chroma,
                                     const std::uint32_t* tile);

// A decoded image's rows as 8-bit BGR: the codec's planes converted here, or RGB planes narrowed.
class BgrRows {
public:
    // Decodes (the tile of) the picture; width x height is what the planes must hold.
    BgrRows(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
            const std::uint32_t* tile, int width, int height);

    void Row(int y, std::uint8_t* out);

private:
    HeifImage image_;
    int width_;
    std::optional<YcbcrRows> ycbcr_;
    const std::uint8_t* planes_[3] = {};
    int strides_[3] = {};
    int depths_[3] = {};
    std::vector<std::vector<std::uint8_t>> narrowed_{3};
    std::vector<std::uint8_t> curve_;  // an HDR picture's tone map
};

}  // namespace lc::win32
