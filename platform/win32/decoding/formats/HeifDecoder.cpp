#include "platform/win32/decoding/formats/HeifDecoder.h"

#include <windows.h>

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/picture/HdrToneMap.h"
#include "platform/picture/HeifBoxes.h"
#include "platform/picture/Resample.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/services/Modules.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

// The functions of libheif.dll the decoder calls, each typed from its declaration in heif.h.
struct HeifApi {
#define LC_HEIF_FUNCTION(name) decltype(&::name) name = nullptr
    LC_HEIF_FUNCTION(heif_context_alloc);
    LC_HEIF_FUNCTION(heif_context_free);
    LC_HEIF_FUNCTION(heif_context_get_security_limits);
    LC_HEIF_FUNCTION(heif_context_read_from_reader);
    LC_HEIF_FUNCTION(heif_context_set_max_decoding_threads);
    LC_HEIF_FUNCTION(heif_context_get_primary_image_handle);
    LC_HEIF_FUNCTION(heif_image_handle_release);
    LC_HEIF_FUNCTION(heif_image_handle_get_width);
    LC_HEIF_FUNCTION(heif_image_handle_get_height);
    LC_HEIF_FUNCTION(heif_image_handle_has_alpha_channel);
    LC_HEIF_FUNCTION(heif_decoding_options_alloc);
    LC_HEIF_FUNCTION(heif_decoding_options_free);
    LC_HEIF_FUNCTION(heif_decode_image);
    LC_HEIF_FUNCTION(heif_image_release);
    LC_HEIF_FUNCTION(heif_image_get_width);
    LC_HEIF_FUNCTION(heif_image_get_height);
    LC_HEIF_FUNCTION(heif_image_get_plane_readonly);
    LC_HEIF_FUNCTION(heif_image_get_bits_per_pixel_range);
    LC_HEIF_FUNCTION(heif_image_get_colorspace);
    LC_HEIF_FUNCTION(heif_image_get_chroma_format);
    LC_HEIF_FUNCTION(heif_image_get_nclx_color_profile);
    LC_HEIF_FUNCTION(heif_image_handle_get_color_profile_type);
    LC_HEIF_FUNCTION(heif_image_handle_get_raw_color_profile_size);
    LC_HEIF_FUNCTION(heif_image_handle_get_raw_color_profile);
    LC_HEIF_FUNCTION(heif_image_handle_get_nclx_color_profile);
    LC_HEIF_FUNCTION(heif_nclx_color_profile_free);
    LC_HEIF_FUNCTION(heif_image_handle_get_image_tiling);
    LC_HEIF_FUNCTION(heif_image_handle_decode_image_tile);
    LC_HEIF_FUNCTION(heif_image_handle_get_grid_image_tile_id);
    LC_HEIF_FUNCTION(heif_image_handle_get_number_of_thumbnails);
    LC_HEIF_FUNCTION(heif_image_handle_get_list_of_thumbnail_IDs);
    LC_HEIF_FUNCTION(heif_image_handle_get_thumbnail);
    LC_HEIF_FUNCTION(heif_image_handle_get_content_light_level);
    LC_HEIF_FUNCTION(heif_image_handle_get_mastering_display_colour_volume);
#undef LC_HEIF_FUNCTION

    // Loads libheif from the program's own folder (libde265.dll beside it is found through it);
    // false when either is missing or lacks a function. The Windows build's own packages name it
    // heif.dll. Its imports are looked for beside it and in the system's folder only.
    bool Load() {
        module = LoadBesideProgram({L"libheif.dll", L"heif.dll"});
        if (!module) return false;
        bool all = true;
        const auto get = [&](auto& function, const char* name) { all = GetExport(module, function, name) && all; };
#define LC_HEIF_GET(name) get(name, #name)
        LC_HEIF_GET(heif_context_alloc);
        LC_HEIF_GET(heif_image_handle_get_color_profile_type);
        LC_HEIF_GET(heif_image_handle_get_raw_color_profile_size);
        LC_HEIF_GET(heif_image_handle_get_raw_color_profile);
        LC_HEIF_GET(heif_image_handle_get_nclx_color_profile);
        LC_HEIF_GET(heif_nclx_color_profile_free);
        LC_HEIF_GET(heif_context_free);
        LC_HEIF_GET(heif_context_get_security_limits);
        LC_HEIF_GET(heif_context_read_from_reader);
        LC_HEIF_GET(heif_context_set_max_decoding_threads);
        LC_HEIF_GET(heif_context_get_primary_image_handle);
        LC_HEIF_GET(heif_image_handle_release);
        LC_HEIF_GET(heif_image_handle_get_width);
        LC_HEIF_GET(heif_image_handle_get_height);
        LC_HEIF_GET(heif_image_handle_has_alpha_channel);
        LC_HEIF_GET(heif_decoding_options_alloc);
        LC_HEIF_GET(heif_decoding_options_free);
        LC_HEIF_GET(heif_decode_image);
        LC_HEIF_GET(heif_image_release);
        LC_HEIF_GET(heif_image_get_width);
        LC_HEIF_GET(heif_image_get_height);
        LC_HEIF_GET(heif_image_get_plane_readonly);
        LC_HEIF_GET(heif_image_get_bits_per_pixel_range);
        LC_HEIF_GET(heif_image_get_colorspace);
        LC_HEIF_GET(heif_image_get_chroma_format);
        LC_HEIF_GET(heif_image_get_nclx_color_profile);
        LC_HEIF_GET(heif_image_handle_get_image_tiling);
        LC_HEIF_GET(heif_image_handle_decode_image_tile);
        LC_HEIF_GET(heif_image_handle_get_grid_image_tile_id);
        LC_HEIF_GET(heif_image_handle_get_number_of_thumbnails);
        LC_HEIF_GET(heif_image_handle_get_list_of_thumbnail_IDs);
        LC_HEIF_GET(heif_image_handle_get_thumbnail);
        LC_HEIF_GET(heif_image_handle_get_content_light_level);
        LC_HEIF_GET(heif_image_handle_get_mastering_display_colour_volume);
#undef LC_HEIF_GET
        if (!all) {
            FreeLibrary(module);
            module = nullptr;
        }
        return all;
    }

