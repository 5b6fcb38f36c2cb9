#include "platform/win32/decoding/formats/heif/HeifFirstLook.h"

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/formats/heif/BgrRows.h"
#include "platform/win32/decoding/formats/heif/HeifColours.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

std::shared_ptr<Win32Picture> HeifFirstLook(const HeifApi& heif, const heif_image_handle* handle, int width, int height,
                                            const heif_decoding_options* options, const DecodeRequest& request) {
    if (!request.firstLook || request.whole || heif.heif_image_handle_get_number_of_thumbnails(handle) < 1)
        return nullptr;
    heif_item_id id = 0;
    heif_image_handle* raw = nullptr;
    // Only the first thumbnail id is fetched. The call must report exactly one id written, or the
    // first look is skipped.
    if (heif.heif_image_handle_get_list_of_thumbnail_IDs(handle, &id, 1) != 1 ||
        heif.heif_image_handle_get_thumbnail(handle, id, &raw).code != heif_error_Ok || !raw)
        return nullptr;
    // Releases the thumbnail handle on every return, including the one from the catch below.
    const std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> thumbnail(
        raw, heif.heif_image_handle_release);
    const int w = heif.heif_image_handle_get_width(thumbnail.get());
    const int h = heif.heif_image_handle_get_height(thumbnail.get());
    // ThumbnailForFirstLook weighs the thumbnail's size against the picture's size and the
    // request's need. A thumbnail with an alpha channel is never used.
    if (!platform::ThumbnailForFirstLook({w, h}, {width, height}, request.need) ||
        heif.heif_image_handle_has_alpha_channel(thumbnail.get()))
        return nullptr;
    try {
        BgrRows rows(heif, thumbnail.get(), options, nullptr, w, h);
        Pixels pixels = Pixels::Create(w, h, false);
        for (int y = 0; y < h; ++y) rows.Row(y, pixels.row(y));
        // The picture's colours: the thumbnail shows the same picture.
        const auto colours = HeifColours(heif, handle, request.colours);
        if (colours)
            for (int y = 0; y < h; ++y) colours->Convert(pixels.row(y), pixels.row(y), w);
        // The pixels are the thumbnail's (w x h), while the picture is declared at the main
        // picture's width x height.
        auto picture = Win32Picture::Make(std::move(pixels), width, height, {1, 8});
        MarkScreenOnly(*picture, colours && colours->ScreenOnly());
        // The pixels are already in the target's colours, or are sRGB when no conversion applied.
        picture->SetColoursManaged(true);
        picture->SetFirstLook(true);
        Mark(L"first-look");
        return picture;
    } catch (const platform::Error& e) {
        TraceFailure(L"the HEIF thumbnail", e);  // the picture itself, then
        return nullptr;
    }
}

}  // namespace lc::win32
