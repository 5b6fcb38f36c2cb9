// libheif.dll, loaded on the first HEIF picture so that start-up never pays for it: the functions
// the decoder calls, and libheif's failures told as this program's.
#pragma once

#include <windows.h>

#include <libheif/heif.h>

namespace lc::win32 {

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
    bool Load();

    HMODULE module = nullptr;  // kept for the life of the process
};

// The library, loaded by the first HEIF picture. A failed load is tried again by the next one.
// Fails when it cannot be loaded.
[[nodiscard]] const HeifApi& Heif();

// Fails with libheif's error: "too large to open" for a picture of the file larger than the
// primary declares (the budget was checked for that one), else as an unreadable picture.
[[noreturn]] void FailHeif(const heif_error& e);

}  // namespace lc::win32