    HMODULE module = nullptr;  // kept for the life of the process
};

// The library, loaded by the first HEIF picture. A failed load is tried again by the next one.
const HeifApi& Heif() {
    static std::mutex lock;
    static std::unique_ptr<HeifApi> api;
    const std::lock_guard<std::mutex> held(lock);
    if (!api) {
        auto loaded = std::make_unique<HeifApi>();
        if (!loaded->Load()) throw platform::Error("the HEIF decoder (libheif.dll, libde265.dll) cannot be loaded");
        api = std::move(loaded);
    }
    return *api;
}

// libheif reads the file through this, at any position, from the one handle the checks read.
// Tiles decoded on several threads each seek and read on their own, so each thread has its own
// position (the file's reads name their offset and may overlap). Reading the boxes asks for a few
// bytes at a time, a thousand times for a phone's photo: small reads are served from a block read
// once, larger ones (the coded pictures) go to the file.
struct Source {
    explicit Source(const PictureFile& f) : file(&f) {}
    static constexpr std::size_t kBlock = 64 * 1024, kSmall = 4 * 1024;
    const PictureFile* file;
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::pair<DWORD, std::int64_t>> positions;  // by thread
    std::vector<std::uint8_t> block;                        // the file's bytes from blockAt on
    std::uint64_t blockAt = 0;

    std::int64_t& At() {  // under the lock
        const DWORD thread = GetCurrentThreadId();
        for (auto& [id, at] : positions)
            if (id == thread) return at;
        return positions.emplace_back(thread, 0).second;
    }
    std::int64_t Get() {
        AcquireSRWLockExclusive(&lock);
        const std::int64_t at = At();
        ReleaseSRWLockExclusive(&lock);
        return at;
    }
    void Set(std::int64_t at) {
        AcquireSRWLockExclusive(&lock);
        At() = at;
        ReleaseSRWLockExclusive(&lock);
    }
    // A small read from the block, read again from `at` on when it does not hold the bytes.
    bool ReadSmall(std::uint64_t at, std::uint8_t* out, std::size_t size) {
        AcquireSRWLockExclusive(&lock);
        bool done = false;
        try {
            if (at < blockAt || at + size > blockAt + block.size()) {
                block.resize(kBlock);
                block.resize(file->ReadAt(at, block.data(), kBlock));
                blockAt = at;
            }
            if (at + size <= blockAt + block.size()) {
                std::copy_n(block.data() + (at - blockAt), size, out);
                done = true;
            }
        } catch (...) {
            block.clear();
        }
        ReleaseSRWLockExclusive(&lock);
        return done;
    }

    static std::int64_t Position(void* self) { return static_cast<Source*>(self)->Get(); }
    static int Read(void* data, std::size_t size, void* self) {
        Source& s = *static_cast<Source*>(self);
        const std::int64_t at = s.Get();
        if (size <= kSmall) {
            if (!s.ReadSmall(static_cast<std::uint64_t>(at), static_cast<std::uint8_t*>(data), size)) return 1;
        } else {
            try {
                const std::size_t got =
                    s.file->ReadAt(static_cast<std::uint64_t>(at), static_cast<std::uint8_t*>(data), size);
                if (got != size) return 1;
            } catch (const platform::Error&) {
                return 1;
            }
        }
        s.Set(at + static_cast<std::int64_t>(size));
        return 0;
    }
    static int Seek(std::int64_t position, void* self) {
        Source& s = *static_cast<Source*>(self);
        if (position < 0 || static_cast<std::uint64_t>(position) > s.file->size()) return 1;
        s.Set(position);
        return 0;
    }
    static heif_reader_grow_status WaitForSize(std::int64_t target, void* self) {
        const Source& s = *static_cast<const Source*>(self);
        return target >= 0 && static_cast<std::uint64_t>(target) <= s.file->size()
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    }
};

[[noreturn]] void Fail(const heif_error& e) {
    // A picture of the file larger than the primary declares: the budget was checked for that one.
    if (e.subcode == heif_suberror_Security_limit_exceeded && e.code == heif_error_Memory_allocation_error)
        throw platform::TooLargeToOpen();
    throw platform::Error(std::string("cannot decode the picture: ") + (e.message ? e.message : "libheif failed"));
}

// Samples of more than 8 bits (16-bit words holding `depth` bits) narrowed to 8: scaled, or through
// an HDR picture's tone map (`curve`, one entry a coded value).
void NarrowRow(const std::uint16_t* in, int depth, int width, std::uint8_t* out, const std::uint8_t* curve = nullptr) {
    const std::uint32_t top = (1u << depth) - 1;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = std::min<std::uint32_t>(in[x], top);
        out[x] = curve ? curve[v] : static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
}

// An HDR picture's tone map for its samples of `depth` bits, as its nclx (the file's, else the
// codec's) names PQ or HLG; empty for any other picture. The content's peak comes from the file's
// content light level, else its mastering display.
std::vector<std::uint8_t> HdrCurve(const HeifApi& heif, const heif_image* image, const heif_image_handle* handle,
                                   int depth) {
    heif_color_profile_nclx* nclx = nullptr;
    if (!((heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) ||
          (heif.heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx)))
        return {};
    const auto curve = platform::HdrToneMap::CurveOf(nclx->transfer_characteristics);
    heif.heif_nclx_color_profile_free(nclx);
    if (!curve) return {};
    heif_content_light_level light{};
    heif_mastering_display_colour_volume mastering{};
    const double maxCll =
        heif.heif_image_handle_get_content_light_level(handle, &light) ? light.max_content_light_level : 0;
    const double masteringPeak = heif.heif_image_handle_get_mastering_display_colour_volume(handle, &mastering)
                                     ? mastering.max_display_mastering_luminance / 10000.0  // in 0.0001 cd/m²
                                     : 0;
    return platform::HdrToneMap(*curve, platform::HdrToneMap::ContentPeak(maxCll, masteringPeak)).Table(depth);
}

