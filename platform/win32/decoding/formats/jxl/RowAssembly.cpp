/*
 * Bridges libjxl's image-out callback to RowAssembly: JxlRowFormat picks 8-bit RGB or RGBA from
 * the header, and SendRows registers OnPixels so each decoded piece reaches RowAssembly::Put.
 */
#include "platform/win32/decoding/formats/jxl/RowAssembly.h"

namespace lc::win32 {

namespace {

// Runs on libjxl's threads; `opaque` is the RowAssembly given to SendRows, so it must outlive the
// frame's decode.
void OnPixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) noexcept {
    static_cast<RowAssembly*>(opaque)->Put(x, y, count, static_cast<const std::uint8_t*>(pixels));
}

}  // namespace

JxlPixelFormat JxlRowFormat(JxlDecoder* decoder, const JxlBasicInfo& info) {
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (info.alpha_bits != 0) {
        format.num_channels = 4;
        if (info.alpha_premultiplied) JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);
    }
    return format;
}

bool SendRows(JxlDecoder* decoder, const JxlPixelFormat& format, RowAssembly& rows) {
    return JxlDecoderSetImageOutCallback(decoder, &format, OnPixels, &rows) == JXL_DEC_SUCCESS;
}

}  // namespace lc::win32
