// A phone's HEIC shown at once from the thumbnail it keeps, while the picture itself decodes.
#pragma once

#include <libheif/heif.h>

#include <memory>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/decoding/formats/heif/HeifApi.h"

namespace lc::win32 {

// A first look at a large picture that keeps a thumbnail (a phone's photo keeps one 320 or 512
// pixels across, which decodes in a few milliseconds against the photo's few hundred): the
// thumbnail, held as a picture of the picture's natural size that can be had sharper. The view
// shows it enlarged at once and asks for the picture itself at the size shown, as it does for a
// zoom, and swaps it in when it is ready. Nothing when not a first look, for a request for every
// pixel, or when the thumbnail would not stand for the picture (ThumbnailForFirstLook).
[[nodiscard]] std::shared_ptr<Win32Picture> HeifFirstLook(const HeifApi& heif, const heif_image_handle* handle,
                                                          int width, int height, const heif_decoding_options* options,
                                                          const DecodeRequest& request);

}  // namespace lc::win32
