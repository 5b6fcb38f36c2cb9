// Turning a file into a picture: the format is told from the file's bytes, the size it declares
// is checked against the memory budget before anything is allocated, and the file goes to its
// decoder: libjpeg-turbo for JPEG, libspng for PNG, libwebp for WebP, giflib for GIF, WIC for BMP,
// ICO and TIFF, a worker process for metafiles and camera RAWs.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class PictureFile;

// Decodes the file at `path`; the picture records the file's key. Fails like an
// unreadable file for anything that is not a picture this program reads, or would not fit the
// memory budget.
[[nodiscard]] std::shared_ptr<Win32Picture> Decode(const std::wstring& path, const DecodeRequest& request);
// The same for a file already open: every byte the checks and the decoder read comes from it.
[[nodiscard]] std::shared_ptr<Win32Picture> Decode(const PictureFile& file, const DecodeRequest& request);

// Makes ready on a thread of its own what the decode of the picture at `path` will need (libheif
// loaded, the RAW worker started), told by the file's first bytes: for the file named on the
// command line, beside the window's making. A kind that needs nothing ready gets nothing.
void PrepareDecoderFor(const std::wstring& path);

// The file is a camera RAW, developed in a worker, which may take long. False for any other file,
// or one that cannot be read.
[[nodiscard]] bool DevelopsInWorker(const PictureFile& file);
[[nodiscard]] bool DevelopsInWorker(const std::wstring& path);

}  // namespace lc::win32
