// What PictureFacts may say about a file, checked against the file's own bytes: the kind its
// leading bytes name, sizes no larger than its header's fields can hold, the icon image that was
// chosen really declaring the size reported, a metafile's pixels following from its header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>

#include "Require.h"
#include "platform/picture/HeifBoxes.h"
#include "platform/picture/PictureFacts.h"

namespace lc::fuzz {

using platform::PictureFacts;
using platform::PictureKind;
using Bytes = std::span<const std::uint8_t>;

// The ceiling that SatMul saturates to, and the largest value a signed 32-bit header field can
// hold, used as the bound for sizes read from such fields.
inline constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// Little-endian 16-bit read; the caller must make sure bytes at and at+1 exist, since nothing here
// checks the span's size.
[[nodiscard]] inline std::uint32_t Le16(Bytes b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
// Built from two 16-bit halves, so bytes 01 02 03 04 give 0x04030201; at through at+3 must lie in
// the span.
[[nodiscard]] inline std::uint32_t Le32(Bytes b, std::size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}
// Each byte is widened to uint32 before shifting, so a first byte of 0x80 or more lands in bit 31
// of an unsigned value rather than an int's sign bit.
[[nodiscard]] inline std::uint32_t Be32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Reinterprets the field as signed, then widens it to 64 bits, so differences and llabs of two
// fields cannot overflow; FF FF FF FF gives -1.
[[nodiscard]] inline std::int64_t LeI32(Bytes b, std::size_t at) {
    return static_cast<std::int32_t>(Le32(b, at));
}
// Same for 16-bit fields: FE FF gives -2.
[[nodiscard]] inline std::int64_t LeI16(Bytes b, std::size_t at) {
    return static_cast<std::int16_t>(Le16(b, at));
}

// A span shorter than the magic never matches, so callers need no size check of their own.
[[nodiscard]] inline bool Starts(Bytes b, std::initializer_list<std::uint8_t> magic) {
    if (b.size() < magic.size()) return false;
    std::size_t i = 0;
    for (const std::uint8_t m : magic) {
        if (b[i++] != m) return false;
    }
    return true;
}

// Whether the file starts with a `ftyp` box naming a HEIF brand among the bytes the reader looks
// at first (44).
[[nodiscard]] inline bool HeifBrand(Bytes b) {
    // Needs 16 bytes, the `ftyp` type at 4, and a box size of at least 16 before any brand is
    // looked at.
    if (b.size() < 16 || !(b[4] == 'f' && b[5] == 't' && b[6] == 'y' && b[7] == 'p') || Be32(b, 0) < 16) return false;
    // Brands are looked for only inside the box, the file and the first 44 bytes; a box of size 20
    // in a 100-byte file gives end 20, so the major brand at 8 and one compatible brand at 16 are
    // checked.
    const std::size_t end = std::min<std::size_t>({Be32(b, 0), b.size(), 44});
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        // Offset 8 is the major brand and 16 on are compatible brands; the 4 bytes at 12 are
        // skipped.
        if (at == 12) continue;  // the minor version
        for (const char* brand :
             {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis", "mif2"})
            if (std::equal(brand, brand + 4, b.begin() + static_cast<std::ptrdiff_t>(at))) return true;
    }
    return false;
}

// The kind a file's first bytes name, tried in the reader's order: JPEG's FF D8 FF could never
// start a BMP, but an EMF's record type 1 could start anything that is not one of the others.
[[nodiscard]] inline PictureKind KindByMagic(Bytes b) {
    // A JPEG is named first; CheckFacts expects no facts at all for it.
    if (Starts(b, {0xFF, 0xD8, 0xFF})) return PictureKind::Jpeg;
    if (Starts(b, {'B', 'M'})) return PictureKind::Bmp;
    if (Starts(b, {'G', 'I', 'F', '8', '7', 'a'}) || Starts(b, {'G', 'I', 'F', '8', '9', 'a'})) return PictureKind::Gif;
    // A reserved zero word, then type 1 or 2 in the icon header.
    if (Starts(b, {0, 0, 1, 0}) || Starts(b, {0, 0, 2, 0})) return PictureKind::Ico;
    if (Starts(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return PictureKind::Png;
    // These prefixes are taken as a camera's RAW outright; a RAW that looks like a plain TIFF
    // comes out as Tiff, which CheckFacts lets the reader report as Raw.
    if (Starts(b, {'I', 'I', 'R', 'O'}) || Starts(b, {'I', 'I', 'R', 'S'}) || Starts(b, {'M', 'M', 'O', 'R'}) ||
        Starts(b, {'I', 'I', 'U', 0}) ||
        Starts(b, {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W'}))
        return PictureKind::Raw;
    if (Starts(b, {'I', 'I', '*', 0}) || Starts(b, {'M', 'M', 0, '*'})) return PictureKind::Tiff;
    // Record type 1 at offset 0 plus the signature word at 40; it needs 44 bytes, since both
    // fields are read.
    if (b.size() >= 44 && Le32(b, 0) == 1 && Le32(b, 40) == 0x464D4520) return PictureKind::Emf;
    if (Starts(b, {0xD7, 0xCD, 0xC6, 0x9A})) return PictureKind::PlaceableWmf;
    if (Starts(b, {'R', 'I', 'F', 'F'}) && b.size() >= 12 && Starts(b.subspan(8), {'W', 'E', 'B', 'P'}))
        return PictureKind::Webp;
    // An `ftyp` box with major brand `crx ` is a RAW; it is tested before HeifBrand.
    if (b.size() >= 12 && Be32(b, 0) >= 16 && Starts(b.subspan(4), {'f', 't', 'y', 'p', 'c', 'r', 'x', ' '}))
        return PictureKind::Raw;
    if (HeifBrand(b)) return PictureKind::Heif;
    // Either the bare codestream mark or the container's signature box.
    if (Starts(b, {0xFF, 0x0A}) || Starts(b, {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return PictureKind::JpegXl;
    return PictureKind::Unknown;
}

// Gives kMax64 where a * b would wrap, so an absurd size cannot compare equal to a small wrapped
// product; a == 0 skips the division.
[[nodiscard]] inline std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kMax64 / a ? kMax64 : a * b;
}

// A metafile length in pixels, rounded to the nearest, in whole numbers: round(length * dpi / perInch)
// = floor((2 * length * dpi + perInch) / (2 * perInch)). Nothing when it is not a positive
// 32-bit count. `length` < 2^33 and dpi < 2^16 keep it all inside 64 bits.
[[nodiscard]] inline std::optional<std::uint32_t> MetafilePixels(std::int64_t length, std::uint32_t dpi,
                                                                 std::uint32_t perInch) {
    // A zero or negative length, such as an EMF frame whose right edge is left of its left edge,
    // gives no size.
    if (length <= 0) return std::nullopt;
    // 1000 hundredths of a millimetre at 96 dpi: (2*1000*96 + 2540) / 5080 = 194540 / 5080 = 38,
    // the nearest whole pixel to 37.8.
    const std::uint64_t twice = 2 * static_cast<std::uint64_t>(length) * dpi + perInch;
    const std::uint64_t pixels = twice / (2ull * perInch);
    // Less than half a pixel rounds to 0 and is refused, as is anything past a signed 32-bit
    // count.
    if (pixels < 1 || pixels > kMaxInt32) return std::nullopt;
    return static_cast<std::uint32_t>(pixels);
}

// The placeable WMF's size from its header alone (the file must hold records past both headers).
[[nodiscard]] inline std::optional<PictureFacts> PlaceableWmfFacts(Bytes file, std::uint32_t dpi) {
    // More than 40 bytes: the 22-byte placeable header and the 18-byte metafile header, with at
    // least one byte after them; a dpi of 0 gives no size.
    if (file.size() <= 22 + 18 || dpi == 0) return std::nullopt;
    const std::uint32_t perInch = Le16(file, 14);
    // Units per inch at offset 14; 0 would divide by zero in MetafilePixels.
    if (perInch == 0) return std::nullopt;
    // The box is left 6, top 8, right 10, bottom 12, as signed 16-bit values; llabs accepts a
    // reversed box, and left -100, right 1900 at 1000 units per inch and 96 dpi gives 192.
    const auto w = MetafilePixels(std::llabs(LeI16(file, 10) - LeI16(file, 6)), dpi, perInch);
    const auto h = MetafilePixels(std::llabs(LeI16(file, 12) - LeI16(file, 8)), dpi, perInch);
    if (!w || !h) return std::nullopt;
    // Frame 0, and the whole file as what the player holds.
    return PictureFacts{PictureKind::PlaceableWmf, *w, *h, 0, file.size()};
}

// Checks facts read successfully from `file` (all of it there, `declared` as the size given).
inline void CheckFacts(Bytes file, std::uint64_t declared, std::uint32_t dpi, const PictureFacts& f) {
    // A TIFF-shaped file is the only case where the reported kind may differ from the magic's.
    const PictureKind kind = KindByMagic(file);
    // A TIFF's first directory may make it a camera's RAW.
    Require(f.kind == kind || (kind == PictureKind::Tiff && f.kind == PictureKind::Raw),
            "the kind is the one the leading bytes name");
    // A RAW's checks end here: its size stays 0.
    if (f.kind == PictureKind::Raw) {
        Require(f.raw != platform::RawFamily::None && f.width == 0 && f.height == 0 && f.decoderBytes == 0,
                "a RAW names its family and leaves its size to the RAW library");
        return;
    }
    Require(f.raw == platform::RawFamily::None, "only a RAW names a RAW family");
    // Unknown files and JPEGs must come back with every field 0.
    if (kind == PictureKind::Unknown || kind == PictureKind::Jpeg) {
        Require(f.width == 0 && f.height == 0 && f.frame == 0 && f.decoderBytes == 0,
                "an unknown file or a JPEG carries no facts");
        return;
    }
    Require(f.width >= 1 && f.height >= 1, "a known picture is never empty");
    Require(kind == PictureKind::Ico || f.frame == 0, "only an icon shows another frame than the first");
    // When the file shrank, declared exceeds the bytes held, and the size-equals-file checks below
    // are loosened to at-most.
    const bool exact = declared == file.size();
    switch (kind) {
        case PictureKind::Bmp:
            Require(file.size() >= 18, "the bitmap header size was read");
            // A header size of 12 means 16-bit width and height at 18 and 20; any other size means
            // 32-bit fields at 18 and 22.
            if (Le32(file, 14) == 12) {
                Require(f.width == Le16(file, 18) && f.height == Le16(file, 20), "a core bitmap's 16-bit sizes");
            } else {
                // The height may reach 0x80000000 because llabs of the most negative 32-bit value
                // is 2^31.
                Require(f.width <= kMaxInt32 && f.height <= 0x80000000u, "a bitmap's sizes fit its signed fields");
                Require(f.width == Le32(file, 18) && f.height == std::llabs(LeI32(file, 22)), "a bitmap's sizes");
            }
            // Width and height at 100 by 50 must give exactly 20000; the products saturate rather
            // than wrap.
            Require(f.decoderBytes == SatMul(SatMul(f.width, f.height), 4), "a bitmap holds 4 bytes a pixel");
            break;
        case PictureKind::Gif: {
            // The logical screen, or where it declares nothing the first frame's far edge.
            Require(f.width <= 2 * 0xFFFF && f.height <= 2 * 0xFFFF, "a GIF's sizes fit its 16-bit fields");
            // The product is taken in 64 bits, so two large sides cannot wrap.
            const std::uint64_t shown = std::uint64_t{f.width} * f.height;
            // The screen at 4 bytes a pixel, maybe a copy of it, and one row of a frame.
            Require(f.decoderBytes >= 4 * shown && f.decoderBytes <= 8 * shown + 0xFFFF,
                    "a GIF holds its screen, at most a copy of it besides, and a row");
            break;
        }
        case PictureKind::Ico: {
            // The image count is at offset 4 of the header.
            const std::uint32_t count = Le16(file, 4);
            Require(f.frame < count, "the icon image shown is one of the file's");
            Require(f.width <= kMaxInt32 && f.height <= kMaxInt32, "an icon image's sizes fit its signed fields");
            // Eight bytes a pixel, saturating at kMax64.
            Require(f.decoderBytes == SatMul(std::uint64_t{f.width} * f.height, 8), "an icon holds 8 bytes a pixel");
            // The image shown really declares the size reported.
            const std::size_t entry = 6 + 16 * std::size_t{f.frame};
            Require(entry + 16 <= file.size(), "the icon's directory entry was read");
            const std::size_t at = Le32(file, entry + 12);
            // std::min keeps subspan in range; an offset past the end gives an empty span, falls
            // to the bitmap branch and fails its read check there.
            if (Starts(file.subspan(std::min(at, file.size())), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
                Require(at + 24 <= file.size(), "the icon's PNG header was read");
                Require(f.width == Be32(file, at + 16) && f.height == Be32(file, at + 20),
                        "the icon's PNG image declares the size shown");
            } else {
                Require(at + 40 <= file.size(), "the icon's bitmap header was read");
                // An icon bitmap's height covers the picture and its mask, so 64 in the header
                // means 32 shown.
                Require(f.width == Le32(file, at + 4) && f.height == std::llabs(LeI32(file, at + 8)) / 2,
                        "the icon's bitmap declares the size shown");
            }
            break;
        }
        case PictureKind::Png:
            // Width and height are the big-endian fields at 16 and 20.
            Require(file.size() >= 24, "the PNG header was read");
            Require(f.width == Be32(file, 16) && f.height == Be32(file, 20) && f.width <= kMaxInt32 &&
                        f.height <= kMaxInt32,
                    "a PNG's sizes are its header's, within 31 bits");
            // Interlace method at byte 28; 0 is none.
            Require(file.size() >= 29, "the PNG's interlace method was read");
            // An interlaced 10 by 5 picture adds 10 * 3 * 4 = 120 bytes, with (5 + 1) / 2 = 3
            // rows, to its one row.
            Require(f.decoderBytes == (file[28] == 0 ? f.width * platform::kPngBytesPerColumn
                                                     : f.width * platform::kPngBytesPerColumn +
                                                           SatMul(SatMul(f.width, (f.height + 1ull) / 2), 4)),
                    "a PNG holds its rows, and an interlaced one half its picture");
            break;
        case PictureKind::Tiff:
            // Eight bytes a pixel, saturating.
            Require(f.decoderBytes == SatMul(SatMul(f.width, f.height), 8), "a TIFF holds 8 bytes a pixel");
            break;
        case PictureKind::Emf: {
            constexpr std::uint32_t kHundredthsOfMmPerInch = 2540;
            // The frame's left, top, right and bottom are at 24, 28, 32 and 36, with no llabs, so
            // a reversed frame can give no size; 0 to 2540 at 96 dpi gives 96.
            const auto w = MetafilePixels(LeI32(file, 32) - LeI32(file, 24), dpi, kHundredthsOfMmPerInch);
            const auto h = MetafilePixels(LeI32(file, 36) - LeI32(file, 28), dpi, kHundredthsOfMmPerInch);
            Require(w && h && f.width == *w && f.height == *h, "an EMF's pixels follow from its frame");
            // The header record's size at offset 4 must be at least 88 and lie within the declared
            // file.
            Require(Le32(file, 4) >= 88 && Le32(file, 4) <= declared, "an EMF's header record is whole");
            Require(f.decoderBytes <= declared && (!exact || f.decoderBytes == declared),
                    "an EMF's player holds the file");
            break;
        }
        case PictureKind::PlaceableWmf: {
            // The same computation from the header, repeated for the facts given.
            const auto want = PlaceableWmfFacts(file, dpi);
            Require(want && f.width == want->width && f.height == want->height,
                    "a placeable WMF's pixels follow from its box and units per inch");
            // More than 40 bytes: both headers, plus records.
            Require(f.decoderBytes > 40 && f.decoderBytes <= declared && (!exact || f.decoderBytes == declared),
                    "a placeable WMF's player holds the file");
            break;
        }
        case PictureKind::Webp: {
            // 25 bytes cover the RIFF header and the first chunk's tag at 12.
            Require(file.size() >= 25, "the WebP header was read");
            const std::uint64_t pixels = std::uint64_t{f.width} * f.height;
            if (Starts(file.subspan(12), {'V', 'P', '8', 'X'})) {
                Require(file.size() >= 30, "the extended WebP header was read");
                // Canvas fields store the size minus one in 24 bits, so 1 << 24 is the top.
                Require(f.width <= (1u << 24) && f.height <= (1u << 24), "a WebP canvas's sizes fit 24 bits");
                Require(f.decoderBytes >= 4 * pixels, "an extended WebP holds its canvas in 32-bit pixels");
            } else if (Starts(file.subspan(12), {'V', 'P', '8', 'L'})) {
                // Lossless fields store the size minus one in 14 bits, up to 16384.
                Require(f.width <= (1u << 14) && f.height <= (1u << 14), "a lossless WebP's sizes fit 14 bits");
                Require(f.decoderBytes == 4 * pixels, "a lossless WebP holds 32-bit pixels");
            } else {
                Require(Starts(file.subspan(12), {'V', 'P', '8', ' '}), "a WebP's first chunk is its picture");
                Require(file.size() >= 30, "the lossy WebP header was read");
                // The low 14 bits of the fields at 26 and 28; the top two bits are not part of the
                // size.
                Require(f.width == (Le16(file, 26) & 0x3FFFu) && f.height == (Le16(file, 28) & 0x3FFFu),
                        "a lossy WebP's sizes are its frame header's");
            }
            break;
        }
        case PictureKind::Heif:
            // Ten bytes for each pixel HeifCodedPixels gives for this size, saturating.
            Require(f.decoderBytes == SatMul(lc::platform::HeifCodedPixels(f.width, f.height), 10),
                    "a HEIF holds 10 bytes a pixel of whole coding blocks");
            break;
        case PictureKind::JpegXl:
            Require(f.width <= (1u << 31) && f.height <= (1u << 31), "a JPEG XL's sizes fit its size header");
            // Twelve bytes a pixel, saturating.
            Require(f.decoderBytes == SatMul(SatMul(f.width, f.height), 12), "a JPEG XL holds 12 bytes a pixel");
            break;
        // Any other kind gets only the checks above the switch.
        default: break;
    }
}

}  // namespace lc::fuzz
