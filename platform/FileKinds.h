// Every kind of file the program opens, by the endings of its names: which the file list shows,
// which the keys and the wheel step through, and which the Open dialog offers. The list's pattern,
// the stepping pattern, the dialog's filter and the decoders' table all read this one table, so a
// new ending is added here once. The decoder is still chosen by a file's bytes, never its name.
#pragma once

#include <string>
#include <string_view>

#include "platform/PictureKind.h"

namespace lc::platform {

struct FileKind {
    PictureKind kind;           // what such a file's bytes say it is
    std::wstring_view endings;  // upper case, without the dot, separated by ';'
    bool listed;                // the file list shows it: its own six kinds
    bool stepped;               // the keys and the wheel step through it
    bool offered;               // the Open dialog offers it
};

inline constexpr FileKind kFileKinds[] = {
    // The list's own kinds, in its pattern's order.
    {PictureKind::Jpeg, L"JPG", true, true, true},
    {PictureKind::Bmp, L"BMP", true, true, true},
    {PictureKind::Gif, L"GIF", true, true, true},
    {PictureKind::PlaceableWmf, L"WMF", true, true, true},
    {PictureKind::Emf, L"EMF", true, true, true},
    {PictureKind::Ico, L"ICO", true, true, true},
    // Every other kind the program opens.
    {PictureKind::Jpeg, L"JPEG;JPE;JFIF", false, true, true},
    {PictureKind::Png, L"PNG", false, true, true},
    {PictureKind::Webp, L"WEBP", false, true, true},
    {PictureKind::Heif, L"HEIC;HEIF;HIF", false, true, true},
    {PictureKind::Heif, L"AVIF", false, true, true},
    {PictureKind::JpegXl, L"JXL", false, true, true},
    {PictureKind::Tiff, L"TIF;TIFF", false, true, true},
    // Camera RAWs, by maker.
    {PictureKind::Raw, L"DNG", false, true, true},
    {PictureKind::Raw, L"CR2;CR3", false, true, true},
    {PictureKind::Raw, L"NEF;NRW", false, true, true},
    {PictureKind::Raw, L"ARW;SRF;SR2", false, true, true},
    {PictureKind::Raw, L"RAF", false, true, true},
    {PictureKind::Raw, L"ORF", false, true, true},
    {PictureKind::Raw, L"RW2;RWL", false, true, true},
    {PictureKind::Raw, L"PEF", false, true, true},
    {PictureKind::Raw, L"SRW", false, true, true},
    {PictureKind::Raw, L"ERF", false, true, true},
    {PictureKind::Raw, L"3FR", false, true, true},
    {PictureKind::Raw, L"DCR;KDC", false, true, true},
    {PictureKind::Raw, L"MOS", false, true, true},
    {PictureKind::Raw, L"MEF", false, true, true},
};

// Whether the table names a kind the program opens: the decoders' table must hold each.
[[nodiscard]] constexpr bool OpensKind(PictureKind kind) {
    for (const FileKind& k : kFileKinds)
        if (k.kind == kind && (k.listed || k.stepped || k.offered)) return true;
    return false;
}

// The file list's pattern, "*.JPG;*.BMP;...": the endings of the kinds it shows.
[[nodiscard]] std::wstring ListPattern();

// What goes after the list's pattern for the kinds with `which` set that the list does not show,
// each ending as ";*.PNG".
[[nodiscard]] std::wstring MorePattern(bool FileKind::*which);

}  // namespace lc::platform
