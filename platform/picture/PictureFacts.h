// What a picture file says about itself before anything decodes it: its kind, the size it
// declares and what the decoder will hold while showing it. The system's decoders allocate the
// whole image as soon as a file is opened, so a few bytes claiming an enormous picture must be
// caught here, from the headers alone. Portable: tested natively over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/PictureKind.h"
#include "platform/platform.h"

namespace lc::platform {

// Reads a file at any offset; returns how many bytes it got (fewer only at the end of the file).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t count)>;

// A camera's RAW file, by the maker's format. Only the RAW library knows the size such a file
// develops to: its facts say the family and leave the size to the decoder.
// Pentax's PEF, Samsung's SRW, Epson's ERF, Hasselblad's 3FR, Kodak's DCR and KDC, Leaf's MOS and
// Mamiya's MEF are TIFFs told by their maker's name, as Nikon's and Sony's are.
enum class RawFamily { None, Cr2, Nef, Arw, Dng, Orf, Rw2, Cr3, Raf, Pef, Srw, Erf, Fff, Kdc, Mos, Mef };

struct PictureFacts {
    PictureKind kind = PictureKind::Unknown;
    std::uint32_t width = 0, height = 0;  // pixels the decoder will produce for the frame shown
    std::uint32_t frame = 0;              // which frame to decode (icons: the largest image; else 0)
    std::uint64_t decoderBytes = 0;       // what the decoder holds besides our own bitmap
    RawFamily raw = RawFamily::None;      // for PictureKind::Raw
};

// What decoding a PNG holds for each column of the picture, besides the bitmap: the decoder's and
// the scaler's rows of up to 16-bit RGBA.
inline constexpr std::uint64_t kPngBytesPerColumn = 40;

// Identifies the picture from its bytes and reads the size it declares. `dpi` converts a
// metafile's physical size to pixels. Unknown kinds come back as Unknown (no failure); a known
// kind whose header is cut short or self-contradictory fails with Error. Sizes too large to
// count come back as the largest std::uint64_t rather than wrapping round.
[[nodiscard]] PictureFacts ReadPictureFacts(const ReadAt& read, std::uint64_t fileSize, int dpi);

}  // namespace lc::platform
