#include "platform/win32/decoding/formats/WicDecoder.h"

#include <wincodec.h>

#include <algorithm>
#include <vector>

#include "platform/win32/decoding/DecoderKit.h"

namespace lc::win32 {

namespace {

// WIC wants COM on the thread that uses it; a read-ahead runs on a thread of its own.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

}  // namespace

std::shared_ptr<Win32Picture> DecodeWic(const PictureFile& file, const platform::PictureFacts& facts,
                                        const DecodeRequest& request) {
    ComScope com;  // joins whatever the thread already has, or sets it up for this decode
    Com<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.put())),
          "no picture decoder");
    Com<IWICBitmapDecoder> dec;
    Check(factory->CreateDecoderFromFileHandle(reinterpret_cast<ULONG_PTR>(file.handle()), nullptr,
                                               WICDecodeMetadataCacheOnDemand, dec.put()),
          "not a picture this program reads");
    UINT count = 0;
    Check(dec->GetFrameCount(&count), "the picture has no image");
    if (facts.frame >= count) throw platform::Error("the picture has no image");
    CheckCancel(request);
    Com<IWICBitmapFrameDecode> frame;
    Check(dec->GetFrame(facts.frame, frame.put()), "cannot read the picture");
    UINT w = 0, h = 0;
    Check(frame->GetSize(&w, &h), "cannot read the picture");
    if (w == 0 || h == 0) throw platform::Error("the picture has no usable size");
    // The decoder may see another size than the header said; the bitmap is ours to refuse.
    platform::CheckBudget(platform::BitmapBytes(w, h), facts.decoderBytes);
    WICPixelFormatGUID format{};
    Check(frame->GetPixelFormat(&format), "cannot read the picture");
    CheckCancel(request);

    const bool direct = format == GUID_WICPixelFormat24bppBGR;
    Pixels pixels = Pixels::Create(static_cast<int>(w), static_cast<int>(h), !direct);
    const auto stride = static_cast<UINT>(pixels.stride());
    // A band of rows at a time, so a picture no longer wanted stops between bands.
    const UINT band = std::max<UINT>(1, std::min<UINT>(h, (4u << 20) / (w * 4)));
    if (direct) {
        for (UINT y = 0; y < h; y += band) {
            const UINT n = std::min(band, h - y);
            const WICRect rc{0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(n)};
            Check(frame->CopyPixels(&rc, stride, stride * n, pixels.row(static_cast<int>(y))),
                  "cannot decode the picture");
            CheckCancel(request);
        }
        return Win32Picture::Make(std::move(pixels), static_cast<int>(w), static_cast<int>(h), {});
    }
    // Everything else goes through 32-bit BGRA and is laid on the background.
    Com<IWICFormatConverter> conv;
    Check(factory->CreateFormatConverter(conv.put()), "no picture converter");
    Check(conv->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                           WICBitmapPaletteTypeCustom),
          "cannot convert the picture");
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * 4 * band);
    bool blended = false;
    for (UINT y = 0; y < h; y += band) {
        const UINT n = std::min(band, h - y);
        const WICRect rc{0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(n)};
        Check(conv->CopyPixels(&rc, w * 4, w * 4 * n, rows.data()), "cannot decode the picture");
        for (UINT r = 0; r < n; ++r)
            if (platform::LayOnBackground(rows.data() + static_cast<std::size_t>(r) * w * 4,
                                          platform::AlphaPixels::Bgra, static_cast<int>(w), request.background,
                                          pixels.row(static_cast<int>(y + r))))
                blended = true;
        CheckCancel(request);
    }
    auto picture = Win32Picture::Make(std::move(pixels), static_cast<int>(w), static_cast<int>(h), {});
    MarkScreenOnly(*picture, false, blended, request.background);
    return picture;
}

}  // namespace lc::win32
