/*
 * Picks the colour conversion from the picture's BGR pixels to `target`. An embedded ICC profile
 * ('prof' or 'rICC') is read as raw bytes and handed over whole. An nclx box whose primaries are
 * not sRGB's gives a conversion built from its white point and primaries. Every other case falls
 * back to the sRGB conversion.
 */
#include "platform/win32/decoding/formats/heif/HeifColours.h"

#include <cstdint>
#include <vector>

namespace lc::win32 {

std::unique_ptr<ColourConversion> HeifColours(const HeifApi& heif, const heif_image_handle* handle,
                                              ColourTarget target) {
    const heif_color_profile_type type = heif.heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif.heif_image_handle_get_raw_color_profile_size(handle);
        // A profile larger than 4 MiB (4u << 20 = 4,194,304 bytes) or of size zero gives an empty
        // vector, so no read is attempted. For example, a 5 MB profile is treated as no profile.
        std::vector<std::uint8_t> icc(size > 0 && size <= (4u << 20) ? size : 0);
        if (icc.empty() || heif.heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            icc.clear();  // no profile to be had: sRGB
        return ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, target);
    }
    // This serves every case below that cannot use the nclx primaries, and any profile type other
    // than the three handled here.
    const auto srgb = [&] { return ColourConversion::FromSrgb(ColourConversion::Input::Bgr, target); };
    if (type != heif_color_profile_type_nclx) return srgb();
    heif_color_profile_nclx* nclx = nullptr;
    if (heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return srgb();
    // Frees the nclx through the API's own free function on every return after this point,
    // including the one from FromSignal.
    std::unique_ptr<heif_color_profile_nclx, decltype(heif.heif_nclx_color_profile_free)> owner(
        nclx, heif.heif_nclx_color_profile_free);
    // BT.709 primaries are sRGB's primaries, so sRGB needs no signal of its own.
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx->color_primaries == heif_color_primaries_unspecified)
        return srgb();
    ColourConversion::Signal signal;  // sRGB's curve: what phones write beside these primaries
    // The chromaticities are copied as (x, y) pairs, in the same order for white and for each
    // primary.
    signal.white[0] = nclx->color_primary_white_x, signal.white[1] = nclx->color_primary_white_y;
    signal.red[0] = nclx->color_primary_red_x, signal.red[1] = nclx->color_primary_red_y;
    signal.green[0] = nclx->color_primary_green_x, signal.green[1] = nclx->color_primary_green_y;
    signal.blue[0] = nclx->color_primary_blue_x, signal.blue[1] = nclx->color_primary_blue_y;
    return ColourConversion::FromSignal(signal, target);
}

}  // namespace lc::win32
