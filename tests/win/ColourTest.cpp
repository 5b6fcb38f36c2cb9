// Colour profiles: pictures that carry a profile (JPEG, PNG, WebP) or a PNG's gamma are shown in
// sRGB's colours (the screen here has no profile of its own), each pixel within two levels of the
// same conversion made by lcms2 over the file's plain pixels; an sRGB profile or a damaged one
// changes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <lcms2.h>
#include <spng.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::test::Bytes;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::ColourTarget;
using lc::win32::Decode;

// Taller than the rows a conversion behind the decoder takes at a time, and not a multiple of them.
constexpr int kW = 64, kH = 150;

struct Profile {
    cmsHPROFILE h;
    ~Profile() { cmsCloseProfile(h); }
};

Bytes Save(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes b(size);
    cmsSaveProfileToMem(p, b.data(), &size);
    return b;
}

// An RGB profile from primaries and a curve, as cameras and phones embed them.
Bytes RgbProfile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, std::size_t padding = 0) {
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile p{cmsCreateRGBProfile(&d65, &primaries, curves)};
    cmsFreeToneCurve(curve);
    if (padding) {  // a large private tag, so the profile needs several JPEG markers
        std::vector<std::uint8_t> junk(padding, 0x5A);
        cmsWriteRawTag(p.h, static_cast<cmsTagSignature>(0x6c637a7a), junk.data(),
                       static_cast<cmsUInt32Number>(junk.size()));
    }
    return Save(p.h);
}

cmsToneCurve* SrgbCurve() {
    const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

Bytes DisplayP3(std::size_t padding = 0) {
    return RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve(), padding);
}
Bytes AdobeRgb() {
    return RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
}
Bytes Srgb() {
    Profile p{cmsCreate_sRGBProfile()};
    return Save(p.h);
}

// A print profile: inks to Lab through a table, from a plain formula of how inks darken paper.
cmsInt32Number InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    const double k = 1 - in[3] / 65535.0;
    cmsUInt16Number rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<cmsUInt16Number>(65535.0 * (1 - in[i] / 65535.0 * 0.9) * k);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, out, 1);
    return TRUE;
}
Bytes PrintProfile() {
    Profile srgb{cmsCreate_sRGBProfile()}, lab{cmsCreateLab4Profile(nullptr)};
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb.h, TYPE_RGB_16, lab.h, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    Profile p{cmsCreateProfilePlaceholder(nullptr)};
    cmsSetProfileVersion(p.h, 2.1);
    cmsSetDeviceClass(p.h, cmsSigInputClass);
    cmsSetColorSpace(p.h, cmsSigCmykData);
    cmsSetPCS(p.h, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, InksToLab, toLab, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
    cmsWriteTag(p.h, cmsSigAToB0Tag, lut);
    cmsWriteTag(p.h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    cmsDeleteTransform(toLab);
    return Save(p.h);
}

// A 64x150 JPEG of many colours, RGB or inverted inks (as Adobe's programs write them), with a profile.
Bytes MakeJpeg(bool inks, const Bytes& icc) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = inks ? 4 : 3;
    c.in_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (!icc.empty()) jpeg_write_icc_profile(&c, icc.data(), static_cast<unsigned>(icc.size()));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(kW) * c.input_components);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < kW; ++x) {
            JSAMPLE* q = &row[static_cast<std::size_t>(x) * c.input_components];
            q[0] = static_cast<JSAMPLE>(x * 4), q[1] = static_cast<JSAMPLE>(y * 8),
            q[2] = static_cast<JSAMPLE>(255 - x * 3);
            if (inks) q[3] = static_cast<JSAMPLE>(255 - y * 4);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// The file's plain decode (RGB, or the stored inks), as the reference conversion's input.
Bytes PlainDecode(const Bytes& file, bool inks) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d);
    const int n = inks ? 4 : 3;
    Bytes pixels(static_cast<std::size_t>(kW) * kH * n);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(d.output_scanline) * kW * n;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return pixels;
}

