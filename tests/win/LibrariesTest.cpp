// The decoder libraries of the newer formats, linked as the program links them: each one's version,
// and each one decoding a tiny picture made by Debian's own encoder (tests/win/make_library_fixtures.sh)
// from memory, and refusing the same file cut short. libheif is the DLL beside the test, loaded as
// the program loads it; HEIC goes through libde265 and AVIF through dav1d inside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gif_lib.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "tests/win/TestFiles.h"

namespace {

using lc::test::Bytes;
using lc::test::ExeFolder;
using lc::test::ReadBytes;

// Deletes through a C library's own release function.
template <auto Release>
struct Releaser {
    // T is deduced at each call, so one Releaser serves any pointer type its Release function
    // takes; as a unique_ptr deleter it runs when the owner goes out of scope.
    template <class T>
    void operator()(T* p) const {
        Release(p);
    }
};

// Decoded pixels, 8-bit RGB, top row first.
struct Decoded {
    // The test expects rgb to hold width * height * 3 bytes with rows packed end to end; each
    // decoder below fills it that way, the HEIF one by dropping its row padding.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Bytes Fixture(const wchar_t* name) {
    // Reads from the library-fixtures folder beside the executable; the test takes an empty result
    // to mean the fixture was not made.
    return ReadBytes(ExeFolder() + L"library-fixtures\\" + name);
}

// Decodes with the one-call RGB decoder, then checks through the demuxer that the file holds one
// frame whose canvas is as wide as the decoded picture; either failure gives nullopt.
std::optional<Decoded> DecodeWebp(const Bytes& file) {
    Decoded d;
    // The buffer belongs to libwebp and goes back through WebPFree, so its bytes are copied into
    // d.rgb before the pointer is released.
    std::unique_ptr<std::uint8_t, Releaser<WebPFree>> rgb(WebPDecodeRGB(file.data(), file.size(), &d.width, &d.height));
    if (!rgb) return std::nullopt;
    // The one-call RGB decoder packs 3 bytes a pixel with no row padding, so the picture is
    // exactly width * height * 3 bytes.
    d.rgb.assign(rgb.get(), rgb.get() + static_cast<std::size_t>(d.width) * d.height * 3);
    // Animated WebP goes through the demuxer: a still picture is one frame on a canvas its size.
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, Releaser<WebPDemuxDelete>> demux(WebPDemux(&data));
    if (!demux || WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) != 1 ||
        static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != d.width)
        return std::nullopt;
    return d;
}

std::optional<Decoded> DecodePng(const Bytes& file) {
    // Each spng call returns 0 on success, so the chain below stops at the first nonzero result;
    // the buffer must be set before the header can be read.
    std::unique_ptr<spng_ctx, Releaser<spng_ctx_free>> ctx(spng_ctx_new(0));
    spng_ihdr ihdr{};
    std::size_t size = 0;
    // The size is asked for the same SPNG_FMT_RGB8 format that spng_decode_image is given, so the
    // buffer matches what the decoder writes.
    if (!ctx || spng_set_png_buffer(ctx.get(), file.data(), file.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size))
        return std::nullopt;
    Decoded d{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), std::vector<std::uint8_t>(size)};
    if (spng_decode_image(ctx.get(), d.rgb.data(), d.rgb.size(), SPNG_FMT_RGB8, 0)) return std::nullopt;
    return d;
}

// giflib reads through a callback: this one serves the bytes of a file held in memory.
struct GifSource {
    // A reference to the caller's bytes: a GifSource must not outlive the file it reads; at only
    // grows, by what ReadGif copies, so it never passes the end.
    const Bytes& file;
    std::size_t at = 0;
};

// Copies at most the bytes still unread, so a request past the end is cut short and a call at the
// end returns 0, which is how giflib finds the data runs out. For example, with 100 bytes held, at
// 95 and 10 wanted, it copies 5, moves at to 100, and the next call copies nothing.
int ReadGif(GifFileType* gif, GifByteType* out, int want) {
    auto& src = *static_cast<GifSource*>(gif->UserData);
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(want), src.file.size() - src.at);
    std::copy_n(src.file.begin() + static_cast<std::ptrdiff_t>(src.at), n, out);
    src.at += n;
    return static_cast<int>(n);
}

// DGifCloseFile takes an error out-parameter; this wrapper gives Releaser the one-argument shape
// it calls and throws the error away.
void CloseGif(GifFileType* gif) {
    DGifCloseFile(gif, nullptr);
}

