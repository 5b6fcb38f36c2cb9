#include "platform/win32/decoding/ScaledRows.h"

#include <algorithm>

namespace lc::win32 {

ScaledRows::ScaledRows(int width, int height, std::uint64_t decoderBytes, const DecodeRequest& request)
    : width_(width), height_(height), request_(request) {
    if (width <= 0 || height <= 0) throw platform::Error("the picture has no usable size");
    const auto bytesAt = [&](int n) {
        const auto w = static_cast<std::uint64_t>(platform::ScaledLength(width, n));
        const auto h = static_cast<std::uint64_t>(platform::ScaledLength(height, n));
        // The scaler holds a few rows of the output at higher precision besides.
        return platform::BitmapBytes(w, h) + decoderBytes + w * 3 * 16;
    };
    ceiling_ = platform::LargestScaleWithin(8, bytesAt);
    const int wanted = platform::ScaleToCover(width, height, request.need);
    eighths_ = std::min(wanted, ceiling_);
    if (eighths_ == 0 || (request.whole && eighths_ < wanted))
        throw platform::Error("the picture is too large to open");
    const int w = platform::ScaledLength(width, eighths_), h = platform::ScaledLength(height, eighths_);
    pixels_.emplace(Pixels::Create(w, h, true));
    rows_.emplace(width, height, w, h, pixels_->bits(), pixels_->stride(), request.background);
}

void ScaledRows::PushRgba(const std::uint8_t* row) {
    rows_->PushRgba(row);
}
void ScaledRows::PushBgr(const std::uint8_t* row) {
    rows_->PushBgr(row);
}

void ScaledRows::CheckCancel() const {
    if (request_.cancel && request_.cancel->load(std::memory_order_relaxed)) throw Cancelled();
}

std::shared_ptr<Win32Picture> ScaledRows::Finish() {
    if (colours_)
        for (int y = 0; y < pixels_->height(); ++y)
            colours_->Convert(pixels_->row(y), pixels_->row(y), pixels_->width());
    auto picture = Win32Picture::Make(std::move(*pixels_), width_, height_, {eighths_, ceiling_});
    // Made for the screen alone: its colours, or transparency laid on the view's colour.
    picture->SetScreenOnly((colours_ && colours_->ScreenOnly()) ||
                           (rows_->Blended() && request_.background != 0xFFFFFF));
    picture->SetColoursManaged(coloursManaged_);
    return picture;
}

}  // namespace lc::win32
