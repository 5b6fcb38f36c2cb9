/*
 * Builds lcms2 colour conversions from three starting points: an embedded ICC profile, a PNG-style
 * gamma and chromaticity signal, or plain sRGB. Their target is either the screen's profile, read
 * once per process, or sRGB. Every path ends in Make, which returns nothing when the colours would
 * not change. For an RGB matrix-shaper going to sRGB it builds a table-and-matrix Direct
 * conversion, and otherwise an uncached lcms2 transform. ConvertBehind runs one such conversion on
 * its own thread over the rows a decoder hands it in batches, and Finish joins that thread.
 */
#include "platform/win32/decoding/Colour.h"

#include <windows.h>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

// Owns one lcms2 profile handle and closes it on destruction; it cannot be copied, so each handle
// is closed once.
struct Profile {
    cmsHPROFILE h = nullptr;
    explicit Profile(cmsHPROFILE p = nullptr) : h(p) {}
    ~Profile() {
        if (h) cmsCloseProfile(h);
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
};

// lcms2 reports a refused profile through a handler; the decode only needs to know it failed.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// The monitor's profile, read once: the profile file Windows names for the screen, unless it is
// missing, unreadable or sRGB itself. Empty means sRGB.
const std::vector<std::uint8_t>& ScreenProfile() {
    // call_once makes the first caller, on any decode thread, do the reading; every later call
    // returns the same vector, empty when any step failed.
    static std::vector<std::uint8_t> bytes;
    static std::once_flag once;
    std::call_once(once, [] {
        // The handler is set here so that any path that calls ScreenProfile first has lcms2 errors
        // quieted before it opens a profile.
        cmsSetLogErrorHandler(Quiet);
        HDC dc = GetDC(nullptr);
        if (!dc) return;
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        const BOOL named = GetICMProfileW(dc, &size, path);
        ReleaseDC(nullptr, dc);
        if (!named || !path[0]) return;
        HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER length{};
        // Only files from 129 bytes up to 16 << 20 (16,777,216) bytes are read; anything shorter
        // cannot hold the 128-byte ICC header.
        if (GetFileSizeEx(f, &length) && length.QuadPart > 128 && length.QuadPart < (16 << 20)) {
            std::vector<std::uint8_t> data(static_cast<std::size_t>(length.QuadPart));
            DWORD got = 0;
            // A short or failed read leaves `bytes` empty, which means sRGB.
            if (ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) && got == data.size())
                bytes = std::move(data);
        }
        CloseHandle(f);
        if (!bytes.empty()) Mark(L"screen profile", path);
    });
    return bytes;
}

// True when both profiles give the same colours: matrix-shaper RGB with the same colorants and
// tone curves (an sRGB profile embedded by a camera, or the screen's own being sRGB).
bool SameColours(cmsHPROFILE a, cmsHPROFILE b) {
    // Anything other than two RGB matrix-shaper profiles counts as different, so a conversion goes
    // ahead.
    if (cmsGetColorSpace(a) != cmsSigRgbData || cmsGetColorSpace(b) != cmsSigRgbData) return false;
    if (!cmsIsMatrixShaper(a) || !cmsIsMatrixShaper(b)) return false;
    for (const cmsTagSignature sig : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const auto* x = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, sig));
        const auto* y = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, sig));
        if (!x || !y) return false;
        if (std::fabs(x->X - y->X) > 2e-3 || std::fabs(x->Y - y->Y) > 2e-3 || std::fabs(x->Z - y->Z) > 2e-3)
            return false;
    }
    for (const cmsTagSignature sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        const auto* x = static_cast<const cmsToneCurve*>(cmsReadTag(a, sig));
        const auto* y = static_cast<const cmsToneCurve*>(cmsReadTag(b, sig));
        if (!x || !y) return false;
        // Each curve is sampled at 33 points from 0 to 1. A gap above 1/1024, about a quarter of
        // an 8-bit step, means different colours.
        for (int i = 0; i <= 32; ++i) {
            const float v = static_cast<float>(i) / 32;
            if (std::fabs(cmsEvalToneCurveFloat(x, v) - cmsEvalToneCurveFloat(y, v)) > 1.0f / 1024) return false;
        }
    }
    return true;
}

