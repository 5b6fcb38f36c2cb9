/*
 * Loads libheif on first use and keeps it. Load finds the library beside the program and fills
 * each function pointer by its export name. Heif hands out one shared HeifApi under a lock, and
 * keeps it only when every function was found. FailHeif turns a libheif error into this program's
 * failure.
 */
#include "platform/win32/decoding/formats/heif/HeifApi.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/picture/PictureRules.h"
#include "platform/win32/services/Modules.h"

namespace lc::win32 {

bool HeifApi::Load() {
    module = LoadBesideProgram({L"libheif.dll", L"heif.dll"});
    if (!module) return false;
    bool all = true;
    // GetExport runs before && all, so a missing function does not skip the lookups after it, and
    // every field is still tried.
    const auto get = [&](auto& function, const char* name) { all = GetExport(module, function, name) && all; };
// Each field and its export share one name, which is stringized here.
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
    // A library that lacks any function is let go, so module is null whenever Load returns false.
    if (!all) {
        FreeLibrary(module);
        module = nullptr;
    }
    return all;
}

const HeifApi& Heif() {
    static std::mutex lock;
    static std::unique_ptr<HeifApi> api;
    // The lock makes concurrent first decodes load the library once, and each sees a finished
    // HeifApi.
    const std::lock_guard<std::mutex> held(lock);
    if (!api) {
        auto loaded = std::make_unique<HeifApi>();
        if (!loaded->Load()) throw platform::Error("the HEIF decoder (libheif.dll, libde265.dll) cannot be loaded");
        // api is set only after a full load, so a failure leaves it null for the next picture to
        // retry. Once set, it is never reset, so the returned reference stays valid.
        api = std::move(loaded);
    }
    return *api;
}

void FailHeif(const heif_error& e) {
    // A picture of the file larger than the primary declares: the budget was checked for that one.
    if (e.subcode == heif_suberror_Security_limit_exceeded && e.code == heif_error_Memory_allocation_error)
        throw platform::TooLargeToOpen();
    // An error without a message reads as "libheif failed".
    throw platform::Error(std::string("cannot decode the picture: ") + (e.message ? e.message : "libheif failed"));
}

}  // namespace lc::win32
