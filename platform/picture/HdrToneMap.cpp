#include "platform/picture/HdrToneMap.h"

#include <algorithm>
#include <cmath>

namespace lc::platform {

namespace {

// ST 2084's constants.
constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 32;
constexpr double kC1 = 3424.0 / 4096, kC2 = 2413.0 / 128, kC3 = 2392.0 / 128;
constexpr double kPqTop = 10000;  // cd/m² at signal 1

// BT.2100's HLG constants, and the display it is seen on.
constexpr double kHlgA = 0.17883277, kHlgB = 1 - 4 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);
constexpr double kHlgDisplay = 1000, kHlgGamma = 1.2;

double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

std::optional<HdrCurve> HdrToneMap::CurveOf(int transferCharacteristics) {
    switch (transferCharacteristics) {
        case 16: return HdrCurve::Pq;
        case 18: return HdrCurve::Hlg;
        default: return std::nullopt;
    }
}

double HdrToneMap::ContentPeak(double maxCll, double masteringPeak) {
    if (maxCll > 0) return std::min(maxCll, kPqTop);
    if (masteringPeak > 0) return std::min(masteringPeak, kPqTop);
    return kUnknownPeak;
}

double HdrToneMap::PqToNits(double signal) {
    const double e = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kM2);
    return kPqTop * std::pow(std::max(e - kC1, 0.0) / (kC2 - kC3 * e), 1 / kM1);
}

double HdrToneMap::NitsToPq(double nits) {
    const double y = std::pow(std::clamp(nits / kPqTop, 0.0, 1.0), kM1);
    return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

double HdrToneMap::HlgToNits(double signal) {
    const double e = std::clamp(signal, 0.0, 1.0);
    const double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12;
    return kHlgDisplay * std::pow(scene, kHlgGamma);
}

HdrToneMap::HdrToneMap(HdrCurve curve, double peak)
    : curve_(curve),
      sourceTop_(NitsToPq(curve == HdrCurve::Hlg ? kHlgDisplay : (peak > 0 ? peak : kUnknownPeak))),
      targetTop_(NitsToPq(kScreenWhite)) {}

double HdrToneMap::RollOff(double pq) const {
    // Content no brighter than the screen's white needs no roll-off: only what is past the white clips.
    if (sourceTop_ <= targetTop_) return std::min(pq, targetTop_);
    const double e1 = pq / sourceTop_;
    const double top = targetTop_ / sourceTop_;
    const double knee = 1.5 * top - 0.5;
    if (e1 >= 1) return targetTop_;  // past the content's peak: the screen's white
    if (e1 < knee) return pq;
    // The Hermite spline from the knee to the peak, which meets the line at the knee with its slope.
    const double t = (e1 - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
    const double e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * top;
    return e2 * sourceTop_;
}

double HdrToneMap::Relative(double signal) const {
    const double pq = curve_ == HdrCurve::Pq ? std::clamp(signal, 0.0, 1.0) : NitsToPq(HlgToNits(signal));
    return std::min(PqToNits(RollOff(pq)) / kScreenWhite, 1.0);
}

std::uint8_t HdrToneMap::Shown(double signal) const {
    return static_cast<std::uint8_t>(std::lround(std::clamp(SrgbEncode(Relative(signal)), 0.0, 1.0) * 255));
}

std::vector<std::uint8_t> HdrToneMap::Table(int depth) const {
    depth = std::clamp(depth, 1, kLargestDepth);
    const std::uint32_t top = (1u << depth) - 1;
    std::vector<std::uint8_t> table(top + 1);
    for (std::uint32_t v = 0; v <= top; ++v) table[v] = Shown(static_cast<double>(v) / top);
    return table;
}

}  // namespace lc::platform
