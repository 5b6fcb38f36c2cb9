#include "platform/win32/decoding/Decoder.h"

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/formats/JpegDecoder.h"
#include "platform/win32/decoding/formats/MetafileWorker.h"
#include "platform/win32/windows/Metrics.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/services/Trace.h"
#include "platform/win32/decoding/formats/WicDecoder.h"

namespace lc::win32 {

std::shared_ptr<Win32Picture> Decode(const std::wstring& path, const DecodeRequest& request) {
    const PictureFile file(path);
    return Decode(file, request);
}

std::shared_ptr<Win32Picture> Decode(const PictureFile& file, const DecodeRequest& request) {
    if (request.expect && !(file.key() == *request.expect))
        throw platform::Error("the file has changed since it was opened");
    if (file.size() == 0) throw platform::Error("the file is empty");
    using platform::PictureKind;
    const platform::PictureFacts facts =
        platform::ReadPictureFacts(file.Reader(), file.size(), Metrics::OfScreen().Dpi());
    std::shared_ptr<Win32Picture> picture;
    switch (facts.kind) {
        case PictureKind::Jpeg: picture = DecodeJpeg(file, request); break;
        case PictureKind::Emf:
        case PictureKind::PlaceableWmf: picture = PlayMetafile(file, facts, request); break;
        case PictureKind::Bmp:
        case PictureKind::Gif:
        case PictureKind::Ico:
        case PictureKind::Png:
        case PictureKind::Tiff:
            // The declared size first: the system's decoders allocate the whole image on opening.
            if (!platform::WithinBudget(platform::BitmapBytes(facts.width, facts.height), facts.decoderBytes))
                throw platform::Error("the picture is too large to open");
            picture = DecodeWic(file, facts, request);
            break;
        default: throw platform::Error("not a picture this program reads");
    }
    picture->SetSource(file.key());
    Mark(L"decoded", std::to_wstring(picture->pixels().width()) + L"x" + std::to_wstring(picture->pixels().height()) +
                         L" of " + std::to_wstring(picture->PixelWidth()) + L"x" +
                         std::to_wstring(picture->PixelHeight()));
    return picture;
}

}  // namespace lc::win32