// DGifSlurp reads every frame into memory, but only the first is used, and only when it sits at
// the origin, covers the whole screen and has a colour map, its own or else the global one.
std::optional<Decoded> DecodeGif(const Bytes& file) {
    GifSource src{file};
    int error = 0;
    std::unique_ptr<GifFileType, Releaser<CloseGif>> gif(DGifOpen(&src, ReadGif, &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return std::nullopt;
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map || frame.ImageDesc.Left || frame.ImageDesc.Top || frame.ImageDesc.Width != gif->SWidth ||
        frame.ImageDesc.Height != gif->SHeight)
        return std::nullopt;
    Decoded d{gif->SWidth, gif->SHeight, {}};
    // The size check above makes the frame exactly screen-sized, so its width * height indices are
    // read one by one and each is looked up in the colour map.
    for (int i = 0; i < d.width * d.height; ++i) {
        const GifColorType c = map->Colors[frame.RasterBits[i]];
        d.rgb.insert(d.rgb.end(), {c.Red, c.Green, c.Blue});
    }
    return d;
}

// Runs the decoder's event loop over the whole file at once: basic info gives the size, then the
// decoder asks for a buffer, fills it, and reports success.
std::optional<Decoded> DecodeJxl(const Bytes& file) {
    auto dec = JxlDecoderMake(nullptr);
    auto runner = JxlThreadParallelRunnerMake(nullptr, 2);
    if (!dec || !runner || JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) ||
        JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) ||
        JxlDecoderSetInput(dec.get(), file.data(), file.size()))
        return std::nullopt;
    // All the input is given up front and closed, so a file that ends too soon comes back as an
    // error event instead of a request for more input.
    JxlDecoderCloseInput(dec.get());
    // Three channels of 8-bit samples and alignment 0, so rows are packed and the buffer is width
    // * height * 3 bytes.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Decoded d;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo info{};
                if (JxlDecoderGetBasicInfo(dec.get(), &info)) return std::nullopt;
                d.width = static_cast<int>(info.xsize);
                d.height = static_cast<int>(info.ysize);
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t size = 0;
                if (JxlDecoderImageOutBufferSize(dec.get(), &format, &size)) return std::nullopt;
                // The buffer is sized by the decoder for this format, not computed here.
                d.rgb.resize(size);
                if (JxlDecoderSetImageOutBuffer(dec.get(), &format, d.rgb.data(), d.rgb.size())) return std::nullopt;
                break;
            }
            case JXL_DEC_FULL_IMAGE: break;
            case JXL_DEC_SUCCESS: return d;
            default: return std::nullopt;  // an error, or input that ends too soon
        }
    }
}

// libheif.dll as the program uses it: loaded from beside the executable on first use.
class HeifLibrary {
public:
    // LoadLibraryW gives null on failure, which loaded() reports; the module is freed when the
    // object goes, so pointers from get() are only usable while it lives.
    HeifLibrary() : module_(LoadLibraryW((ExeFolder() + L"libheif.dll").c_str())) {}

    [[nodiscard]] bool loaded() const { return module_ != nullptr; }

