// The colours a JPEG XL picture's rows come in, read once its colour encoding is known: named ones
// (sRGB, a phone's Display P3) by their primaries and curve, any other by its profile. The first
// frame and every frame after it are converted from them at the scale shown.
#pragma once

#include <jxl/decode.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

class JxlColours {
public:
    // At JXL_DEC_COLOR_ENCODING. `peak`: the basic info's intensity target, in cd/m².
    [[nodiscard]] static JxlColours Read(JxlDecoder* decoder, float peak);

    // An HDR picture's tone map (PQ or HLG), from its 16-bit samples to 8 bits; null for any other.
    // An HDR picture's rows are asked at 16 bits and shown through it (libjxl's own tone mapping is
    // not one to rely on).
    [[nodiscard]] const std::uint8_t* Curve() const { return hdr_ ? hdr_->data() : nullptr; }

    // The rows' format for these colours: 16 bits a sample when they are shown through the curve.
    void Adjust(JxlPixelFormat& format) const {
        if (hdr_) format.data_type = JXL_TYPE_UINT16;
    }

    // Gives `rows` their conversion to `target`. sRGB itself, or colours that cannot be read, are
    // left as sRGB for the screen's conversion to take.
    void ApplyTo(ScaledRows& rows, ColourTarget target) const;

private:
    std::optional<ColourConversion::Signal> signal_;
    std::optional<std::vector<std::uint8_t>> icc_;
    std::shared_ptr<const std::vector<std::uint8_t>> hdr_;
};

}  // namespace lc::win32
