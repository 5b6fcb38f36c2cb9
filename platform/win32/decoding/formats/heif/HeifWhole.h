// A HEIF picture that is no grid of tiles, decoded whole and turned into rows here.
#pragma once

#include <libheif/heif.h>

#include <memory>

#include "platform/picture/HeifBoxes.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/decoding/formats/heif/HeifApi.h"

namespace lc::win32 {

// A picture that does not go tile by tile, decoded whole into the rows of the bitmap: the
// width x height it shows, with an alpha channel or not, as `declared` by its boxes. Asked for no
// particular colours, libheif hands over the codec's own planes (YCbCr or grey, turned, mirrored
// and cropped as the file says), turned into RGB here a row at a time on their way to the scaler:
// libheif's own conversion would first make planes of RGB for the whole picture.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeWholeHeif(const HeifApi& heif, const heif_image_handle* handle,
                                                            heif_decoding_options* options,
                                                            const platform::HeifPrimary& declared, int width,
                                                            int height, bool alpha, ScaledRows& rows,
                                                            const DecodeRequest& request);

}  // namespace lc::win32
