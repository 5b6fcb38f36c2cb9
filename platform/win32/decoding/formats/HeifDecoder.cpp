#include "platform/win32/decoding/formats/HeifDecoder.h"

#include <windows.h>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

namespace {

// The functions of libheif.dll the decoder calls, each typed from its declaration in heif.h.
struct HeifApi {
#define LC_HEIF_FUNCTION(name) decltype(&::name) name = nullptr
    LC_HEIF_FUNCTION(heif_context_alloc);
    LC_HEIF_FUNCTION(heif_context_free);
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
    LC_HEIF_FUNCTION(heif_image_handle_get_luma_bits_per_pixel);
    LC_HEIF_FUNCTION(heif_image_handle_get_chroma_bits_per_pixel);
    LC_HEIF_FUNCTION(heif_image_get_colorspace);
    LC_HEIF_FUNCTION(heif_image_get_chroma_format);
    LC_HEIF_FUNCTION(heif_image_get_bits_per_pixel_range);
    LC_HEIF_FUNCTION(heif_image_get_nclx_color_profile);
    LC_HEIF_FUNCTION(heif_nclx_color_profile_free);
#undef LC_HEIF_FUNCTION

    // Loads libheif.dll from the program's own folder (libde265.dll beside it is found through
    // it); false when either is missing or lacks a function.
    bool Load() {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return false;
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        path = path.substr(0, path.find_last_of(L'\\') + 1) + L"libheif.dll";
        // A missing dependency must not put up the system's dialog.
        DWORD oldMode = 0;
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetThreadErrorMode(oldMode, nullptr);
        if (!module) return false;
        bool all = true;
        const auto get = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
            all = all && function != nullptr;
        };
#define LC_HEIF_GET(name) get(name, #name)
        LC_HEIF_GET(heif_context_alloc);
        LC_HEIF_GET(heif_context_free);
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
        LC_HEIF_GET(heif_image_handle_get_luma_bits_per_pixel);
        LC_HEIF_GET(heif_image_handle_get_chroma_bits_per_pixel);
        LC_HEIF_GET(heif_image_get_colorspace);
        LC_HEIF_GET(heif_image_get_chroma_format);
        LC_HEIF_GET(heif_image_get_bits_per_pixel_range);
        LC_HEIF_GET(heif_image_get_nclx_color_profile);
        LC_HEIF_GET(heif_nclx_color_profile_free);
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
struct Source {
    const PictureFile* file;
    std::int64_t at = 0;

    static std::int64_t Position(void* self) { return static_cast<Source*>(self)->at; }
    static int Read(void* data, std::size_t size, void* self) {
        Source& s = *static_cast<Source*>(self);
        try {
            const std::size_t got = s.file->ReadAt(static_cast<std::uint64_t>(s.at), static_cast<std::uint8_t*>(data), size);
            if (got != size) return 1;
        } catch (const platform::Error&) {
            return 1;
        }
        s.at += static_cast<std::int64_t>(size);
        return 0;
    }
    static int Seek(std::int64_t position, void* self) {
        Source& s = *static_cast<Source*>(self);
        if (position < 0 || static_cast<std::uint64_t>(position) > s.file->size()) return 1;
        s.at = position;
        return 0;
    }
    static heif_reader_grow_status WaitForSize(std::int64_t target, void* self) {
        const Source& s = *static_cast<const Source*>(self);
        return target >= 0 && static_cast<std::uint64_t>(target) <= s.file->size() ? heif_reader_grow_status_size_reached
                                                                                    : heif_reader_grow_status_size_beyond_eof;
    }
};

// Turns rows of the decoder's own 8-bit planes (luma and, unless grey, two chroma planes at full,
// half-wide or half-wide-and-high resolution) into BGR, each pixel taking the chroma sample that
// covers it, with the matrix and range the file's colour description names. libheif would first
// make an RGB copy of the whole picture; this makes one row at a time.
class YCbCrRows {
public:
    // Nothing when the planes are of a kind this does not know (libheif converts those).
    static std::optional<YCbCrRows> For(const HeifApi& heif, const heif_image* image) {
        const heif_colorspace space = heif.heif_image_get_colorspace(image);
        const heif_chroma chroma = heif.heif_image_get_chroma_format(image);
        YCbCrRows c;
        if (space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
            c.grey_ = true;
        } else if (space == heif_colorspace_YCbCr &&
                   (chroma == heif_chroma_420 || chroma == heif_chroma_422 || chroma == heif_chroma_444)) {
            c.shiftX_ = chroma == heif_chroma_444 ? 0 : 1;
            c.shiftY_ = chroma == heif_chroma_420 ? 1 : 0;
        } else {
            return std::nullopt;
        }
        const heif_channel planes[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int i = 0; i < (c.grey_ ? 1 : 3); ++i) {
            if (heif.heif_image_get_bits_per_pixel_range(image, planes[i]) != 8) return std::nullopt;
            c.plane_[i] = heif.heif_image_get_plane_readonly(image, planes[i], &c.stride_[i]);
            if (!c.plane_[i]) return std::nullopt;
        }
        // Kr and Kb of the matrix; without a colour description, BT.601 over the full range.
        float kr = 0.299f, kb = 0.114f;
        heif_color_profile_nclx* nclx = nullptr;
        if (heif.heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx) {
            const int matrix = nclx->matrix_coefficients;
            c.full_ = nclx->full_range_flag != 0;
            heif.heif_nclx_color_profile_free(nclx);
            switch (matrix) {
                case 1: kr = 0.2126f, kb = 0.0722f; break;
                case 2: case 5: case 6: break;  // unspecified: BT.601 as well
                case 4: kr = 0.30f, kb = 0.11f; break;
                case 7: kr = 0.212f, kb = 0.087f; break;
                case 9: case 10: kr = 0.2627f, kb = 0.0593f; break;
                default: return std::nullopt;  // identity (lossless RGB), YCgCo, derived from primaries
            }
        }
        c.rCr_ = 2 * (1 - kr);
        c.bCb_ = 2 * (1 - kb);
        c.gCb_ = -2 * kb * (1 - kb) / (1 - kr - kb);
        c.gCr_ = -2 * kr * (1 - kr) / (1 - kr - kb);
        return c;
    }