// Whether a plane's side of `got` samples holds a picture's side of `side` pixels, subsampled by
// `shift`: exactly, or (`cut`) with no more spare samples than whole coding blocks leave, which some
// writers code without cropping them away (a picture declared 78x110 coded 78x112). Only the
// declared part is shown, as libheif's own tool shows it. Fewer samples than declared never do.
bool PlaneFits(int got, int side, int shift, bool cut) {
    const auto subsampled = [shift](std::uint64_t v) { return (v + (std::uint64_t{1} << shift) - 1) >> shift; };
    const std::uint64_t want = subsampled(static_cast<std::uint64_t>(side));
    if (got < 0 || static_cast<std::uint64_t>(got) < want) return false;
    return static_cast<std::uint64_t>(got) == want ||
           (cut &&
            static_cast<std::uint64_t>(got) <= subsampled(platform::HeifCodedSide(static_cast<std::uint32_t>(side))));
}

// RGB rows from the codec's planes: YCbCr at 4:2:0, 4:2:2 or 4:4:4, or grey, 8 to 16 bits, each
// chroma sample taken for the pixels it covers, with the matrix and range of the picture's nclx
// (none said: BT.601 over the full range). The same sums, in the same precision, as libheif's own
// conversion, so the pictures look as they did when libheif converted them.
class YcbcrRows {
public:
    // Nothing for colours it does not know (the YCgCo matrix, matrices derived from the primaries).
    // The picture's own `colr` box says the colours; the decoded image's (what the codec said) only
    // when there is none (libheif 1.19 gives a cropped image other colours than the box's).
    // Planes of whole coding blocks beyond width x height are `cut` to it when asked.
    static std::optional<YcbcrRows> Of(const HeifApi& heif, const heif_image* image, const heif_image_handle* handle,
                                       int width, int height, bool cut = false) {
        YcbcrRows r;
        r.width_ = width;
        const heif_colorspace space = heif.heif_image_get_colorspace(image);
        const heif_chroma chroma = heif.heif_image_get_chroma_format(image);
        if (space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
            r.grey_ = true;
        } else if (space == heif_colorspace_YCbCr) {
            switch (chroma) {
                case heif_chroma_420: r.shiftX_ = 1, r.shiftY_ = 1; break;
                case heif_chroma_422: r.shiftX_ = 1; break;
                case heif_chroma_444: break;
                default: return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int i = 0; i < (r.grey_ ? 1 : 3); ++i) {
            r.planes_[i] = heif.heif_image_get_plane_readonly(image, channels[i], &r.strides_[i]);
            const int w = heif.heif_image_get_width(image, channels[i]);
            const int h = heif.heif_image_get_height(image, channels[i]);
            const int depth = heif.heif_image_get_bits_per_pixel_range(image, channels[i]);
            const int shiftX = i == 0 ? 0 : r.shiftX_, shiftY = i == 0 ? 0 : r.shiftY_;
            if (!r.planes_[i] || depth < 8 || depth > 16 || (i > 0 && depth != r.depth_) ||
                !PlaneFits(w, width, shiftX, cut) || !PlaneFits(h, height, shiftY, cut))
                return std::nullopt;
            r.depth_ = depth;
        }
        int matrix = 2;
        bool full = true;
        heif_color_profile_nclx* nclx = nullptr;
        if ((heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) ||
            (heif.heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx)) {
            matrix = nclx->matrix_coefficients;
            full = nclx->full_range_flag != 0;
            heif.heif_nclx_color_profile_free(nclx);
        }
        float kr = 0, kb = 0;
        switch (matrix) {
            case 0: r.identity_ = !r.grey_; break;  // the planes are G, B and R
            case 1: kr = 0.2126f, kb = 0.0722f; break;
            case 4: kr = 0.30f, kb = 0.11f; break;
            case 5:
            case 6: kr = 0.299f, kb = 0.114f; break;
            case 7: kr = 0.212f, kb = 0.087f; break;
            case 9:
            case 10: kr = 0.2627f, kb = 0.0593f; break;
            case 8:
            case 12:
            case 13: return std::nullopt;
            default: break;  // BT.601's own figures
        }
        if (kr != 0 || kb != 0) {
            r.rCr_ = 2 * (-kr + 1);
            r.gCb_ = 2 * kb * (-kb + 1) / (kb + kr - 1);
            r.gCr_ = 2 * kr * (-kr + 1) / (kb + kr - 1);
            r.bCb_ = 2 * (-kb + 1);
        }
        r.full_ = full;
        r.curve_ = HdrCurve(heif, image, handle, r.depth_);
        return r;
    }

    // Row y as BGR, 8 bits.
    void Row(int y, std::uint8_t* out) const {
        if (depth_ == 8)
            Convert<std::uint8_t>(y, out);
        else
            Convert<std::uint16_t>(y, out);
    }

    // `count` pixels as BGR, 8 bits, from (x, y) on in steps of (dx, dy): a row of the picture as a
    // turn shows it. Each pixel takes the chroma sample that covers it where it is stored.
    void Line(int x, int y, int dx, int dy, int count, std::uint8_t* out) const {
        if (depth_ == 8)
            ConvertLine<std::uint8_t>(x, y, dx, dy, count, out);
        else
            ConvertLine<std::uint16_t>(x, y, dx, dy, count, out);
    }

private:
    template <class Sample>
    const Sample* Plane(int i, int row) const {
        return reinterpret_cast<const Sample*>(planes_[i] + static_cast<std::ptrdiff_t>(row) * strides_[i]);
    }

    // One pixel from its samples (the chroma ones centred on zero) to BGR.
    void Pixel(int luma, int cb, int cr, std::uint8_t* out) const {
        const int top = (1 << depth_) - 1;
        const int offset = 16 << (depth_ - 8);
        const auto clip = [top](float v) {
            const long n = static_cast<long>(v + 0.5f);
            return n < 0 ? 0 : n > top ? top : static_cast<int>(n);
        };
        const auto to8 = [this, top](int v) {
            if (!curve_.empty()) return curve_[static_cast<std::size_t>(v)];
            return static_cast<std::uint8_t>(depth_ == 8 ? v : (static_cast<std::uint32_t>(v) * 255 + top / 2) / top);
        };
        if (identity_) {
            const int half = 1 << (depth_ - 1);
            int g = luma, b = cb + half, r = cr + half;
            if (!full_) {
                g = ((g * 219 + 128) >> 8) + offset, b = ((b * 219 + 128) >> 8) + offset;
                r = ((r * 219 + 128) >> 8) + offset;
            }
            out[0] = to8(std::min(b, top)), out[1] = to8(std::min(g, top)), out[2] = to8(std::min(r, top));
            return;
        }
        float l = static_cast<float>(luma);
        float u = static_cast<float>(cb);
        float v = static_cast<float>(cr);
        if (!full_) {
            l = (l - static_cast<float>(offset)) * 1.1689f;
            u = u * 1.1429f;
            v = v * 1.1429f;
        }
        out[2] = to8(clip(l + rCr_ * v));
        out[1] = to8(clip(l + gCb_ * u + gCr_ * v));
        out[0] = to8(clip(l + bCb_ * u));
    }

    template <class Sample>
    void Convert(int y, std::uint8_t* out) const {
        const Sample* luma = Plane<Sample>(0, y);
        const Sample* cb = grey_ ? nullptr : Plane<Sample>(1, y >> shiftY_);
        const Sample* cr = grey_ ? nullptr : Plane<Sample>(2, y >> shiftY_);
        const int half = 1 << (depth_ - 1);
        for (int x = 0; x < width_; ++x, out += 3) {
            const int cx = x >> shiftX_;
            Pixel(luma[x], grey_ ? 0 : cb[cx] - half, grey_ ? 0 : cr[cx] - half, out);
        }
    }

    template <class Sample>
    void ConvertLine(int x, int y, int dx, int dy, int count, std::uint8_t* out) const {
        const int half = 1 << (depth_ - 1);
        for (int i = 0; i < count; ++i, x += dx, y += dy, out += 3) {
            if (grey_) {
                Pixel(Plane<Sample>(0, y)[x], 0, 0, out);
                continue;
            }
            const int cx = x >> shiftX_, cy = y >> shiftY_;
            Pixel(Plane<Sample>(0, y)[x], Plane<Sample>(1, cy)[cx] - half, Plane<Sample>(2, cy)[cx] - half, out);
        }
    }

    const std::uint8_t* planes_[3] = {};
    int strides_[3] = {};
    int width_ = 0, depth_ = 8, shiftX_ = 0, shiftY_ = 0;
    bool grey_ = false, identity_ = false, full_ = true;
    float rCr_ = 1.402f, gCb_ = -0.344136f, gCr_ = -0.714136f, bCb_ = 1.772f;
    std::vector<std::uint8_t> curve_;  // an HDR picture's tone map, from every coded value to 8 bits
};

// The picture's colours: an ICC profile ('prof' or 'rICC'), else the primaries its nclx names (a
// phone's Display P3) with sRGB's curve; sRGB's own primaries, or nothing said, need nothing.
std::unique_ptr<ColourConversion> ColoursOf(const HeifApi& heif, const heif_image_handle* handle, ColourTarget target) {
    const heif_color_profile_type type = heif.heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif.heif_image_handle_get_raw_color_profile_size(handle);
        std::vector<std::uint8_t> icc(size > 0 && size <= (4u << 20) ? size : 0);
        if (icc.empty() || heif.heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            icc.clear();  // no profile to be had: sRGB
        return ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, target);
    }
    const auto srgb = [&] { return ColourConversion::FromSrgb(ColourConversion::Input::Bgr, target); };
    if (type != heif_color_profile_type_nclx) return srgb();
    heif_color_profile_nclx* nclx = nullptr;
    if (heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return srgb();
    std::unique_ptr<heif_color_profile_nclx, decltype(heif.heif_nclx_color_profile_free)> owner(
        nclx, heif.heif_nclx_color_profile_free);
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx->color_primaries == heif_color_primaries_unspecified)
        return srgb();
    ColourConversion::Signal signal;  // sRGB's curve: what phones write beside these primaries
    signal.white[0] = nclx->color_primary_white_x, signal.white[1] = nclx->color_primary_white_y;
    signal.red[0] = nclx->color_primary_red_x, signal.red[1] = nclx->color_primary_red_y;
    signal.green[0] = nclx->color_primary_green_x, signal.green[1] = nclx->color_primary_green_y;
    signal.blue[0] = nclx->color_primary_blue_x, signal.blue[1] = nclx->color_primary_blue_y;
    return ColourConversion::FromSignal(signal, target);
}

