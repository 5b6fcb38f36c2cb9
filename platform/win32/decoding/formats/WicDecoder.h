// BMP, ICO, PNG and TIFF through the system's WIC decoders, which read the whole image when
// it is opened: the caller has checked the size the file declares before it gets here.
#pragma once

#include <memory>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Decodes the frame `facts` names (for an icon, its largest image), laid on white where it is
// transparent. The decoder reads the file that was opened and checked, never the path again: a
// file put in its place meanwhile is not what the checks were made on.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeWic(const PictureFile& file, const platform::PictureFacts& facts,
                                                      const DecodeRequest& request);

}  // namespace lc::win32
