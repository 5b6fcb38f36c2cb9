/*
 * Reads the system's button-face colour and packs it as 0xRRGGBB for the picture view's
 * background.
 */
#include "platform/win32/decoding/DecodeRequest.h"

#include <windows.h>

namespace lc::win32 {

std::uint32_t ViewBackground() {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    return std::uint32_t{GetRValue(face)} << 16 | std::uint32_t{GetGValue(face)} << 8 | GetBValue(face);
}

}  // namespace lc::win32
