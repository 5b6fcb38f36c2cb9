#include "platform/win32/decoding/formats/HeifDecoder.h"

#include <windows.h>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>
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
    LC_HEIF_FUNCTION(heif_image_get_bits_per_pixel_range);
    LC_HEIF_FUNCTION(heif_image_handle_get_color_profile_type);
    LC_HEIF_FUNCTION(heif_image_handle_get_raw_color_profile_size);
    LC_HEIF_FUNCTION(heif_image_handle_get_raw_color_profile);
    LC_HEIF_FUNCTION(heif_image_handle_get_nclx_color_profile);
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
        LC_HEIF_GET(heif_image_handle_get_color_profile_type);
        LC_HEIF_GET(heif_image_handle_get_raw_color_profile_size);
        LC_HEIF_GET(heif_image_handle_get_raw_color_profile);
        LC_HEIF_GET(heif_image_handle_get_nclx_color_profile);
        LC_HEIF_GET(heif_nclx_color_profile_free);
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
        LC_HEIF_GET(heif_image_get_bits_per_pixel_range);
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
            const std::size_t got =
                s.file->ReadAt(static_cast<std::uint64_t>(s.at), static_cast<std::uint8_t*>(data), size);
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
        return target >= 0 && static_cast<std::uint64_t>(target) <= s.file->size()
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    }
};

[[noreturn]] void Fail(const heif_error& e) {
    throw platform::Error(std::string("cannot decode the picture: ") + (e.message ? e.message : "libheif failed"));
}

// The picture's colours: an ICC profile ('prof' or 'rICC'), else the primaries its nclx names (a
// phone's Display P3) with sRGB's curve; sRGB's own primaries, or nothing said, need nothing.
std::unique_ptr<ColourConversion> ColoursOf(const HeifApi& heif, const heif_image_handle* handle, ColourTarget target) {
    const heif_color_profile_type type = heif.heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif.heif_image_handle_get_raw_color_profile_size(handle);
        if (size == 0 || size > (4u << 20)) return nullptr;
        std::vector<std::uint8_t> icc(size);
        if (heif.heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return nullptr;
        return ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, target);
    }
    if (type != heif_color_profile_type_nclx) return nullptr;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) return nullptr;
    std::unique_ptr<heif_color_profile_nclx, decltype(heif.heif_nclx_color_profile_free)> owner(
        nclx, heif.heif_nclx_color_profile_free);
    if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx->color_primaries == heif_color_primaries_unspecified)
        return nullptr;
    ColourConversion::Signal signal;  // sRGB's curve: what phones write beside these primaries
    signal.white[0] = nclx->color_primary_white_x, signal.white[1] = nclx->color_primary_white_y;
    signal.red[0] = nclx->color_primary_red_x, signal.red[1] = nclx->color_primary_red_y;
    signal.green[0] = nclx->color_primary_green_x, signal.green[1] = nclx->color_primary_green_y;
    signal.blue[0] = nclx->color_primary_blue_x, signal.blue[1] = nclx->color_primary_blue_y;
    return ColourConversion::FromSignal(signal, target);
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
    rows.SetColours(ColoursOf(heif, handle.get(), request.colours));
    rows.CheckCancel();

    const std::unique_ptr<heif_decoding_options, decltype(heif.heif_decoding_options_free)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    if (!options) throw platform::Error("cannot decode the picture: libheif has no memory");
    options->convert_hdr_to_8bit = 1;
    // Planar RGB: libheif's conversion from the codec's planes, and the rows interleaved here, one
    // at a time, on their way to the scaler.
    heif_image* rawImage = nullptr;
    if (const heif_error e =
            heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_444, options.get());
        e.code != heif_error_Ok)
        Fail(e);
    const std::unique_ptr<heif_image, decltype(heif.heif_image_release)> image(rawImage, heif.heif_image_release);
    rows.CheckCancel();

    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Pictures of more than 8 bits (10-bit HEVC and AV1 are common) come as 16-bit samples.
    const int bits = heif.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_R);
    for (int i = 0; i < (alpha ? 4 : 3); ++i) {
        planes[i] = heif.heif_image_get_plane_readonly(image.get(), channels[i], &strides[i]);
        if (!planes[i] || bits < 8 || bits > 16 ||
            (i < 3 && heif.heif_image_get_bits_per_pixel_range(image.get(), channels[i]) != bits) ||
            heif.heif_image_get_width(image.get(), channels[i]) != width ||
            heif.heif_image_get_height(image.get(), channels[i]) != height)
            throw platform::Error("cannot decode the picture: libheif gave other planes than it declared");
    }
    std::vector<std::uint8_t> narrowed[4];
    const auto narrow = [&](int i, int y) -> const std::uint8_t* {
        const std::uint8_t* p = planes[i] + static_cast<std::ptrdiff_t>(y) * strides[i];
        const int depth = heif.heif_image_get_bits_per_pixel_range(image.get(), channels[i]);
        if (depth == 8) return p;
        std::vector<std::uint8_t>& out = narrowed[i];
        out.resize(static_cast<std::size_t>(width));
        const std::uint32_t top = (1u << depth) - 1;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = std::min<std::uint32_t>(p[2 * x] | p[2 * x + 1] << 8, top);
            out[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
        }
        return out.data();
    };

    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) rows.CheckCancel();
        const auto at = [&](int i) { return narrow(i, y); };
        const std::uint8_t *r = at(0), *g = at(1), *b = at(2);
        std::uint8_t* out = row.data();
        if (alpha) {
            const std::uint8_t* a = at(3);
            for (int x = 0; x < width; ++x, out += 4) out[0] = r[x], out[1] = g[x], out[2] = b[x], out[3] = a[x];
            rows.PushRgba(row.data());
        } else {
            for (int x = 0; x < width; ++x, out += 3) out[0] = b[x], out[1] = g[x], out[2] = r[x];
            rows.PushBgr(row.data());
        }
    }
    return rows.Finish();
}

}  // namespace lc::win32
