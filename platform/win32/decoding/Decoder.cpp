#include "platform/win32/decoding/Decoder.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "platform/FileKinds.h"
#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/formats/AvifSequenceDecoder.h"
#include "platform/win32/decoding/formats/GifDecoder.h"
#include "platform/win32/decoding/formats/HeifDecoder.h"
#include "platform/win32/decoding/formats/JpegDecoder.h"
#include "platform/win32/decoding/formats/JxlDecoder.h"
#include "platform/win32/decoding/formats/MetafileWorker.h"
#include "platform/win32/decoding/formats/PngDecoder.h"
#include "platform/win32/decoding/formats/RawWorker.h"
#include "platform/win32/decoding/formats/WebpDecoder.h"
#include "platform/win32/decoding/formats/WicDecoder.h"
#include "platform/win32/services/Metrics.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

std::shared_ptr<Win32Picture> Decode(const std::wstring& path, const DecodeRequest& request) {
    const PictureFile file(path);
    return Decode(file, request);
}

namespace {

using platform::PictureKind;

// A decoder of one kind of picture: it gets the file as it was opened and checked, what its header
// declared, and the request.
using FormatDecoder = std::shared_ptr<Win32Picture> (*)(const PictureFile&, const platform::PictureFacts&,
                                                        const DecodeRequest&);

struct Format {
    PictureKind kind;
    FormatDecoder decode;
    // Decodes at a smaller scale (1/8 of each side at the least), picking the largest the budget
    // allows: the header's check is made at that smallest scale.
    bool scalable = false;
    // What its decode needs ready (a library loaded, a worker started), made ready ahead.
    void (*prepare)() = nullptr;
};

std::shared_ptr<Win32Picture> Jpeg(const PictureFile& file, const platform::PictureFacts&, const DecodeRequest& r) {
    return DecodeJpeg(file, r);
}
std::shared_ptr<Win32Picture> Metafile(const PictureFile& file, const platform::PictureFacts& facts,
                                       const DecodeRequest& r) {
    return PlayMetafile(file, facts, r);
}

// Every kind of picture the program reads. Adding one touches these places in the code (and the
// README's lists of what the program reads):
// - platform/picture/PictureFacts.h and .cpp: its PictureKind, told from its first bytes, with the
//   size its header declares and what its decoder holds besides the bitmap (the check below is
//   made on them); tests/fuzz/FactsChecks.h tells the kinds apart in the same order;
// - its decoder, formats/<Kind>Decoder.h and .cpp, and its tests, with what every decoder shares from
//   DecoderKit.h: the scale planned within the budget, "too large to open", the file read a block
//   at a time, the cancel check, alpha over the background and the mark of pixels for the screen;
// - a line here, with its decoder's header included above;
// - CMakeLists.txt: the decoder's source in lc_win32; a library it brings is built by
//   scripts/deps.sh, found by cmake/DecoderLibraries.cmake and linked beside the others;
// - platform/FileKinds.h: its file names' endings, which the list shows, the keys step through and the
//   Open dialog offers (the check below the table holds every kind named there to a line here).
constexpr Format kFormats[] = {
    {PictureKind::Jpeg, Jpeg, true},        {PictureKind::Bmp, DecodeWic},
    {PictureKind::Gif, DecodeGif, true},    {PictureKind::Ico, DecodeWic},
    {PictureKind::Tiff, DecodeWic},         {PictureKind::Emf, Metafile},
    {PictureKind::PlaceableWmf, Metafile},  {PictureKind::Png, DecodePng, true},
    {PictureKind::Webp, DecodeWebp, true},  {PictureKind::Heif, DecodeHeif, true, PrepareHeif},
    {PictureKind::JpegXl, DecodeJxl, true}, {PictureKind::Raw, DecodeRaw, false, PrepareRawWorker},
};

// Every kind the file kinds' table opens has its decoder here, and nothing here goes unnamed there.
constexpr bool FormatsMatchFileKinds() {
    for (const platform::FileKind& k : platform::kFileKinds)
        if (std::none_of(std::begin(kFormats), std::end(kFormats), [&](const Format& f) { return f.kind == k.kind; }))
            return false;
    return std::all_of(std::begin(kFormats), std::end(kFormats),
                       [](const Format& f) { return platform::OpensKind(f.kind); });
}
static_assert(FormatsMatchFileKinds(), "platform/FileKinds.h and the decoders' table name different kinds");

const Format* FormatOf(platform::PictureKind kind) {
    const auto format =
        std::find_if(std::begin(kFormats), std::end(kFormats), [&](const Format& f) { return f.kind == kind; });
    return format == std::end(kFormats) ? nullptr : format;
}

}  // namespace

