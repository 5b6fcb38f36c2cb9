// Where a decoder that gives whole rows at the natural size puts them: a bitmap at the smallest
// n/8 scale that still covers what the view needs, filled row by row through the scaler, so the
// natural size is never held by us. PNG, WebP, HEIF and JPEG XL share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/picture/PictureRules.h"
#include "platform/picture/Resample.h"
#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class ScaledRows {
public:
    // A width x height picture whose decoder holds `decoderBytes` besides our bitmap. Fails with
    // "the picture is too large to open" when no scale fits the memory budget, or when the
    // request wants every pixel and the natural size does not fit.
    ScaledRows(int width, int height, std::uint64_t decoderBytes, const DecodeRequest& request);

    // The next row, top to bottom: 32-bit RGBA (laid on white) or 24-bit BGR.
    void PushRgba(const std::uint8_t* row);
    void PushBgr(const std::uint8_t* row);
    // The picture's colours, when they are not the target's: applied to the scaled rows, so only
    // what is shown is converted.
    // Called once the picture's own colours are known, even with nothing to do.
    void SetColours(std::unique_ptr<ColourConversion> colours) {
        colours_ = std::move(colours);
        coloursManaged_ = true;
    }

    // For a decoder that places parts itself, on several threads: the picture's colour conversion
    // (nothing when the colours need none), which it applies to each part once placed. Finish then
    // leaves the colours alone.
    [[nodiscard]] const ColourConversion* ColoursByParts() {
        coloursByParts_ = true;
        return colours_.get();
    }

    [[nodiscard]] int eighths() const { return plan_.eighths; }
    [[nodiscard]] int rowsIn() const { return rows_->rowsIn(); }
    // The bitmap, for a decoder that scales parts of the picture into their places itself instead of
    // pushing rows (it then pushes none).
    [[nodiscard]] const Pixels& pixels() const { return *pixels_; }
    // The picture: rows that never came stay white (a file that ends early shows what it had).
    [[nodiscard]] std::shared_ptr<Win32Picture> Finish();

private:
    int width_, height_;
    bool coloursManaged_ = false, coloursByParts_ = false;
    platform::ScalePlan plan_;
    const DecodeRequest& request_;
    std::optional<Pixels> pixels_;
    std::optional<platform::RowResampler> rows_;
    std::unique_ptr<ColourConversion> colours_;
};

}  // namespace lc::win32