using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// One decode of the handle's picture, or of one of its tiles, in the codec's own planes (YCbCr or
// grey, turned and mirrored as the file says), else in planes of RGB.
HeifImage DecodePlanes(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
                       heif_colorspace space, heif_chroma chroma, const std::uint32_t* tile) {
    heif_image* raw = nullptr;
    const heif_error e =
        tile ? heif.heif_image_handle_decode_image_tile(handle, &raw, space, chroma, options, tile[0], tile[1])
             : heif.heif_decode_image(handle, &raw, space, chroma, options);
    if (e.code != heif_error_Ok) {
        if (raw) heif.heif_image_release(raw);
        Fail(e);
    }
    return HeifImage(raw, heif.heif_image_release);
}

// A decoded image's rows as 8-bit BGR: the codec's planes converted here, or RGB planes narrowed.
class BgrRows {
public:
    // Decodes (the tile of) the picture; width x height is what the planes must hold.
    BgrRows(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
            const std::uint32_t* tile, int width, int height)
        : image_(DecodePlanes(heif, handle, options, heif_colorspace_undefined, heif_chroma_undefined, tile)),
          width_(width) {
        const heif_colorspace space = heif.heif_image_get_colorspace(image_.get());
        if (space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome)
            ycbcr_ = YcbcrRows::Of(heif, image_.get(), handle, width, height);
        if (!ycbcr_ &&
            !(space == heif_colorspace_RGB && heif.heif_image_get_chroma_format(image_.get()) == heif_chroma_444)) {
            image_.reset();  // colours this conversion does not know: libheif's own
            image_ = DecodePlanes(heif, handle, options, heif_colorspace_RGB, heif_chroma_444, tile);
        }
        if (ycbcr_) return;
        const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
        for (int i = 0; i < 3; ++i) {
            planes_[i] = heif.heif_image_get_plane_readonly(image_.get(), channels[i], &strides_[i]);
            depths_[i] = heif.heif_image_get_bits_per_pixel_range(image_.get(), channels[i]);
            if (!planes_[i] || depths_[i] < 8 || depths_[i] > 16 ||
                heif.heif_image_get_width(image_.get(), channels[i]) != width ||
                heif.heif_image_get_height(image_.get(), channels[i]) != height)
                throw platform::Error("cannot decode the picture: libheif gave other planes than it declared");
        }
        if (depths_[1] == depths_[0] && depths_[2] == depths_[0])
            curve_ = HdrCurve(heif, image_.get(), handle, depths_[0]);
    }