// What lcms2 makes of the plain decode in sRGB, as RGB.
Bytes Reference(const Bytes& plain, const Bytes& icc, bool inks) {
    Profile in{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
    Profile srgb{cmsCreate_sRGBProfile()};
    cmsHTRANSFORM t =
        cmsCreateTransform(in.h, inks ? TYPE_CMYK_8_REV : TYPE_RGB_8, srgb.h, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(t, nullptr);
    Bytes out(static_cast<std::size_t>(kW) * kH * 3);
    if (t) cmsDoTransform(t, plain.data(), out.data(), kW * kH);
    cmsDeleteTransform(t);
    return out;
}

// The largest difference between the picture and `rgb` over every channel of every pixel.
int LargestDifference(const lc::win32::Win32Picture& p, const Bytes& rgb) {
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* got = p.pixels().row(y) + x * 3;  // BGR
            const std::uint8_t* want = rgb.data() + (static_cast<std::size_t>(y) * kW + x) * 3;
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[2 - i] - want[i]));
        }
    return worst;
}

// The 64x150 RGB pixels the PNG and WebP fixtures hold.
Bytes Pattern() {
    Bytes rgb(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* q = rgb.data() + (static_cast<std::size_t>(y) * kW + x) * 3;
            q[0] = static_cast<std::uint8_t>(x * 4), q[1] = static_cast<std::uint8_t>(y * 8);
            q[2] = static_cast<std::uint8_t>(255 - x * 3);
        }
    return rgb;
}

// A PNG of `pixels` (RGB, or RGBA when `alpha`) with a profile, or a gamma (gAMA, 1/100000ths).
Bytes EncodePng(std::uint32_t w, std::uint32_t h, bool alpha, Bytes pixels, const Bytes& icc = {},
                std::uint32_t gama = 0) {
    spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{
        w, h, 8, static_cast<std::uint8_t>(alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR),
        0, 0, 0};
    spng_set_ihdr(c, &ihdr);
    spng_iccp iccp{};
    std::strcpy(iccp.profile_name, "test");
    Bytes copy = icc;
    iccp.profile = reinterpret_cast<char*>(copy.data());
    iccp.profile_len = copy.size();
    if (!icc.empty()) spng_set_iccp(c, &iccp);
    if (gama) spng_set_gama_int(c, gama);
    EXPECT_EQ(spng_encode_image(c, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t size = 0;
    int error = 0;
    auto* png = static_cast<std::uint8_t*>(spng_get_png_buffer(c, &size, &error));
    Bytes file(png, png + size);
    std::free(png);
    spng_ctx_free(c);
    return file;
}

// The pattern as a PNG with a profile, or with a gamma when there is none.
Bytes MakePng(const Bytes& icc, std::uint32_t gama = 0) {
    return EncodePng(kW, kH, false, Pattern(), icc, gama);
}

void PutLe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A lossless WebP of the pattern with the profile in an ICCP chunk, as the extended format has it.
Bytes MakeWebp(const Bytes& icc) {
    Bytes rgb = Pattern();
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), kW, kH, kW * 3, &out);
    const Bytes simple(out, out + size);
    WebPFree(out);
    // The picture's chunk of the simple file, after "RIFF", its size and "WEBP".
    const Bytes picture(simple.begin() + 12, simple.end());
    Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    PutLe32(body, 10);
    body.insert(body.end(), {0x20, 0, 0, 0});  // has a profile
    for (const int v : {kW - 1, kH - 1})
        body.insert(body.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0});
    body.insert(body.end(), {'I', 'C', 'C', 'P'});
    PutLe32(body, static_cast<std::uint32_t>(icc.size()));
    body.insert(body.end(), icc.begin(), icc.end());
    if (icc.size() % 2) body.push_back(0);
    body.insert(body.end(), picture.begin(), picture.end());
    Bytes file = {'R', 'I', 'F', 'F'};
    PutLe32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A profile of a plain power curve with sRGB's primaries: what a PNG's gAMA alone says.
Bytes GammaProfile(double gamma) {
    return RgbProfile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, gamma));
}

class ColourTest : public ::testing::Test {
protected:
    std::shared_ptr<lc::win32::Win32Picture> Open(const Bytes& file, ColourTarget target) {
        WriteBytes(dir_ / L"p", file);  // the kind comes from the bytes, never the name
        lc::win32::DecodeRequest request;
        request.colours = target;
        return Decode(dir_ / L"p", request);
    }
    TempDir dir_;
};

