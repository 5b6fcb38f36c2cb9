// The codec's planes of a decoded HEIF picture (YCbCr or grey) turned into rows of 8-bit BGR here,
// a row at a time on their way to the scaler: libheif's own conversion would first make planes of
// RGB for the whole picture.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/decoding/formats/heif/HeifApi.h"

namespace lc::win32 {

// Samples of more than 8 bits (16-bit words holding `depth` bits) narrowed to 8: scaled, or through
// an HDR picture's tone map (`curve`, one entry a coded value).
void NarrowRow(const std::uint16_t* in, int depth, int width, std::uint8_t* out, const std::uint8_t* curve = nullptr);

// An HDR picture's tone map for its samples of `depth` bits, as its nclx (the file's, else the
// codec's) names PQ or HLG; empty for any other picture. The content's peak comes from the file's
// content light level, else its mastering display.
[[nodiscard]] std::vector<std::uint8_t> HdrCurve(const HeifApi& heif, const heif_image* image,
                                                 const heif_image_handle* handle, int depth);

// Whether a plane's side of `got` samples holds a picture's side of `side` pixels, subsampled by
// `shift`: exactly, or (`cut`) with no more spare samples than whole coding blocks leave, which some
// writers code without cropping them away (a picture declared 78x110 coded 78x112). Only the
// declared part is shown, as libheif's own tool shows it. Fewer samples than declared never do.
[[nodiscard]] bool PlaneFits(int got, int side, int shift, bool cut);

// RGB rows from the codec's planes: YCbCr at 4:2:0, 4:2:2 or 4:4:4, or grey, 8 to 16 bits, each
// chroma sample taken for the pixels it covers, with the matrix and range of the picture's nclx
// (none said: BT.601 over the full range). The same sums, in the same precision, as libheif's own
// conversion, so the pictures look as they did when libheif converted them.
class YcbcrRows {
public:
    // Nothing for colours it does not know (the YCgCo matrix, matrices derived from the primaries).
    // The picture's own `colr` box says the colours; the decoded image's (what the codec said) only
    // when there is none (libheif 1.19 gives a cropped image other colours than the box's).
    // Planes of whole coding blocks beyond width x height are `cut` to it when asked.
    [[nodiscard]] static std::optional<YcbcrRows> Of(const HeifApi& heif, const heif_image* image,
                                                     const heif_image_handle* handle, int width, int height,
                                                     bool cut = false);

    // Row y as BGR, 8 bits.
    void Row(int y, std::uint8_t* out) const;

    // `count` pixels as BGR, 8 bits, from (x, y) on in steps of (dx, dy): a row of the picture as a
    // turn shows it. Each pixel takes the chroma sample that covers it where it is stored.
    void Line(int x, int y, int dx, int dy, int count, std::uint8_t* out) const;

private:
    template <class Sample>
    const Sample* Plane(int i, int row) const;

    // One pixel from its samples (the chroma ones centred on zero) to BGR.
    void Pixel(int luma, int cb, int cr, std::uint8_t* out) const;

    template <class Sample>
    void Convert(int y, std::uint8_t* out) const;

    template <class Sample>
    void ConvertLine(int x, int y, int dx, int dy, int count, std::uint8_t* out) const;

    const std::uint8_t* planes_[3] = {};
    int strides_[3] = {};
    int width_ = 0, depth_ = 8, shiftX_ = 0, shiftY_ = 0;
    bool grey_ = false, identity_ = false, full_ = true;
    float rCr_ = 1.402f, gCb_ = -0.344136f, gCr_ = -0.714136f, bCb_ = 1.772f;
    std::vector<std::uint8_t> curve_;  // an HDR picture's tone map, from every coded value to 8 bits
};

}  // namespace lc::win32