    void Row(int y, std::uint8_t* out) {
        if (ycbcr_) return ycbcr_->Row(y, out);
        const std::uint8_t* c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = planes_[i] + static_cast<std::ptrdiff_t>(y) * strides_[i];
            if (depths_[i] != 8 || !curve_.empty()) {
                std::vector<std::uint8_t>& n = narrowed_[i];
                n.resize(static_cast<std::size_t>(width_));
                if (depths_[i] != 8)
                    NarrowRow(reinterpret_cast<const std::uint16_t*>(c[i]), depths_[i], width_, n.data(),
                              curve_.empty() ? nullptr : curve_.data());
                else
                    for (int x = 0; x < width_; ++x) n[x] = curve_[c[i][x]];
                c[i] = n.data();
            }
        }
        for (int x = 0; x < width_; ++x, out += 3) out[0] = c[2][x], out[1] = c[1][x], out[2] = c[0][x];
    }

private:
    HeifImage image_;
    int width_;
    std::optional<YcbcrRows> ycbcr_;
    const std::uint8_t* planes_[3] = {};
    int strides_[3] = {};
    int depths_[3] = {};
    std::vector<std::vector<std::uint8_t>> narrowed_{3};
    std::vector<std::uint8_t> curve_;  // an HDR picture's tone map
};

// A grid of tiles (how phones write their photos) as the picture shows it: the tiles in rows and
// columns after the file's turn and mirror, and how much of the first column and row lies outside
// the picture (the grid's spare pixels, which a turn or mirror can bring to the top or left).
struct TileLayout {
    heif_image_tiling shown{};
    std::uint32_t left = 0, top = 0;
};

// Whether the picture is a grid that uses one tile more than once. libheif decodes a grid's tiles on
// several threads at once, but one coded item's decodes take turns (our libheif patch: the item's
// one decoder holds the data of the decode in progress), so such a grid gains nothing from threads
// and is decoded on one. Cells that reach one coded item through items of their own (`iden`) have
// ids of their own: they take turns inside libheif too, whoever decodes them.
bool RepeatsATile(const HeifApi& heif, const heif_image_handle* handle) {
    heif_image_tiling t{};
    t.version = 1;
    if (heif.heif_image_handle_get_image_tiling(handle, 0, &t).code != heif_error_Ok ||
        std::uint64_t{t.num_columns} * t.num_rows < 2 || std::uint64_t{t.num_columns} * t.num_rows > 4096)
        return false;
    std::vector<heif_item_id> ids;
    for (std::uint32_t y = 0; y < t.num_rows; ++y)
        for (std::uint32_t x = 0; x < t.num_columns; ++x) {
            heif_item_id id = 0;
            if (heif.heif_image_handle_get_grid_image_tile_id(handle, 0, x, y, &id).code != heif_error_Ok) return false;
            ids.push_back(id);
        }
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// The grid's layout, when the picture is a grid of at least 2x2 tiles of distinct items, not cropped.
// libheif 1.19 gives the tiles as shown, but reckons the spare pixels from the part of the last tile
// in use: they are worked out here from where the shown grid's corners lie in the stored one.
std::optional<TileLayout> GridLayout(const HeifApi& heif, const heif_image_handle* handle, int width, int height) {
    heif_image_tiling stored{};
    TileLayout l;
    stored.version = l.shown.version = 1;
    if (heif.heif_image_handle_get_image_tiling(handle, 0, &stored).code != heif_error_Ok ||
        heif.heif_image_handle_get_image_tiling(handle, 1, &l.shown).code != heif_error_Ok)
        return std::nullopt;
    const heif_image_tiling& s = stored;
    const std::uint64_t spareX = std::uint64_t{s.num_columns} * s.tile_width - s.image_width;
    const std::uint64_t spareY = std::uint64_t{s.num_rows} * s.tile_height - s.image_height;
    if (s.number_of_extra_dimensions != 0 || s.num_columns < 2 || s.num_rows < 2 || s.tile_width == 0 ||
        s.tile_height == 0 || std::uint64_t{s.num_columns} * s.num_rows > 4096 ||
        std::uint64_t{s.num_columns} * s.tile_width < s.image_width || spareX >= s.tile_width ||
        std::uint64_t{s.num_rows} * s.tile_height < s.image_height || spareY >= s.tile_height)
        return std::nullopt;
    const bool across = l.shown.image_width == s.image_height;  // a quarter turn
    if (l.shown.image_width != static_cast<std::uint32_t>(width) ||
        l.shown.image_height != static_cast<std::uint32_t>(height) ||
        (across ? l.shown.image_height != s.image_width
                : l.shown.image_width != s.image_width || l.shown.image_height != s.image_height) ||
        l.shown.num_columns != (across ? s.num_rows : s.num_columns) ||
        l.shown.num_rows != (across ? s.num_columns : s.num_rows) ||
        l.shown.tile_width != (across ? s.tile_height : s.tile_width) ||
        l.shown.tile_height != (across ? s.tile_width : s.tile_height))
        return std::nullopt;  // cropped, or not what the grid says
    std::map<heif_item_id, std::pair<std::int64_t, std::int64_t>> where;
    for (std::uint32_t y = 0; y < s.num_rows; ++y)
        for (std::uint32_t x = 0; x < s.num_columns; ++x) {
            heif_item_id id = 0;
            if (heif.heif_image_handle_get_grid_image_tile_id(handle, 0, x, y, &id).code != heif_error_Ok ||
                !where.emplace(id, std::pair<std::int64_t, std::int64_t>(x, y)).second)
                return std::nullopt;
        }
    const auto stored_at = [&](std::uint32_t x,
                               std::uint32_t y) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        heif_item_id id = 0;
        if (heif.heif_image_handle_get_grid_image_tile_id(handle, 1, x, y, &id).code != heif_error_Ok)
            return std::nullopt;
        const auto it = where.find(id);
        if (it == where.end()) return std::nullopt;
        return it->second;
    };
    // The tiles right of and below the first say which way the shown rows and columns run. (libheif
    // 1.19 checks a shown tile's place against the stored grid's columns and rows, so a turned
    // grid's last shown row or column cannot be asked for; the neighbours of the first always can.)
    const auto origin = stored_at(0, 0), right = stored_at(1, 0), down = stored_at(0, 1);
    if (!origin || !right || !down) return std::nullopt;
    // The stored side that the shown left (top) side was: its spare pixels, if it has any.
    const auto spareBefore = [&](const std::pair<std::int64_t, std::int64_t>& to) -> std::optional<std::uint32_t> {
        const std::int64_t dx = to.first - origin->first, dy = to.second - origin->second;
        if (dx != 0 && dy != 0) return std::nullopt;
        if (dx > 0 || dy > 0) return 0;
        return static_cast<std::uint32_t>(dx < 0 ? spareX : spareY);
    };
    const auto left = spareBefore(*right), top = spareBefore(*down);
    if (!left || !top) return std::nullopt;
    l.left = *left, l.top = *top;
    return l;
}