cmsUInt32Number Format(ColourConversion::Input input) {
    switch (input) {
        case ColourConversion::Input::Bgr: return TYPE_BGR_8;
        case ColourConversion::Input::Cmyk: return TYPE_CMYK_8;
        case ColourConversion::Input::CmykInverted: return TYPE_CMYK_8_REV;
    }
    // Any value outside the three cases is read as BGR.
    return TYPE_BGR_8;
}

}  // namespace

std::unique_ptr<ColourConversion> ColourConversion::From(const std::uint8_t* icc, std::size_t size, Input input,
                                                         ColourTarget target) {
    // Also fills the screen profile before Make needs it.
    ScreenProfile();  // sets the quiet error handler first
    // A null pointer, or fewer bytes than the 128-byte ICC header, is taken as no profile.
    if (!icc || size < 128) return FromSrgb(input, target);
    cmsHPROFILE source = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
    if (!source) {
        Mark(L"colour profile", L"damaged: shown as sRGB");
        return FromSrgb(input, target);
    }
    return Make(source, input, target);
}

std::unique_ptr<ColourConversion> ColourConversion::FromSrgb(Input input, ColourTarget target) {
    // Inks have no sRGB; a target of sRGB, or a screen without a profile, needs nothing.
    if (input != Input::Bgr || target != ColourTarget::Screen || ScreenProfile().empty()) return nullptr;
    // orSrgb is false so that a refused sRGB profile returns nothing, instead of Make calling
    // FromSrgb again without end.
    return Make(cmsCreate_sRGBProfile(), input, target, false);
}

const ColourConversion* ColourConversion::SrgbToScreen() {
    // Built once for the whole process, so the pointer stays valid; it is null when FromSrgb found
    // nothing to do.
    static std::unique_ptr<ColourConversion> conversion;
    static std::once_flag once;
    std::call_once(once, [] { conversion = FromSrgb(Input::Bgr, ColourTarget::Screen); });
    return conversion.get();
}

