// The screen's pixels in twips, read in one place.
#pragma once

namespace lc::win32 {

struct Metrics {
    float tppX = 15, tppY = 15;  // twips per pixel
    [[nodiscard]] int PxX(float twips) const;
    [[nodiscard]] int PxY(float twips) const;
    [[nodiscard]] int Dpi() const;

    // The system's DPI as the program sees it (it declares itself aware of the system DPI).
    [[nodiscard]] static Metrics OfScreen();
};

// A length the program asks a window or the view to take: not negative, not infinite.
void CheckLength(float twips);

}  // namespace lc::win32
