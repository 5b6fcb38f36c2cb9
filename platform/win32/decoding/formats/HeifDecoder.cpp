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
    heif_image* rawImage = nullptr;
    if (const heif_error e =
            heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                   alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        e.code != heif_error_Ok)
        Fail(e);
    const std::unique_ptr<heif_image, decltype(heif.heif_image_release)> image(rawImage, heif.heif_image_release);
    rows.CheckCancel();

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
