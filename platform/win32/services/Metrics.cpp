/*
 * Converts twips to screen pixels by dividing by twips-per-pixel factors taken from the screen's
 * logical DPI, and checks requested lengths.
 */
#include "platform/win32/services/Metrics.h"

#include <windows.h>

#include <cmath>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

int Metrics::PxX(float twips) const {
    return static_cast<int>(std::lround(twips / tppX));
}
int Metrics::PxY(float twips) const {
    return static_cast<int>(std::lround(twips / tppY));
}
// An inch is 1440 twips, so 15 twips per pixel gives 96.
int Metrics::Dpi() const {
    return static_cast<int>(std::lround(1440.0f / tppX));
}

void CheckLength(float twips) {
    if (!std::isfinite(twips) || twips < 0) throw platform::Error("invalid size");
}

Metrics Metrics::OfScreen() {
    ScreenDc dc;
    const int dx = dc.get() ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 96;
    const int dy = dc.get() ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
    // With no screen DC or a non-positive reading, 96 DPI is used, so each factor stays positive.
    return {1440.0f / static_cast<float>(dx > 0 ? dx : 96), 1440.0f / static_cast<float>(dy > 0 ? dy : 96)};
}

}  // namespace lc::win32
