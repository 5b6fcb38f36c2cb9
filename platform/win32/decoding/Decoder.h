// Turning a file into a picture: the format is told from the file's bytes, the size it declares
// is checked against the memory budget before anything is allocated, and the file goes to its
// decoder: libjpeg-turbo for JPEG, libspng for PNG, libwebp for WebP, giflib for GIF, WIC for BMP,
// ICO and TIFF, a worker process for metafiles and camera RAWs.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/picture/PictureRules.h"
#include "platform/platform.h"
#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class PictureFile;

struct DecodeRequest {
    // The pixels a view may need: a picture that can be decoded at a smaller scale is decoded at
    // the smallest that still covers this.
    platform::PixelSize need = platform::kNaturalSize;
    // Every pixel of the picture or a failure, never fewer (the clipboard, the wallpaper).
    bool whole = false;
    // The colours the pixels are for: the screen's, or sRGB for a bitmap that leaves the program.
    ColourTarget colours = ColourTarget::Screen;
    // The frame of an animation: every frame up to it composed as the file says. Formats without
    // frames ignore it.
    std::uint32_t frame = 0;
    // What transparent pixels are laid on (0xRRGGBB): white for a bitmap that leaves the program,
    // ViewBackground() for the screen.
    std::uint32_t background = 0xFFFFFF;
    // Raised by another thread when the picture is no longer wanted; checked between rows.
    const std::atomic<bool>* cancel = nullptr;
    // When set, the file must still be the one that was opened before: a decode again at
    // another scale never shows a file that has changed since.
    std::optional<FileKey> expect;
    // A first look will do: a large picture that keeps a thumbnail of itself (a phone's HEIC) may
    // give the thumbnail at once, held as a picture that can be had sharper; the view then asks
    // for the picture at the size it shows, as for a zoom. Only an open's first decode asks this.
    bool firstLook = false;
    // When set, told what the decode will hold once its header has been read: its bitmap at the
    // size it decodes at and what its decoder keeps besides. Read by another thread.
    std::atomic<std::uint64_t>* holding = nullptr;
};

// The colour the picture view shows around and behind a picture, as 0xRRGGBB.
[[nodiscard]] std::uint32_t ViewBackground();

// Puts a picture meant for the screen into the screen's colours when its decoder took them as
// sRGB and the screen's profile is not sRGB; otherwise leaves it alone.
void InScreenColours(Win32Picture& picture);

// A decode given up because its picture was no longer wanted.
using platform::Cancelled;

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