// A grid decoded tile by tile: each tile (a picture of its own, 512x512 in a phone's photo) is
// decoded alone, turned into RGB and scaled straight into its place in the bitmap, on as many
// threads as there are cores. Only the bitmap and the tiles being decoded are held, never the whole
// picture at its natural size, and a picture no longer wanted stops at the next tile. Each tile
// scales on its own to exactly what scaling the whole picture gives, as the scaler averages areas
// and every tile's edges fall on whole pixels of the bitmap; false (nothing done) when they would not.
bool DecodeTiles(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
                 const TileLayout& l, ScaledRows& rows, const DecodeRequest& request) {
    const int eighths = rows.eighths();
    const auto whole = [eighths](std::uint64_t v) { return v * static_cast<std::uint64_t>(eighths) % 8 == 0; };
    const heif_image_tiling& t = l.shown;
    if (!whole(t.image_width) || !whole(t.image_height) || !whole(t.tile_width) || !whole(t.tile_height) ||
        !whole(l.left) || !whole(l.top))
        return false;
    const Pixels& canvas = rows.pixels();
    const ColourConversion* const colours = rows.ColoursByParts();
    const auto scaled = [eighths](std::int64_t v) { return static_cast<int>(v * eighths / 8); };
    const std::uint32_t count = t.num_columns * t.num_rows;
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    std::exception_ptr error;

    const auto work = [&] {
        try {
            std::vector<std::uint8_t> bgr(static_cast<std::size_t>(t.tile_width) * 3);
            for (;;) {
                if (stop.load() || CancelRaised(request.cancel)) return;
                const std::uint32_t i = next.fetch_add(1);
                if (i >= count) return;
                const std::uint32_t tile[2] = {i % t.num_columns, i / t.num_columns};
                const std::int64_t x0 = std::int64_t{tile[0]} * t.tile_width - l.left;
                const std::int64_t y0 = std::int64_t{tile[1]} * t.tile_height - l.top;
                const int fromX = static_cast<int>(std::max<std::int64_t>(0, -x0));
                const int fromY = static_cast<int>(std::max<std::int64_t>(0, -y0));
                const int toX = static_cast<int>(std::min<std::int64_t>(t.tile_width, t.image_width - x0));
                const int toY = static_cast<int>(std::min<std::int64_t>(t.tile_height, t.image_height - y0));
                if (toX <= fromX || toY <= fromY) continue;
                BgrRows tileRows(heif, handle, options, tile, static_cast<int>(t.tile_width),
                                 static_cast<int>(t.tile_height));
                const int outX = scaled(x0 + fromX), outY = scaled(y0 + fromY);
                const int outW = scaled(x0 + toX) - outX, outH = scaled(y0 + toY) - outY;
                {
                    platform::RowResampler scaler(toX - fromX, toY - fromY, outW, outH, canvas.row(outY) + outX * 3,
                                                  canvas.stride(), request.background);
                    for (int y = fromY; y < toY; ++y) {
                        tileRows.Row(y, bgr.data());
                        scaler.PushBgr(bgr.data() + fromX * 3);
                    }
                }
                // The tile's colours while its pixels are at hand, on this thread.
                if (colours)
                    for (int y = outY; y < outY + outH; ++y)
                        colours->Convert(canvas.row(y) + outX * 3, canvas.row(y) + outX * 3, outW);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> held(failure);
            if (!error) error = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    const unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), count);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads
        }
    }
    work();
    for (auto& h : helpers) h.join();
    if (error) std::rethrow_exception(error);
    CheckCancel(request);
    return true;
}

