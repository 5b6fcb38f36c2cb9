// The colours a JPEG XL picture's rows come in, read once its colour encoding is known: named ones
// (sRGB, a phone's Display P3) by their primaries and curve, any other by its profile. The first
// frame and every frame after it are converted from them at the scale shown.
#pragma once

#include <jxl/decode.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

class JxlColours {
public:
    // At JXL_DEC_COLOR_ENCODING.
    [[nodiscard]] static JxlColours Read(JxlDecoder* decoder);

    // Gives `rows` their conversion to `target`. sRGB itself, or colours that cannot be read, are
    // left as sRGB for the screen's conversion to take.
    void ApplyTo(ScaledRows& rows, ColourTarget target) const;

private:
    std::optional<ColourConversion::Signal> signal_;
    std::optional<std::vector<std::uint8_t>> icc_;
};

}  // namespace lc::win32
