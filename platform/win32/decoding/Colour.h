// Colour management: a picture that carries an ICC profile (a wide-gamut phone photo in Display
// P3, a camera's Adobe RGB, a print CMYK) is converted with lcms2 into the colours of the screen
// it is shown on, or into sRGB for a plain bitmap (the clipboard, the wallpaper), which carries no
// profile. Pictures without a profile are taken as sRGB, and shown in the screen's colours where
// Windows names a profile for it that is not sRGB. A damaged profile, or one lcms2 refuses, also
// means sRGB: never a failure to open.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lc::win32 {

// Where decoded pixels go.
enum class ColourTarget {
    Screen,  // the monitor's profile where Windows names one, else sRGB
    Srgb,    // a bitmap that leaves the program
};

class ColourConversion {
public:
    enum class Input {
        Bgr,           // 24-bit BGR, converted where it lies
        Cmyk,          // 32-bit CMYK, 0 = no ink
        CmykInverted,  // 32-bit CMYK as Adobe's JPEGs store it, 255 = no ink
    };

    // The conversion from the colours `icc` describes to the target's, or nothing when there is
    // nothing to do: colours that are already the target's. No profile, a profile lcms2 refuses or
    // whose colour space does not fit the input all mean sRGB, which is the target's colours
    // unless the target is a screen with a profile of its own (inks without a profile are the
    // decoder's own to turn into RGB: nothing for them).
    [[nodiscard]] static std::unique_ptr<ColourConversion> From(const std::uint8_t* icc, std::size_t size, Input input,
                                                                ColourTarget target);
    // The same from a picture's signal rather than a profile: primaries and white point as CIE xy
    // and a pure power curve (PNG's gAMA and cHRM). Any value missing (zero) means sRGB's.
    struct Signal {
        double gamma = 0;  // the exponent the file was encoded with (PNG's gAMA is 1/gamma)
        double white[2] = {0, 0}, red[2] = {0, 0}, green[2] = {0, 0}, blue[2] = {0, 0};
    };
    [[nodiscard]] static std::unique_ptr<ColourConversion> FromSignal(const Signal& signal, ColourTarget target);
    // From sRGB, the colours of a picture that says it is sRGB or says nothing, to the target's.
    [[nodiscard]] static std::unique_ptr<ColourConversion> FromSrgb(Input input, ColourTarget target);
    // From sRGB to the screen's colours, made once; nothing when the screen has no profile, or an
    // sRGB one. For pictures whose decoder takes their pixels as sRGB without asking.
    [[nodiscard]] static const ColourConversion* SrgbToScreen();

    ~ColourConversion();
    ColourConversion(const ColourConversion&) = delete;
    ColourConversion& operator=(const ColourConversion&) = delete;

    // Converts `width` pixels of `in` into 24-bit BGR at `out` (which may be `in` for Bgr input).
    void Convert(const std::uint8_t* in, std::uint8_t* out, int width) const;
    // True when the pixels are made for this screen only (its profile is not sRGB): a bitmap that
    // leaves the program must be decoded again for sRGB.
    [[nodiscard]] bool ScreenOnly() const { return screenOnly_; }

private:
    // From an RGB matrix-and-curves profile to sRGB, made here in well under a millisecond where
    // lcms2 takes about ten to optimise the same conversion: linear light by a table, the two
    // matrices as one, and sRGB's curve by a table of 4096.
    struct Direct {
        float linear[3][256];
        float matrix[3][3];
        std::uint8_t encode[4097];
    };
    ColourConversion(void* transform, bool screenOnly) : transform_(transform), screenOnly_(screenOnly) {}
    explicit ColourConversion(std::unique_ptr<Direct> direct)
        : transform_(nullptr), screenOnly_(false), direct_(std::move(direct)) {}
    static std::unique_ptr<Direct> DirectToSrgb(void* source);
    static std::unique_ptr<ColourConversion> Make(void* source, Input input, ColourTarget target, bool orSrgb = true);
    void* transform_;
    bool screenOnly_;
    std::unique_ptr<Direct> direct_;
};

class Pixels;

// Converts the rows of a 24-bit bitmap on a thread of its own, behind the decoder that fills them:
// reading the screen's profile, making the conversion and converting then cost the decode itself
// next to nothing where a second core is free. Converting stops and the thread ends when it is
// destroyed, whether or not the decode finished.
class ConvertBehind {
public:
    ConvertBehind(std::vector<std::uint8_t> icc, ColourTarget target, const Pixels& pixels);
    ~ConvertBehind();
    ConvertBehind(const ConvertBehind&) = delete;
    ConvertBehind& operator=(const ConvertBehind&) = delete;

    // Rows [0, rows) hold their final pixels and may be converted.
    void RowsReady(int rows);
    // Waits until every ready row is converted; true when the pixels are now for this screen only.
    [[nodiscard]] bool Finish();

private:
    void Run();
    std::vector<std::uint8_t> icc_;
    ColourTarget target_;
    std::uint8_t* bits_;
    int width_, stride_;
    static constexpr int kBatch = 64;  // rows handed over at a time
    int given_ = 0, handed_ = 0;       // the decoder's own: rows given, rows handed over
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    bool finishing_ = false, stopping_ = false, screenOnly_ = false;
    std::thread thread_;
};

}  // namespace lc::win32
