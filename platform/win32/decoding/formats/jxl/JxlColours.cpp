/*
 * Decides, once libjxl knows a JPEG XL picture's colour encoding, how its rows are converted. PQ
 * and HLG get a 16-bit tone table, plus primaries when they are not sRGB's; other named RGB
 * encodings get a Signal only when primaries, white point or a gamma curve differ from sRGB. Only
 * when no named encoding is given is the ICC profile kept. ApplyTo then prefers the Signal over
 * the profile, while Curve and Adjust depend on the tone table alone.
 */
#include "platform/win32/decoding/formats/jxl/JxlColours.h"

#include "platform/picture/HdrToneMap.h"

namespace lc::win32 {

JxlColours JxlColours::Read(JxlDecoder* d, float peak) {
    JxlColours colours;
    JxlColorEncoding named{};
    std::size_t size = 0;
    // Named fields are used only when libjxl can express the encoding that way and it is RGB.
    if (JxlDecoderGetColorAsEncodedProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, &named) == JXL_DEC_SUCCESS &&
        named.color_space == JXL_COLOR_SPACE_RGB &&
        (named.transfer_function == JXL_TRANSFER_FUNCTION_PQ || named.transfer_function == JXL_TRANSFER_FUNCTION_HLG)) {
        // HDR: the samples at 16 bits in the picture's own curve and primaries, shown through our
        // tone map, then from the primaries as any picture. libjxl writes 10000 cd/m² as the peak
        // of a PQ picture whose writer named none: that says nothing of the picture.
        const bool pq = named.transfer_function == JXL_TRANSFER_FUNCTION_PQ;
        // The table has one entry per 16-bit value, matching the UINT16 rows Adjust asks for; the
        // shared_ptr lets copies share it. A PQ peak of 10000 or more passes as 0 (none given);
        // 4000 passes as 4000, and HLG always passes its peak.
        colours.hdr_ = std::make_shared<const std::vector<std::uint8_t>>(
            platform::HdrToneMap(pq ? platform::HdrCurve::Pq : platform::HdrCurve::Hlg,
                                 platform::HdrToneMap::ContentPeak(0, pq && peak >= 10000 ? 0 : peak))
                .Table(16));
        if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65) {
            ColourConversion::Signal signal;  // sRGB's curve: the tone map's
            signal.white[0] = named.white_point_xy[0], signal.white[1] = named.white_point_xy[1];
            signal.red[0] = named.primaries_red_xy[0], signal.red[1] = named.primaries_red_xy[1];
            signal.green[0] = named.primaries_green_xy[0], signal.green[1] = named.primaries_green_xy[1];
            signal.blue[0] = named.primaries_blue_xy[0], signal.blue[1] = named.primaries_blue_xy[1];
            colours.signal_ = signal;
        }
        return colours;
    }
    if (JxlDecoderGetColorAsEncodedProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, &named) == JXL_DEC_SUCCESS &&
        named.color_space == JXL_COLOR_SPACE_RGB &&
        (named.transfer_function == JXL_TRANSFER_FUNCTION_SRGB ||
         named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA)) {
        // sRGB with its own primaries and D65 gets no Signal, so it stays as it is.
        if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65 ||
            named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA) {
            ColourConversion::Signal signal;
            // libjxl's gamma is the encoding exponent, so 0.4545 becomes about 2.2; a zero gamma
            // keeps the Signal's default rather than dividing by it.
            if (named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && named.gamma > 0)
                signal.gamma = 1 / named.gamma;
            if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65) {
                signal.white[0] = named.white_point_xy[0], signal.white[1] = named.white_point_xy[1];
                signal.red[0] = named.primaries_red_xy[0], signal.red[1] = named.primaries_red_xy[1];
                signal.green[0] = named.primaries_green_xy[0], signal.green[1] = named.primaries_green_xy[1];
                signal.blue[0] = named.primaries_blue_xy[0], signal.blue[1] = named.primaries_blue_xy[1];
            }
            colours.signal_ = signal;
        }
    } else if (JxlDecoderGetICCProfileSize(d, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS && size > 0 &&
               size <= (4u << 20)) {
        std::vector<std::uint8_t> icc(size);
        // icc_ is set only when the whole profile was read.
        if (JxlDecoderGetColorAsICCProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) == JXL_DEC_SUCCESS)
            colours.icc_ = std::move(icc);
    }
    return colours;
}

void JxlColours::ApplyTo(ScaledRows& rows, ColourTarget target) const {
    // With neither Signal nor profile, the rows are given no conversion.
    if (signal_)
        rows.SetColours(ColourConversion::FromSignal(*signal_, target));
    else if (icc_)
        rows.SetColours(ColourConversion::From(icc_->data(), icc_->size(), ColourConversion::Input::Bgr, target));
}

}  // namespace lc::win32
