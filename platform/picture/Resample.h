// Scaling a 24-bit BGR picture by area averaging: every target pixel is the mean of the source
// area it covers, so a large photo shrinks without aliasing. Rows are `stride` bytes apart.
#pragma once

#include <cstdint>
#include <vector>

namespace lc::platform {

void ResampleBgr24(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, std::uint8_t* dst, int dstWidth,
                   int dstHeight, int dstStride);

// A rectangle of the scaled picture, in its pixels.
struct PartOf {
    int x, y, width, height;
};

// Only `part` of the picture scaled to dstWidth x dstHeight, into `dst` (part.width x part.height):
// a view larger than the screen scales no more than what can be seen.
void ResampleBgr24Part(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, int dstWidth, int dstHeight,
                       PartOf part, std::uint8_t* dst, int dstStride);

// Enlarges `part` of the picture scaled to dstWidth x dstHeight (larger than the source): smoothly
// (bilinear, pixel centres on pixel centres) or, when not `smooth`, each source pixel a square.
void EnlargeBgr24Part(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride, int dstWidth, int dstHeight,
                      PartOf part, std::uint8_t* dst, int dstStride, bool smooth);

// Turns a width x height picture by quarters clockwise into `dst`, which is height x width for an
// odd count.
void TurnBgr24(const std::uint8_t* src, int width, int height, int srcStride, int quarters, std::uint8_t* dst,
               int dstStride);

// How a row of 32-bit pixels with alpha is laid out.
enum class AlphaPixels {
    Rgba,               // straight alpha, as most libraries give it
    Bgra,               // straight alpha, in Windows' order
    PremultipliedBgra,  // each colour already multiplied by its alpha (libwebp's bgrA)
};

// Lays `width` pixels with alpha on `background` (0xRRGGBB) as 24-bit BGR at `out`: each colour
// weighed against the background's by its alpha, rounded to the nearest. True when any pixel was
// not wholly opaque.
bool LayOnBackground(const std::uint8_t* in, AlphaPixels layout, int width, std::uint32_t background,
                     std::uint8_t* out);

// Scales a picture whose rows arrive one at a time, top to bottom, as a decoder gives them: each
// output row is written as soon as every source row it covers has come, and no more source rows are
// held than one output row needs. A picture decoded straight to the size it is shown at never holds
// its natural size. Rows that never come (a file that ends early) leave the output as it was.
class RowResampler {
public:
    // Transparent pixels are laid on `background` (0xRRGGBB): white for a bitmap that leaves the
    // program, the view's own colour on screen.
    RowResampler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, std::uint8_t* dst, int dstStride,
                 std::uint32_t background = 0xFFFFFF);

    // One row of 24-bit BGR.
    void PushBgr(const std::uint8_t* row);
    // One row of 32-bit RGBA, as most libraries give it, laid on the background where it is
    // transparent.
    void PushRgba(const std::uint8_t* row);
    // True once a pixel that is not wholly opaque has come.
    [[nodiscard]] bool Blended() const { return blended_; }

    [[nodiscard]] int rowsIn() const { return next_; }
    [[nodiscard]] bool Done() const { return next_ >= srcHeight_; }

private:
    struct Tap {
        int first, count, offset;
    };
    void Push();
    int srcWidth_, srcHeight_, dstWidth_, dstHeight_;
    std::uint8_t* dst_;
    int dstStride_;
    std::vector<Tap> xt_, yt_;
    std::vector<int> xw_, yw_;
    int ring_ = 1;
    int next_ = 0;     // the next source row to come
    int nextOut_ = 0;  // the next output row to write
    std::uint32_t background_;
    bool blended_ = false;
    std::vector<std::uint8_t> bgr_;    // the row being pushed, as BGR
    std::vector<std::uint16_t> held_;  // horizontally scaled rows, 8 fractional bits
    std::vector<std::uint32_t> acc_;
};

}  // namespace lc::platform