// A first look at a large picture that keeps a thumbnail (a phone's photo keeps one 320 or 512
// pixels across, which decodes in a few milliseconds against the photo's few hundred): the
// thumbnail, held as a picture of the picture's natural size that can be had sharper. The view
// shows it enlarged at once and asks for the picture itself at the size shown, as it does for a
// zoom, and swaps it in when it is ready. Nothing when not a first look, for a request for every
// pixel, or when the thumbnail would not stand for the picture (ThumbnailForFirstLook).
std::shared_ptr<Win32Picture> FirstLook(const HeifApi& heif, const heif_image_handle* handle, int width, int height,
                                        const heif_decoding_options* options, const DecodeRequest& request) {
    if (!request.firstLook || request.whole || heif.heif_image_handle_get_number_of_thumbnails(handle) < 1)
        return nullptr;
    heif_item_id id = 0;
    heif_image_handle* raw = nullptr;
    if (heif.heif_image_handle_get_list_of_thumbnail_IDs(handle, &id, 1) != 1 ||
        heif.heif_image_handle_get_thumbnail(handle, id, &raw).code != heif_error_Ok || !raw)
        return nullptr;
    const std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> thumbnail(
        raw, heif.heif_image_handle_release);
    const int w = heif.heif_image_handle_get_width(thumbnail.get());
    const int h = heif.heif_image_handle_get_height(thumbnail.get());
    if (!platform::ThumbnailForFirstLook({w, h}, {width, height}, request.need) ||
        heif.heif_image_handle_has_alpha_channel(thumbnail.get()))
        return nullptr;
    try {
        BgrRows rows(heif, thumbnail.get(), options, nullptr, w, h);
        Pixels pixels = Pixels::Create(w, h, false);
        for (int y = 0; y < h; ++y) rows.Row(y, pixels.row(y));
        // The picture's colours: the thumbnail shows the same picture.
        const auto colours = ColoursOf(heif, handle, request.colours);
        if (colours)
            for (int y = 0; y < h; ++y) colours->Convert(pixels.row(y), pixels.row(y), w);
        auto picture = Win32Picture::Make(std::move(pixels), width, height, {1, 8});
        MarkScreenOnly(*picture, colours && colours->ScreenOnly());
        picture->SetColoursManaged(true);
        picture->SetFirstLook(true);
        Mark(L"first-look");
        return picture;
    } catch (const platform::Error& e) {
        TraceFailure(L"the HEIF thumbnail", e);  // the picture itself, then
        return nullptr;
    }
}

}  // namespace

void PrepareHeif() {
    try {
        (void)Heif();
    } catch (const platform::Error&) {
        // Missing or damaged: the decode says so.
    }
}