    void Row(int y, int width, std::uint8_t* bgr) const {
        const std::uint8_t* luma = plane_[0] + static_cast<std::ptrdiff_t>(y) * stride_[0];
        if (grey_) {
            for (int x = 0; x < width; ++x, bgr += 3) bgr[0] = bgr[1] = bgr[2] = Level(luma[x]);
            return;
        }
        const std::uint8_t* cb = plane_[1] + static_cast<std::ptrdiff_t>(y >> shiftY_) * stride_[1];
        const std::uint8_t* cr = plane_[2] + static_cast<std::ptrdiff_t>(y >> shiftY_) * stride_[2];
        for (int x = 0; x < width; ++x, bgr += 3) {
            float l = luma[x], b = cb[x >> shiftX_] - 128.0f, r = cr[x >> shiftX_] - 128.0f;
            if (!full_) l = (l - 16) * 1.1689f, b *= 1.1429f, r *= 1.1429f;
            bgr[0] = Clip(l + bCb_ * b);
            bgr[1] = Clip(l + gCb_ * b + gCr_ * r);
            bgr[2] = Clip(l + rCr_ * r);
        }
    }

private:
    static std::uint8_t Clip(float v) {
        return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
    std::uint8_t Level(std::uint8_t v) const { return full_ ? v : Clip((v - 16) * 1.1689f); }

    const std::uint8_t* plane_[3] = {};
    int stride_[3] = {};
    int shiftX_ = 0, shiftY_ = 0;
    bool grey_ = false, full_ = true;
    float rCr_ = 0, gCb_ = 0, gCr_ = 0, bCb_ = 0;
};

[[noreturn]] void Fail(const heif_error& e) {
    throw platform::Error(std::string("cannot decode the picture: ") + (e.message ? e.message : "libheif failed"));
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeHeif(const PictureFile& file, const platform::PictureFacts& facts,
                                         const DecodeRequest& request) {
    const HeifApi& heif = Heif();

    const std::unique_ptr<heif_context, decltype(heif.heif_context_free)> context(heif.heif_context_alloc(),
                                                                                  heif.heif_context_free);
    if (!context) throw platform::Error("cannot decode the picture: libheif has no memory");
    // Grids of tiles (a phone's photos) are decoded a tile a thread.
    heif.heif_context_set_max_decoding_threads(context.get(),
                                               static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = Source::Position;
    reader.read = Source::Read;
    reader.seek = Source::Seek;
    reader.wait_for_file_size = Source::WaitForSize;
    Source source{&file};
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
    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;

    // The scale, and the budget checked again for the size libheif will give, before its decode.
    ScaledRows rows(width, height, facts.decoderBytes, request);
    rows.CheckCancel();

    const std::unique_ptr<heif_decoding_options, decltype(heif.heif_decoding_options_free)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    if (!options) throw platform::Error("cannot decode the picture: libheif has no memory");
    options->convert_hdr_to_8bit = 1;
    using Image = std::unique_ptr<heif_image, decltype(heif.heif_image_release)>;
    const auto decode = [&](heif_colorspace space, heif_chroma chroma) {
        heif_image* raw = nullptr;
        if (const heif_error e = heif.heif_decode_image(handle.get(), &raw, space, chroma, options.get());
            e.code != heif_error_Ok)
            Fail(e);
        rows.CheckCancel();
        return Image(raw, heif.heif_image_release);
    };

    // An 8-bit picture without alpha (a camera's, an encoder's by default) is taken in the codec's
    // own planes and turned into RGB a row at a time.
    if (!alpha && heif.heif_image_handle_get_luma_bits_per_pixel(handle.get()) == 8 &&
        heif.heif_image_handle_get_chroma_bits_per_pixel(handle.get()) == 8) {
        const Image planes = decode(heif_colorspace_undefined, heif_chroma_undefined);
        if (const auto ycbcr = YCbCrRows::For(heif, planes.get())) {
            if (heif.heif_image_get_width(planes.get(), heif_channel_Y) != width ||
                heif.heif_image_get_height(planes.get(), heif_channel_Y) != height)
                throw platform::Error("cannot decode the picture: libheif gave another size than it declared");
            std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3);
            for (int y = 0; y < height; ++y) {
                if (y % 64 == 0) rows.CheckCancel();
                ycbcr->Row(y, width, bgr.data());
                rows.PushBgr(bgr.data());
            }
            return rows.Finish();
        }
    }

    // Everything else through libheif's own conversion to interleaved RGB(A), held whole.
    const Image image = decode(heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    int stride = 0;
    const std::uint8_t* plane = heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || heif.heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif.heif_image_get_height(image.get(), heif_channel_interleaved) != height)
        throw platform::Error("cannot decode the picture: libheif gave another size than it declared");

    std::vector<std::uint8_t> bgr(alpha ? 0 : static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) rows.CheckCancel();
        const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
        if (alpha) {
            rows.PushRgba(row);
            continue;
        }
        for (std::size_t x = 0; x < bgr.size(); x += 3) {
            bgr[x] = row[x + 2];
            bgr[x + 1] = row[x + 1];
            bgr[x + 2] = row[x];
        }
        rows.PushBgr(bgr.data());
    }
    return rows.Finish();
}

}  // namespace lc::win32