void PrepareDecoderFor(const std::wstring& path) {
    if (path.empty()) return;
    try {
        std::thread([path] {
            try {
                // Only the first bytes tell.
                const PictureFile file(path);
                const Format* format = FormatOf(platform::ReadPictureFacts(file.Reader(), file.size(), 96).kind);
                if (format && format->prepare) format->prepare();
            } catch (const std::exception&) {
                // Not a file that opens: the open itself says so.
            }
        }).detach();
    } catch (const std::exception& e) {
        TraceFailure(L"making the decoder ready ahead", e);
    }
}

bool DevelopsInWorker(const PictureFile& file) {
    try {
        return platform::ReadPictureFacts(file.Reader(), file.size(), 96).kind == PictureKind::Raw;
    } catch (const std::exception&) {
        return false;  // the open itself says what is wrong with it
    }
}

bool DevelopsInWorker(const std::wstring& path) {
    try {
        return DevelopsInWorker(PictureFile(path));
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<Win32Picture> Decode(const PictureFile& file, const DecodeRequest& request) {
    if (request.expect && !(file.key() == *request.expect))
        throw platform::Error("the file has changed since it was opened");
    if (file.size() == 0) throw platform::Error("the file is empty");
    // The kind from the file's first bytes, never from its name, and the size its header declares.
    const platform::PictureFacts facts =
        platform::ReadPictureFacts(file.Reader(), file.size(), Metrics::OfScreen().Dpi());
    const Format* format = FormatOf(facts.kind);
    if (!format) throw platform::Error("not a picture this program reads");
    // One check of what the decode will hold before anything large is allocated: the bitmap at
    // the smallest size the decoder can give, and what the decoder keeps besides.
    if (facts.width > 0 && facts.height > 0) {
        const std::uint64_t w = format->scalable ? (std::uint64_t{facts.width} + 7) / 8 : facts.width;
        const std::uint64_t h = format->scalable ? (std::uint64_t{facts.height} + 7) / 8 : facts.height;
        platform::CheckBudget(platform::BitmapBytes(w, h), facts.decoderBytes);
        if (request.holding) {
            const std::uint64_t nw =
                std::min<std::uint64_t>(facts.width, static_cast<std::uint64_t>(request.need.width));
            const std::uint64_t nh =
                std::min<std::uint64_t>(facts.height, static_cast<std::uint64_t>(request.need.height));
            *request.holding = platform::BitmapBytes(std::max(w, nw), std::max(h, nh)) + facts.decoderBytes;
        }
    }
    // An animated AVIF plays through its own decoder; its still picture, and every other AVIF, is libheif's.
    std::shared_ptr<Win32Picture> picture =
        facts.kind == platform::PictureKind::Heif ? DecodeAvifSequence(file, facts, request) : nullptr;
    if (!picture) picture = format->decode(file, facts, request);
    if (request.colours == ColourTarget::Screen) InScreenColours(*picture);
    picture->SetSource(file.key());
    picture->SetFromJpeg(facts.kind == platform::PictureKind::Jpeg);
    picture->SetDeveloped(facts.kind == platform::PictureKind::Raw);
    Mark(L"decoded", std::to_wstring(picture->pixels().width()) + L"x" + std::to_wstring(picture->pixels().height()) +
                         L" of " + std::to_wstring(picture->PixelWidth()) + L"x" +
                         std::to_wstring(picture->PixelHeight()));
    return picture;
}

}  // namespace lc::win32