std::shared_ptr<Win32Picture> DecodeHeif(const PictureFile& file, const platform::PictureFacts& facts,
                                         const DecodeRequest& request) {
    const HeifApi& heif = Heif();

    const std::unique_ptr<heif_context, decltype(heif.heif_context_free)> context(heif.heif_context_alloc(),
                                                                                  heif.heif_context_free);
    if (!context) throw platform::Error("cannot decode the picture: libheif has no memory");
    // Grids that do not go tile by tile here (cropped ones) are decoded by libheif a tile a thread.
    heif.heif_context_set_max_decoding_threads(context.get(),
                                               static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // No picture of the file, tiles, thumbnails and canvases included, may hold more pixels than the
    // primary picture declares, in whole coding blocks: that is what the budget was checked for. (A
    // limit on the longest side alone would let a tile of a 30000x150 picture be 900 MP.)
    const platform::HeifPrimary declared = platform::ReadHeifPrimary(file.Reader(), file.size());
    heif_security_limits* const limits = heif.heif_context_get_security_limits(context.get());
    if (!limits) throw platform::Error("cannot decode the picture: libheif has no limits to set");
    limits->max_image_size_pixels =
        std::max<std::uint64_t>(1, platform::HeifCodedPixels(declared.width, declared.height));
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = Source::Position;
    reader.read = Source::Read;
    reader.seek = Source::Seek;
    reader.wait_for_file_size = Source::WaitForSize;
    Source source(file);
    if (const heif_error e = heif.heif_context_read_from_reader(context.get(), &reader, &source, nullptr);
        e.code != heif_error_Ok)
        Fail(e);

    heif_image_handle* rawHandle = nullptr;
    if (const heif_error e = heif.heif_context_get_primary_image_handle(context.get(), &rawHandle);
        e.code != heif_error_Ok)
        Fail(e);
    const std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> handle(
        rawHandle, heif.heif_image_handle_release);
    // The size after the file's rotation and crop: what the picture shows.
    const int width = heif.heif_image_handle_get_width(handle.get());
    const int height = heif.heif_image_handle_get_height(handle.get());
    // The budget was sized from our own reading of the boxes: libheif must see the same picture.
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) != facts.width ||
        static_cast<std::uint32_t>(height) != facts.height)
        throw platform::Error("cannot decode the picture: libheif reads another size than the file declares");
    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;

    const std::unique_ptr<heif_decoding_options, decltype(heif.heif_decoding_options_free)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    if (!options) throw platform::Error("cannot decode the picture: libheif has no memory");
    if (auto thumbnail = FirstLook(heif, handle.get(), width, height, options.get(), request)) return thumbnail;

    // The scale, and the budget checked again for the size libheif will give, before its decode.
    ScaledRows rows(width, height, facts.decoderBytes, request);
    rows.SetColours(ColoursOf(heif, handle.get(), request.colours));
    CheckCancel(request);

    const auto decode = [&](heif_colorspace space, heif_chroma chroma) {
        heif_image* raw = nullptr;
        if (const heif_error e = heif.heif_decode_image(handle.get(), &raw, space, chroma, options.get());
            e.code != heif_error_Ok)
            Fail(e);
        return std::unique_ptr<heif_image, decltype(heif.heif_image_release)>(raw, heif.heif_image_release);
    };
    // A phone's photo, a grid of tiles, goes tile by tile straight into the bitmap.
    if (!alpha) {
        if (const auto layout = GridLayout(heif, handle.get(), width, height);
            layout && DecodeTiles(heif, handle.get(), options.get(), *layout, rows, request))
            return rows.Finish();
    }
    if (RepeatsATile(heif, handle.get())) heif.heif_context_set_max_decoding_threads(context.get(), 0);

    // Any other picture whole. Asked for no particular colours, libheif hands over the codec's own
    // planes (YCbCr or grey, turned, mirrored and cropped as the file says), turned into RGB here a
    // row at a time on their way to the scaler: libheif's own conversion would first make planes of
    // RGB for the whole picture.
    // A picture that is only turned (an `irot`, no crop or mirror) is turned here instead: libheif
    // 1.19 turns subsampled planes of an odd size out of step with their chroma (a 4:2:0 picture
    // 301 pixels wide turned a quarter takes each pixel's colour from its neighbour's), so it hands
    // over the planes as stored and each shown row is read down (or up) a stored column.
    const int turns = declared.cropped || declared.mirrored ? 0 : declared.quarterTurns;
    const int planeW = turns % 2 != 0 ? height : width, planeH = turns % 2 != 0 ? width : height;
    if (turns != 0) {
        if (static_cast<std::uint32_t>(planeW) != declared.width ||
            static_cast<std::uint32_t>(planeH) != declared.height)
            throw platform::Error("cannot decode the picture: libheif reads another size than the file declares");
        options->ignore_transformations = 1;
    }
    // A picture turned and cropped or mirrored as well comes as RGB from libheif, as it turns it.
    auto image = turns == 0 && declared.quarterTurns % 2 != 0
                     ? decode(heif_colorspace_RGB, heif_chroma_444)
                     : decode(heif_colorspace_undefined, heif_chroma_undefined);
    // Planes coded larger than declared are cut to the declared size where they come as stored (with
    // no crop or mirror, which libheif would reckon from the planes' size, not the declared one).
    const bool cut = !declared.cropped && !declared.mirrored;
    std::optional<YcbcrRows> ycbcr;
    const heif_colorspace space = heif.heif_image_get_colorspace(image.get());
    if (space == heif_colorspace_YCbCr || space == heif_colorspace_monochrome)
        ycbcr = YcbcrRows::Of(heif, image.get(), handle.get(), planeW, planeH, cut);
    if (!ycbcr &&
        !(space == heif_colorspace_RGB && heif.heif_image_get_chroma_format(image.get()) == heif_chroma_444)) {
        image.reset();  // colours this conversion does not know: libheif's own
        image = decode(heif_colorspace_RGB, heif_chroma_444);
    }
    CheckCancel(request);

    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    int depths[4] = {};
    const auto plane = [&](int i) {
        planes[i] = heif.heif_image_get_plane_readonly(image.get(), channels[i], &strides[i]);
        depths[i] = heif.heif_image_get_bits_per_pixel_range(image.get(), channels[i]);
        if (!planes[i] || depths[i] < 8 || depths[i] > 16 ||
            !PlaneFits(heif.heif_image_get_width(image.get(), channels[i]), planeW, 0, cut) ||
            !PlaneFits(heif.heif_image_get_height(image.get(), channels[i]), planeH, 0, cut))
            throw platform::Error("cannot decode the picture: libheif gave other planes than it declared");
    };
    if (!ycbcr) {
        for (int i = 0; i < (alpha ? 4 : 3); ++i) plane(i);
    } else if (alpha) {
        plane(3);
    }
    // The colour samples of an HDR picture go through its tone map (alpha never does).
    const std::vector<std::uint8_t> curve = !ycbcr && depths[1] == depths[0] && depths[2] == depths[0]
                                                ? HdrCurve(heif, image.get(), handle.get(), depths[0])
                                                : std::vector<std::uint8_t>();
    // Shown row y starts at (x, y) of the planes as stored and goes on in steps of (dx, dy).
    struct Line {
        int x, y, dx, dy;
    };
    const auto line = [&](int y) -> Line {
        switch (turns) {
            case 1: return {planeW - 1 - y, 0, 0, 1};  // anticlockwise: the last column first
            case 2: return {planeW - 1, planeH - 1 - y, -1, 0};
            case 3: return {y, planeH - 1, 0, -1};
            default: return {0, y, 1, 0};
        }
    };
    // A shown row of plane i, 8 bits a sample (10-bit HEVC and AV1 are common, as 16-bit samples).
    std::vector<std::uint8_t> narrowed[4];
    const auto samples = [&](int i, int y) -> const std::uint8_t* {
        const Line at = line(y);
        const std::uint8_t* p = planes[i] + static_cast<std::ptrdiff_t>(at.y) * strides[i];
        const std::uint8_t* tone = i < 3 && !curve.empty() ? curve.data() : nullptr;
        if (turns == 0 && depths[i] == 8 && !tone) return p;
        std::vector<std::uint8_t>& out = narrowed[i];
        out.resize(static_cast<std::size_t>(width));
        if (turns == 0 && depths[i] != 8) {
            NarrowRow(reinterpret_cast<const std::uint16_t*>(p), depths[i], width, out.data(), tone);
            return out.data();
        }
        const std::uint32_t top = (1u << depths[i]) - 1;
        for (int k = 0, x = at.x, row = at.y; k < width; ++k, x += at.dx, row += at.dy) {
            const std::uint8_t* r = planes[i] + static_cast<std::ptrdiff_t>(row) * strides[i];
            if (depths[i] == 8) {
                out[k] = tone ? tone[r[x]] : r[x];
            } else {
                const std::uint32_t v = std::min<std::uint32_t>(reinterpret_cast<const std::uint16_t*>(r)[x], top);
                out[k] = tone ? tone[v] : static_cast<std::uint8_t>((v * 255 + top / 2) / top);
            }
        }
        return out.data();
    };

    std::vector<std::uint8_t> rgb(ycbcr ? static_cast<std::size_t>(width) * 3 : 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) CheckCancel(request);
        const std::uint8_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (ycbcr) {
            if (turns == 0) {
                ycbcr->Row(y, rgb.data());  // BGR
            } else {
                const Line at = line(y);
                ycbcr->Line(at.x, at.y, at.dx, at.dy, width, rgb.data());
            }
            if (!alpha) {
                rows.PushBgr(rgb.data());
                continue;
            }
        } else {
            r = samples(0, y), g = samples(1, y), b = samples(2, y);
        }
        std::uint8_t* out = row.data();
        if (alpha) {
            const std::uint8_t* a = samples(3, y);
            if (ycbcr) {
                const std::uint8_t* in = rgb.data();
                for (int x = 0; x < width; ++x, out += 4, in += 3)
                    out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = a[x];
            } else {
                for (int x = 0; x < width; ++x, out += 4) out[0] = r[x], out[1] = g[x], out[2] = b[x], out[3] = a[x];
            }
            rows.PushRgba(row.data());
        } else {
            for (int x = 0; x < width; ++x, out += 3) out[0] = b[x], out[1] = g[x], out[2] = r[x];
            rows.PushBgr(row.data());
        }
    }
    return rows.Finish();
}

}  // namespace lc::win32
