// HDR pictures (PQ or HLG) shown on an ordinary screen: the coded signal turned into the light it
// stands for, the highlights above the screen's white rolled off into it, and the result encoded
// with sRGB's curve, in the picture's own primaries. The screen's white stands for BT.2408's diffuse
// white, 203 cd/m²: a picture's paper and faces keep their level, only its highlights are squeezed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lc::platform {

enum class HdrCurve {
    Pq,   // SMPTE ST 2084: the signal is absolute light, up to 10000 cd/m²
    Hlg,  // BT.2100's hybrid log-gamma: relative light, seen here as on a 1000 cd/m² display
};

class HdrToneMap {
public:
    static constexpr double kScreenWhite = 203;   // cd/m²
    static constexpr double kUnknownPeak = 1000;  // a picture that says nothing of its brightest light
    static constexpr int kLargestDepth = 16;      // bits a coded sample can have

    // The curve a picture's transfer characteristics (ITU-T H.273) name; nothing for any other.
    [[nodiscard]] static std::optional<HdrCurve> CurveOf(int transferCharacteristics);
    // The brightest light of the picture, in cd/m²: its MaxCLL, else its mastering display's peak,
    // else kUnknownPeak. Zero (or less) means not said.
    [[nodiscard]] static double ContentPeak(double maxCll, double masteringPeak);

    // ST 2084 both ways: signal in [0, 1], light in cd/m².
    [[nodiscard]] static double PqToNits(double signal);
    [[nodiscard]] static double NitsToPq(double nits);
    // An HLG signal in [0, 1] as a 1000 cd/m² display shows it (system gamma 1.2), for a grey.
    [[nodiscard]] static double HlgToNits(double signal);

    // `peak` in cd/m², for PQ (HLG's is its display's, 1000).
    HdrToneMap(HdrCurve curve, double peak);

    // The light shown for a coded signal in [0, 1], as a share of the screen's white (linear).
    [[nodiscard]] double Relative(double signal) const;
    // The same, 8 bits with sRGB's curve.
    [[nodiscard]] std::uint8_t Shown(double signal) const;
    // Shown() for every coded value of `depth` bits (8 to 16, full range): a picture is turned a
    // table look-up a sample, as cheap as narrowing an ordinary picture to 8 bits.
    [[nodiscard]] std::vector<std::uint8_t> Table(int depth) const;

private:
    // BT.2390's EETF on a PQ signal: from [0, the peak's signal] down to [0, the screen white's].
    [[nodiscard]] double RollOff(double pq) const;

    HdrCurve curve_;
    double sourceTop_;  // the peak as a PQ signal
    double targetTop_;  // the screen's white as a PQ signal
};

}  // namespace lc::platform
