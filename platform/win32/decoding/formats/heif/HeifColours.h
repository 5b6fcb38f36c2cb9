// The colours a HEIF picture says it is in, as a conversion to the target's.
#pragma once

#include <libheif/heif.h>

#include <memory>

#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/formats/heif/HeifApi.h"

namespace lc::win32 {

// The picture's colours: an ICC profile ('prof' or 'rICC'), else the primaries its nclx names (a
// phone's Display P3) with sRGB's curve; sRGB's own primaries, or nothing said, need nothing.
[[nodiscard]] std::unique_ptr<ColourConversion> HeifColours(const HeifApi& heif, const heif_image_handle* handle,
                                                            ColourTarget target);

}  // namespace lc::win32
