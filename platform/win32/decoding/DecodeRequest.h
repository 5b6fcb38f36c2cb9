// The words every decoder shares with whoever asks it for a picture: what is asked (the pixels a
// view needs, every pixel, which colours, which frame, what transparency is laid on), the colour
// around a picture on screen, and the failure of a decode no longer wanted. Decoders include this
// and nothing above them; Decoder.cpp, which chooses among them, includes them all.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/picture/PictureRules.h"
#include "platform/platform.h"
#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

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

// A decode given up because its picture was no longer wanted.
using platform::Cancelled;

}  // namespace lc::win32