TEST_F(ColourTest, AnEmbeddedProfileIsConvertedAsLcmsConvertsIt) {
    struct Case {
        const char* name;
        Bytes icc;
        bool inks;
    } cases[] = {
        {"Display P3", DisplayP3(), false},
        {"Adobe RGB", AdobeRgb(), false},
        {"Display P3 over three markers", DisplayP3(150000), false},
        {"inks through a print profile", PrintProfile(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeJpeg(c.inks, c.icc);
        const Bytes want = Reference(PlainDecode(file, c.inks), c.icc, c.inks);
        for (const ColourTarget target : {ColourTarget::Srgb, ColourTarget::Screen}) {
            const auto picture = Open(file, target);
            EXPECT_LE(LargestDifference(*picture, want), 2);
            EXPECT_FALSE(picture->ScreenOnly());  // the screen here has no profile of its own
        }
        if (!c.inks) {
            EXPECT_GT(LargestDifference(*Open(file, ColourTarget::Srgb), PlainDecode(file, false)), 10)
                << "the conversion must show";
        }
    }
}

TEST_F(ColourTest, AnSrgbOrDamagedProfileLeavesThePixelsAlone) {
    Bytes damaged = DisplayP3();
    std::memset(damaged.data() + 128, 0xEE, 64);  // the tag table
    Bytes wrongKind = PrintProfile();             // inks' profile on an RGB picture
    Bytes cut = DisplayP3();
    cut.resize(200);
    struct Case {
        const char* name;
        Bytes icc;
    } cases[] = {{"sRGB", Srgb()}, {"damaged", damaged}, {"cut short", cut}, {"an ink profile", wrongKind}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeJpeg(false, c.icc);
        EXPECT_LE(LargestDifference(*Open(file, ColourTarget::Screen), PlainDecode(file, false)), 1);
    }
}

TEST_F(ColourTest, PngAndWebpProfilesAndAPngsGammaAreConverted) {
    const Bytes p3 = DisplayP3(), plain = Pattern();
    struct Case {
        const char* name;
        Bytes file, profile;  // the file, and the profile its pixels are in
    } cases[] = {
        {"PNG with a Display P3 profile", MakePng(p3), p3},
        {"PNG with gamma 1.8 (gAMA 55556)", MakePng({}, 55556), GammaProfile(1.8)},
        {"WebP with a Display P3 profile", MakeWebp(p3), p3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = Open(c.file, ColourTarget::Screen);
        EXPECT_LE(LargestDifference(*picture, Reference(plain, c.profile, false)), 2);
        EXPECT_GT(LargestDifference(*picture, plain), 10) << "the conversion must show";
    }
    // A PNG whose gamma is sRGB's own, or that says nothing, is shown as it is.
    for (const std::uint32_t gama : {0u, 45455u})
        EXPECT_LE(LargestDifference(*Open(MakePng({}, gama), ColourTarget::Screen), plain), 1) << gama;
}

// A monitor profile for the rest of the process: Wine names the screen's profile by the first
// value of this key, a file of its colour folder (Windows itself associates profiles with each
// display, which this cannot stand in for). Taken away again at the end.
class MonitorProfile {
public:
    explicit MonitorProfile(const Bytes& icc) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        std::wstring folder = system;
        for (const wchar_t* part : {L"\\spool", L"\\drivers", L"\\color"}) {
            folder += part;
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        path_ = folder + L"\\" + kName;
        WriteBytes(path_, icc);
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            return;
        const DWORD one = 1;
        RegSetValueExW(key_, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        wchar_t first[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        named_ = RegEnumValueW(key_, 0, first, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                 std::wstring(first) == kName;
    }
    ~MonitorProfile() {
        if (key_) {
            RegDeleteValueW(key_, kName);
            RegCloseKey(key_);
        }
        DeleteFileW(path_.c_str());
    }
    MonitorProfile(const MonitorProfile&) = delete;
    MonitorProfile& operator=(const MonitorProfile&) = delete;
    // True when the screen's profile is now this one.
    [[nodiscard]] bool Named() const { return named_; }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\mntr";
    static constexpr const wchar_t* kName = L"lc-test-monitor.icm";
    std::wstring path_;
    HKEY key_ = nullptr;
    bool named_ = false;
};

// `rgb` (sRGB) as lcms2 puts it into the colours `icc` describes.
Bytes FromSrgbInto(const Bytes& rgb, const Bytes& icc) {
    Profile srgb{cmsCreate_sRGBProfile()};
    Profile out{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
    cmsHTRANSFORM t = cmsCreateTransform(srgb.h, TYPE_RGB_8, out.h, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(t, nullptr);
    Bytes converted(rgb.size());
    if (t) cmsDoTransform(t, rgb.data(), converted.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    cmsDeleteTransform(t);
    return converted;
}

// The pattern as a 24-bit bitmap, which the system's decoder reads.
Bytes PatternBmp() {
    const Bytes rgb = Pattern();
    std::vector<std::vector<lc::test::Rgb>> rows(kH, std::vector<lc::test::Rgb>(kW));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* q = rgb.data() + (static_cast<std::size_t>(y) * kW + x) * 3;
            rows[y][x] = {q[0], q[1], q[2]};
        }
    return lc::test::BmpFile(rows);
}

// The pattern as a lossless WebP with nothing said of its colours.
Bytes PlainWebp() {
    Bytes rgb = Pattern();
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), kW, kH, kW * 3, &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

TEST_F(ColourTest, OnAScreenWithAProfileOfItsOwnSrgbPicturesAreShownInItsColoursAndProfiledOnesOnce) {
    const Bytes p3 = DisplayP3();
    const MonitorProfile monitor(p3);  // before the first decode: the screen's profile is read once
    if (!monitor.Named()) GTEST_SKIP() << "another monitor profile is named here";
    const Bytes plain = Pattern(), onScreen = FromSrgbInto(plain, p3);
    const Bytes jpeg = MakeJpeg(false, {}), jpegP3 = MakeJpeg(false, p3);
    struct Case {
        const char* name;
        Bytes file, shown;  // the file, and the pixels the screen is to get
        bool converted;     // made for this screen alone: decoded again for a bitmap that leaves
    } cases[] = {
        {"PNG that says nothing", MakePng({}), onScreen, true},
        {"PNG that says sRGB by its gamma", MakePng({}, 45455), onScreen, true},
        {"PNG with an sRGB profile", MakePng(Srgb()), onScreen, true},
        {"WebP that says nothing", PlainWebp(), onScreen, true},
        {"bitmap, through the system's decoder", PatternBmp(), onScreen, true},
        {"JPEG that says nothing", jpeg, FromSrgbInto(PlainDecode(jpeg, false), p3), true},
        {"PNG in the screen's own colours", MakePng(p3), plain, false},
        {"JPEG in the screen's own colours", jpegP3, PlainDecode(jpegP3, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = Open(c.file, ColourTarget::Screen);
        EXPECT_LE(LargestDifference(*shown, c.shown), 2);
        EXPECT_EQ(shown->ScreenOnly(), c.converted);
    }
    EXPECT_GT(LargestDifference(*Open(MakePng({}), ColourTarget::Screen), plain), 10) << "the conversion must show";
    // What leaves the program is sRGB.
    EXPECT_LE(LargestDifference(*Open(MakePng({}), ColourTarget::Srgb), plain), 1);
    EXPECT_LE(LargestDifference(*Open(PatternBmp(), ColourTarget::Srgb), plain), 1);
}

// A 2x1 RGBA PNG: a wholly transparent pixel, then red at half opacity.
Bytes TransparentPng() {
    return EncodePng(2, 1, true, {0, 0, 0, 0, 255, 0, 0, 128});
}

TEST_F(ColourTest, TransparencyShowsTheViewsColourOnScreenAndWhiteInABitmapThatLeaves) {
    WriteBytes(dir_ / L"t.png", TransparentPng());
    lc::win32::DecodeRequest screen;
    screen.background = 0x102030;
    const auto shown = Decode(dir_ / L"t.png", screen);
    EXPECT_TRUE(lc::test::Near(*shown, 0, 0, {0x10, 0x20, 0x30}, 0));
    EXPECT_TRUE(lc::test::Near(*shown, 1, 0, {0x88, 0x10, 0x18}, 1));  // half red, half the background
    EXPECT_TRUE(shown->ScreenOnly());
    // What the clipboard and the wallpaper take is laid on white, decoded again for them.
    lc::win32::PictureLoader loader{{400, 300}};
    const auto whole = loader.Whole(*shown);
    EXPECT_NE(whole, shown);
    EXPECT_TRUE(lc::test::Near(*whole, 0, 0, {255, 255, 255}, 0));
    EXPECT_TRUE(lc::test::Near(*whole, 1, 0, {255, 127, 127}, 1));
    // A picture the view shows without transparency is its own whole picture.
    WriteBytes(dir_ / L"o.png", MakePng({}));
    const auto opaque = Decode(dir_ / L"o.png", screen);
    EXPECT_FALSE(opaque->ScreenOnly());
    EXPECT_EQ(loader.Whole(*opaque), opaque);
}

}  // namespace