std::unique_ptr<ColourConversion> ColourConversion::FromSignal(const Signal& s, ColourTarget target) {
    ScreenProfile();
    // Primaries count only when the white point and every y are positive.
    bool primaries = s.white[0] > 0 && s.white[1] > 0 && s.red[1] > 0 && s.green[1] > 0 && s.blue[1] > 0;
    // sRGB's own primaries and white, as most writers put them beside a gamma of 1/2.2.
    const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    // Both arrays run white, red, green, blue as xy pairs. When every value is within 0.01 of
    // sRGB's, the primaries are dropped: a cHRM of exactly sRGB with a gamma of 2.2 returns
    // FromSrgb.
    const double given[8] = {s.white[0], s.white[1], s.red[0], s.red[1], s.green[0], s.green[1], s.blue[0], s.blue[1]};
    if (primaries && std::equal(std::begin(given), std::end(given), std::begin(srgb),
                                [](double a, double b) { return std::fabs(a - b) < 0.01; }))
        primaries = false;
    // A gamma of 1/2.2 with sRGB's primaries is what writers mean by sRGB, and browsers show it so.
    if (!primaries && (s.gamma <= 0 || std::fabs(s.gamma - 2.2) < 0.05)) return FromSrgb(Input::Bgr, target);
    // A gamma outside 0.2 to 5 is ignored, and the picture is taken as sRGB.
    if (s.gamma > 0 && (s.gamma < 0.2 || s.gamma > 5)) return FromSrgb(Input::Bgr, target);  // no picture meant that
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE prim{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (primaries) {
        white = {s.white[0], s.white[1], 1.0};
        prim = {{s.red[0], s.red[1], 1.0}, {s.green[0], s.green[1], 1.0}, {s.blue[0], s.blue[1], 1.0}};
    }
    // A positive gamma gives a pure power curve with that exponent: 1.8 for a file encoded with
    // 1.8.
    cmsToneCurve* curve = nullptr;
    if (s.gamma > 0) {
        curve = cmsBuildGamma(nullptr, s.gamma);
    } else {
        // sRGB's own curve.
        const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        // lcms2 type 4 is Y = (aX + b)^g for X >= d, else cX: sRGB's piecewise curve.
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    if (!curve) return FromSrgb(Input::Bgr, target);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE source = cmsCreateRGBProfile(&white, &prim, curves);
    // The profile keeps its own copies of the curves, so this one is freed at once.
    cmsFreeToneCurve(curve);
    if (!source) return FromSrgb(Input::Bgr, target);
    return Make(source, Input::Bgr, target);
}

std::unique_ptr<ColourConversion> ColourConversion::Make(void* sourceHandle, Input input, ColourTarget target,
                                                         bool orSrgb) {
    // Wrapping the handle makes every return below close the source profile.
    Profile source(static_cast<cmsHPROFILE>(sourceHandle));
    if (!source.h) return nullptr;
    const bool cmyk = input != Input::Bgr;
    // A profile of another colour space than the pixels' (a grey or an ink profile on RGB): sRGB.
    if (cmsGetColorSpace(source.h) != (cmyk ? cmsSigCmykData : cmsSigRgbData))
        return orSrgb ? FromSrgb(input, target) : nullptr;
    const auto& screen = ScreenProfile();
    const bool toScreen = target == ColourTarget::Screen && !screen.empty();
    Profile out(toScreen ? cmsOpenProfileFromMem(screen.data(), static_cast<cmsUInt32Number>(screen.size()))
                         : cmsCreate_sRGBProfile());
    if (!out.h) return nullptr;
    Profile srgb(cmsCreate_sRGBProfile());
    // The result is for this screen only when the screen has a profile whose colours are not
    // sRGB's; a bitmap leaving the program must then be decoded again.
    const bool screenOnly = toScreen && !SameColours(out.h, srgb.h);
    // CMYK is always converted, because its output is RGB whatever the profiles say.
    if (!cmyk && SameColours(source.h, out.h)) return nullptr;  // nothing would change
    // The fast path serves only RGB going to sRGB. DirectToSrgb returns nothing for a profile
    // without matrix tags, and lcms2 is used instead.
    if (!cmyk && !toScreen)
        if (auto direct = DirectToSrgb(source.h))
            return std::unique_ptr<ColourConversion>(new ColourConversion(std::move(direct)));
    // Rows are converted by several decodes at once: no shared one-pixel cache.
    cmsHTRANSFORM t =
        cmsCreateTransform(source.h, Format(input), out.h, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!t) {
        Mark(L"colour profile", L"refused: shown as sRGB");
        return orSrgb ? FromSrgb(input, target) : nullptr;
    }
    // lcms2 allows profiles to be closed once a transform exists, so both Profile objects go at
    // this return.
    return std::unique_ptr<ColourConversion>(new ColourConversion(t, screenOnly));
}

ColourConversion::~ColourConversion() {
    // A Direct conversion has no lcms2 transform to delete.
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Maps the source's linear RGB to XYZ through its colorant columns, then back through the inverse
// of sRGB's, as one matrix: both = inverse(srgb) × from.
std::unique_ptr<ColourConversion::Direct> ColourConversion::DirectToSrgb(void* sourceHandle) {
    auto source = static_cast<cmsHPROFILE>(sourceHandle);
    if (!cmsIsMatrixShaper(source)) return nullptr;
    // The colorants (columns, adapted to D50 as profiles store them) of the source and of sRGB.
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    cmsMAT3 from, srgb;
    Profile target(cmsCreate_sRGBProfile());
    for (int c = 0; c < 3; ++c) {
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, colorants[c]));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(target.h, colorants[c]));
        if (!a || !b) return nullptr;
        from.v[0].n[c] = a->X, from.v[1].n[c] = a->Y, from.v[2].n[c] = a->Z;
        srgb.v[0].n[c] = b->X, srgb.v[1].n[c] = b->Y, srgb.v[2].n[c] = b->Z;
    }
    cmsMAT3 back, both;
    if (!_cmsMAT3inverse(&srgb, &back)) return nullptr;
    _cmsMAT3per(&both, &back, &from);
    auto d = std::make_unique<Direct>();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d->matrix[r][c] = static_cast<float>(both.v[r].n[c]);
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
        if (!curve) return nullptr;
        // 256 entries per channel, each the source's tone curve evaluated at i/255.
        for (int i = 0; i < 256; ++i) d->linear[c][i] = cmsEvalToneCurveFloat(curve, static_cast<float>(i) / 255);
    }
    // sRGB's encoding is sampled at 4097 points. For 0.5, index(0.5) is 2048, and 1.055 ×
    // 0.5^(1/2.4) − 0.055 ≈ 0.7354 gives 188.
    for (int i = 0; i <= 4096; ++i) {
        const double v = i / 4096.0;
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        d->encode[i] = static_cast<std::uint8_t>(std::clamp(e * 255 + 0.5, 0.0, 255.0));
    }
    return d;
}

