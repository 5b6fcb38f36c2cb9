/*
 * Each row arrives at the picture's natural size and goes into a RowResampler, which writes it
 * straight into a white bitmap at the planned n/8 scale. Finish converts the colours over that
 * smaller bitmap, unless a decoder that places parts took the conversion. It then wraps the bitmap
 * in a picture that records the natural size and the scale. The constructor must succeed before
 * any push, and rows go in top to bottom.
 */
#include "platform/win32/decoding/ScaledRows.h"

#include <algorithm>

#include "platform/win32/decoding/DecoderKit.h"

namespace lc::win32 {

ScaledRows::ScaledRows(int width, int height, std::uint64_t decoderBytes, const DecodeRequest& request)
    : width_(width), height_(height), request_(request) {
    if (width <= 0 || height <= 0) throw platform::Error("the picture has no usable size");
    // The scaler holds a few rows of the output at higher precision besides.
    plan_ = platform::PlanScale(width, height, request.need, request.whole, [&](std::uint64_t w, std::uint64_t h) {
        // Cost of a candidate w x h output: our bitmap, the decoder's own memory and 48 bytes per
        // output column. For w = 1000, that last part is 48,000 bytes.
        return platform::BitmapBytes(w, h) + decoderBytes + w * 3 * 16;
    });
    const int w = platform::ScaledLength(width, plan_.eighths), h = platform::ScaledLength(height, plan_.eighths);
    pixels_.emplace(Pixels::Create(w, h, true));
    rows_.emplace(width, height, w, h, pixels_->bits(), pixels_->stride(), request.background);
}

void ScaledRows::PushRgba(const std::uint8_t* row) {
    rows_->PushRgba(row);
}
void ScaledRows::PushBgr(const std::uint8_t* row) {
    rows_->PushBgr(row);
}

std::shared_ptr<Win32Picture> ScaledRows::Finish() {
    // After ColoursByParts the parts were already converted as they were placed. Here each row is
    // converted in place, only at the scaled size.
    if (colours_ && !coloursByParts_)
        for (int y = 0; y < pixels_->height(); ++y)
            colours_->Convert(pixels_->row(y), pixels_->row(y), pixels_->width());
    auto picture = Win32Picture::Make(std::move(*pixels_), width_, height_, {plan_.eighths, plan_.ceiling});
    MarkScreenOnly(*picture, colours_ && colours_->ScreenOnly(), rows_->Blended(), request_.background);
    picture->SetColoursManaged(coloursManaged_);
    return picture;
}

}  // namespace lc::win32