    // The exported function `name`, whose type is Function (a decltype of its declaration in heif.h).
    template <class Function>
    [[nodiscard]] Function* get(const char* name) const {
        // GetProcAddress gives null for a missing export, so each caller checks the pointer before
        // calling it.
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

private:
    struct Free {
        void operator()(HMODULE m) const { FreeLibrary(m); }
    };
    std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module_;
};

// Looks every function up first and gives up if any is missing. The context, image handle and
// decoded image are each owned with their own release function, and being declared in that order
// they are released in reverse: image, handle, then context.
std::optional<Decoded> DecodeHeif(const Bytes& file) {
    const HeifLibrary heif;
    if (!heif.loaded()) return std::nullopt;
    const auto alloc = heif.get<decltype(heif_context_alloc)>("heif_context_alloc");
    const auto freeContext = heif.get<decltype(heif_context_free)>("heif_context_free");
    const auto read =
        heif.get<decltype(heif_context_read_from_memory_without_copy)>("heif_context_read_from_memory_without_copy");
    const auto primary =
        heif.get<decltype(heif_context_get_primary_image_handle)>("heif_context_get_primary_image_handle");
    const auto releaseHandle = heif.get<decltype(heif_image_handle_release)>("heif_image_handle_release");
    const auto decode = heif.get<decltype(heif_decode_image)>("heif_decode_image");
    const auto releaseImage = heif.get<decltype(heif_image_release)>("heif_image_release");
    const auto width = heif.get<decltype(heif_image_get_width)>("heif_image_get_width");
    const auto height = heif.get<decltype(heif_image_get_height)>("heif_image_get_height");
    const auto plane = heif.get<decltype(heif_image_get_plane_readonly)>("heif_image_get_plane_readonly");
    if (!alloc || !freeContext || !read || !primary || !releaseHandle || !decode || !releaseImage || !width ||
        !height || !plane)
        return std::nullopt;

    const std::unique_ptr<heif_context, decltype(freeContext)> ctx(alloc(), freeContext);
    // The without-copy read leaves libheif reading the caller's bytes in place, which holds here
    // since file outlives ctx.
    if (read(ctx.get(), file.data(), file.size(), nullptr).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (primary(ctx.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    const std::unique_ptr<heif_image_handle, decltype(releaseHandle)> handle(rawHandle, releaseHandle);
    heif_image* rawImage = nullptr;
    // Interleaved RGB puts the whole picture in one plane of 3 bytes a pixel.
    if (decode(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<heif_image, decltype(releaseImage)> image(rawImage, releaseImage);
    int stride = 0;
    // A row may be longer than width * 3 bytes; the loop below copies only width * 3 from each
    // stride, so a 16-wide picture gives 48 bytes a row whatever the stride.
    const std::uint8_t* rows = plane(image.get(), heif_channel_interleaved, &stride);
    if (!rows) return std::nullopt;
    Decoded d{width(image.get(), heif_channel_interleaved), height(image.get(), heif_channel_interleaved), {}};
    for (int y = 0; y < d.height; ++y)
        d.rgb.insert(d.rgb.end(), rows + static_cast<std::ptrdiff_t>(y) * stride,
                     rows + static_cast<std::ptrdiff_t>(y) * stride + d.width * 3);
    return d;
}

struct Format {
    const char* name;
    const wchar_t* file;
    std::function<std::optional<Decoded>(const Bytes&)> decode;
    // Each channel may differ from the expected value by at most this much.
    int tolerance;  // 0 where the encoder was lossless
};

// HEIC and AVIF share one reader; their lossy encoders get a tolerance of 8.
const Format kFormats[] = {
    {"WebP (libwebp)", L"tiny.webp", DecodeWebp, 0},
    {"PNG (libspng)", L"tiny.png", DecodePng, 0},
    {"GIF (giflib)", L"tiny.gif", DecodeGif, 0},
    {"JPEG XL (libjxl)", L"tiny.jxl", DecodeJxl, 0},
    {"HEIC (libheif.dll, libde265)", L"tiny.heic", DecodeHeif, 8},
    {"AVIF (libheif.dll, dav1d)", L"tiny.avif", DecodeHeif, 8},
};

::testing::AssertionResult PixelNear(const Decoded& d, int x, int y, int r, int g, int b, int tolerance) {
    // Pixel (x, y) starts at byte (y * width + x) * 3: in a 16 x 8 picture (15, 7) starts at 381,
    // the last of 384 bytes. Nothing here checks the bounds, so callers keep x and y inside.
    const std::uint8_t* p = d.rgb.data() + (static_cast<std::size_t>(y) * d.width + x) * 3;
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is rgb(" << int{p[0]} << "," << int{p[1]}
                                         << "," << int{p[2]} << ")";
}

TEST(Libraries, EachDecodesItsTinyPictureFromMemoryAndRefusesItCutShort) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Bytes file = Fixture(f.file);
        ASSERT_FALSE(file.empty()) << "the fixture is made at build time by tests/win/make_library_fixtures.sh";

        const auto d = f.decode(file);
        ASSERT_TRUE(d.has_value());
        // The size is asserted before any pixel is read, so PixelNear stays inside the buffer.
        ASSERT_EQ(d->width, 16);
        ASSERT_EQ(d->height, 8);
        ASSERT_EQ(d->rgb.size(), 16u * 8u * 3u);
        // The left half red, the right half blue, up to the edge between them.
        EXPECT_TRUE(PixelNear(*d, 0, 0, 255, 0, 0, f.tolerance));
        EXPECT_TRUE(PixelNear(*d, 7, 7, 255, 0, 0, f.tolerance));
        EXPECT_TRUE(PixelNear(*d, 8, 0, 0, 0, 255, f.tolerance));
        EXPECT_TRUE(PixelNear(*d, 15, 7, 0, 0, 255, f.tolerance));

        // Keeps the first half of the file, rounded down, and every reader must then refuse it.
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
        EXPECT_FALSE(f.decode(cut).has_value());
    }
}

// The releases scripts/deps.sh builds (from trixie, libheif from bookworm-backports).
TEST(Libraries, AreTheReleasesTheSetUpBuilds) {
    EXPECT_EQ(WebPGetDecoderVersion(), 0x010500);
    EXPECT_EQ(WebPGetDemuxVersion(), 0x010500);
    EXPECT_STREQ(spng_version_string(), "0.7.4");
    EXPECT_EQ(cmsGetEncodedCMMversion(), 2160);
    EXPECT_EQ(JxlDecoderVersion(), 11002u);
    // The three giflib header macros are packed into one number, two decimal digits each for minor
    // and release.
    EXPECT_EQ(GIFLIB_MAJOR * 10000 + GIFLIB_MINOR * 100 + GIFLIB_RELEASE, 50202);

    // libheif is loaded at run time, not linked, so its version and abilities come through
    // GetProcAddress.
    const HeifLibrary heif;
    ASSERT_TRUE(heif.loaded()) << "libheif.dll (and libde265.dll) must be beside the executable";
    const auto version = heif.get<decltype(heif_get_version)>("heif_get_version");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "1.19.7");
    // Built with both decoders inside, and with no encoder.
    const auto haveDecoder = heif.get<decltype(heif_have_decoder_for_format)>("heif_have_decoder_for_format");
    const auto haveEncoder = heif.get<decltype(heif_have_encoder_for_format)>("heif_have_encoder_for_format");
    ASSERT_NE(haveDecoder, nullptr);
    ASSERT_NE(haveEncoder, nullptr);
    EXPECT_TRUE(haveDecoder(heif_compression_HEVC));
    EXPECT_TRUE(haveDecoder(heif_compression_AV1));
    EXPECT_FALSE(haveEncoder(heif_compression_HEVC));
    EXPECT_FALSE(haveEncoder(heif_compression_AV1));
}

// libjpeg-turbo's TurboJPEG API, built beside the libjpeg one: a JPEG turned a quarter without
// decoding it (a 32x16 picture of whole 4:2:0 blocks, so the turn is exact) comes out 16x32.
TEST(Libraries, TurboJpegTurnsAJpegWithoutDecodingIt) {
    // Both handles are released through tjDestroy when the test ends, however it ends.
    const std::unique_ptr<void, Releaser<tjDestroy>> encoder(tjInitCompress()), transformer(tjInitTransform());
    ASSERT_TRUE(encoder && transformer);
    std::vector<std::uint8_t> rgb(32 * 16 * 3);
    // i * 7 wraps modulo 256, giving varied samples, not a flat picture.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows of width * 3 bytes. At 4:2:0 a block is 16 x 16, so 32 x 16 is exactly
    // two blocks wide and one high.
    ASSERT_EQ(tjCompress2(encoder.get(), rgb.data(), 32, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0), 0);
    unsigned char* turned = nullptr;
    unsigned long turnedSize = 0;
    tjtransform turn{};
    turn.op = TJXOP_ROT90;
    // A perfect transform fails instead of dropping partial edge blocks, so success shows that the
    // whole picture turned.
    turn.options = TJXOPT_PERFECT;
    ASSERT_EQ(tjTransform(transformer.get(), jpeg, size, 1, &turned, &turnedSize, &turn, 0), 0)
        << tjGetErrorStr2(transformer.get());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // Only the header of the turned file is read; its width and height must have swapped.
    EXPECT_EQ(tjDecompressHeader3(transformer.get(), turned, turnedSize, &width, &height, &subsampling, &colourspace),
              0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 32);
    tjFree(turned);
    tjFree(jpeg);
}

// sRGB to CIE Lab through lcms2: the colour transform the decoders hand embedded profiles to.
TEST(Libraries, ColourManagementTransformsSrgbToLab) {
    const std::unique_ptr<void, Releaser<cmsCloseProfile>> srgb(cmsCreate_sRGBProfile());
    const std::unique_ptr<void, Releaser<cmsCloseProfile>> lab(cmsCreateLab4Profile(nullptr));
    ASSERT_TRUE(srgb && lab);
    const std::unique_ptr<void, Releaser<cmsDeleteTransform>> toLab(
        cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
    ASSERT_TRUE(toLab);

    struct Case {
        std::uint8_t rgb[3];
        double L, a, b;  // under D50, lcms2's connection space
    };
    const Case cases[] = {
        {{255, 255, 255}, 100.0, 0.0, 0.0},
        {{255, 0, 0}, 54.29, 80.80, 69.89},
        {{0, 0, 255}, 29.57, 68.30, -112.03},
        {{0, 0, 0}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        cmsCIELab out{};
        cmsDoTransform(toLab.get(), c.rgb, &out, 1);
        // Each of L, a and b may be off by half a unit.
        EXPECT_NEAR(out.L, c.L, 0.5) << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]};
        EXPECT_NEAR(out.a, c.a, 0.5) << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]};
        EXPECT_NEAR(out.b, c.b, 0.5) << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]};
    }
}

}  // namespace