void ColourConversion::Convert(const std::uint8_t* in, std::uint8_t* out, int width) const {
    if (width <= 0) return;
    // The lcms2 path handles every input format, including 4-byte CMYK into 3-byte BGR.
    if (!direct_) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
        return;
    }
    const Direct& d = *direct_;
    // Linear values are clamped to 0..1 before lookup, so colours outside sRGB are clipped.
    const auto index = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 4096.0f + 0.5f); };
    for (int x = 0; x < width; ++x, in += 3, out += 3) {  // BGR
        // Each pixel is read in full before it is written, so `in` may equal `out`.
        const float r = d.linear[0][in[2]], g = d.linear[1][in[1]], b = d.linear[2][in[0]];
        const std::uint8_t R = d.encode[index(d.matrix[0][0] * r + d.matrix[0][1] * g + d.matrix[0][2] * b)];
        const std::uint8_t G = d.encode[index(d.matrix[1][0] * r + d.matrix[1][1] * g + d.matrix[1][2] * b)];
        const std::uint8_t B = d.encode[index(d.matrix[2][0] * r + d.matrix[2][1] * g + d.matrix[2][2] * b)];
        out[0] = B, out[1] = G, out[2] = R;
    }
}

// thread_ is the last member, so Run starts only after the others are set. It works on `pixels`'
// bits through a raw pointer, so those bits must outlive this object.
ConvertBehind::ConvertBehind(std::vector<std::uint8_t> icc, ColourTarget target, const Pixels& pixels)
    : icc_(std::move(icc)),
      target_(target),
      bits_(pixels.bits()),
      width_(pixels.width()),
      stride_(pixels.stride()),
      thread_([this] { Run(); }) {}

// Run checks for stopping only between batches, so the join waits for the batch in hand to finish.
ConvertBehind::~ConvertBehind() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// given_ and handed_ are touched only on the decoder's thread, so they need no lock.
void ConvertBehind::RowsReady(int rows) {
    // Each hand-over wakes the converting thread, and under Wine a wake-up is a round trip through
    // the system that slows the decoder more than the converting itself: rows go over in batches.
    given_ = std::max(given_, rows);
    // With kBatch 64, counts of 10 and 63 hand nothing over, 64 hands over 64, 100 nothing, and
    // 128 hands over 128.
    if (given_ - handed_ < kBatch) return;
    handed_ = given_;
    {
        std::lock_guard lock(mutex_);
        ready_ = given_;
    }
    changed_.notify_all();
}

// After the join here the thread is no longer joinable, so the destructor does not join it again.
bool ConvertBehind::Finish() {
    {
        std::lock_guard lock(mutex_);
        ready_ = std::max(ready_, given_);  // and the last rows, fewer than a batch
        finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return screenOnly_;
}

// The conversion is made on this thread, so reading profiles costs the decoder nothing. When there
// is none, the thread ends at once, the rows keep their decoded colours, and Finish returns false.
void ConvertBehind::Run() {
    std::unique_ptr<ColourConversion> conversion;
    try {
        conversion = ColourConversion::From(icc_.data(), icc_.size(), ColourConversion::Input::Bgr, target_);
    } catch (const platform::Error& e) {
        platform::TraceCaught("the colour conversion", e);  // the picture keeps its colours: shown as sRGB
    } catch (const std::exception&) {
        Mark(L"colour profile", L"no memory to convert: shown as sRGB");
    }
    if (!conversion) return;
    int done = 0;
    for (;;) {
        int upto = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || finishing_ || ready_ > done; });
            // Finishing ends the loop only once every ready row is converted; stopping ends it at
            // once.
            if (stopping_ || (ready_ == done && finishing_)) break;
            upto = ready_;
        }
        // Rows are converted outside the lock, so the decoder can go on handing over rows
        // meanwhile.
        for (; done < upto; ++done) {
            std::uint8_t* row = bits_ + static_cast<std::size_t>(done) * stride_;
            conversion->Convert(row, row, width_);
        }
    }
    std::lock_guard lock(mutex_);
    // A conversion stopped early leaves screenOnly_ false.
    screenOnly_ = !stopping_ && conversion->ScreenOnly();
}

}  // namespace lc::win32
