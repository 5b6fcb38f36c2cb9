#include "platform/win32/decoding/formats/HeifDecoder.h"

#include <windows.h>

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/picture/HeifBoxes.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/formats/heif/HeifApi.h"
#include "platform/win32/decoding/formats/heif/HeifColours.h"
#include "platform/win32/decoding/formats/heif/HeifFirstLook.h"
#include "platform/win32/decoding/formats/heif/HeifSource.h"
#include "platform/win32/decoding/formats/heif/HeifTiles.h"
#include "platform/win32/decoding/formats/heif/HeifWhole.h"

namespace lc::win32 {

void PrepareHeif() {
    try {
        (void)Heif();
    } catch (const platform::Error&) {
        // Missing or damaged: the decode says so.
    }
}

std::shared_ptr<Win32Picture> DecodeHeif(const PictureFile& file, const platform::PictureFacts& facts,
                                         const DecodeRequest& request) {
    const HeifApi& heif = Heif();

    const std::unique_ptr<heif_context, decltype(heif.heif_context_free)> context(heif.heif_context_alloc(),
                                                                                  heif.heif_context_free);
    if (!context) throw platform::Error("cannot decode the picture: libheif has no memory");
    // Grids that do not go tile by tile here (cropped ones) are decoded by libheif a tile a thread.
    heif.heif_context_set_max_decoding_threads(context.get(),
                                               static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // No picture of the file, tiles, thumbnails and canvases included, may hold more pixels than the
    // primary picture declares, in whole coding blocks: that is what the budget was checked for. (A
    // limit on the longest side alone would let a tile of a 30000x150 picture be 900 MP.)
    const platform::HeifPrimary declared = platform::ReadHeifPrimary(file.Reader(), file.size());
    heif_security_limits* const limits = heif.heif_context_get_security_limits(context.get());
    if (!limits) throw platform::Error("cannot decode the picture: libheif has no limits to set");
    limits->max_image_size_pixels =
        std::max<std::uint64_t>(1, platform::HeifCodedPixels(declared.width, declared.height));
    const heif_reader reader = HeifSource::Reader();
    HeifSource source(file);
    if (const heif_error e = heif.heif_context_read_from_reader(context.get(), &reader, &source, nullptr);
        e.code != heif_error_Ok)
        FailHeif(e);

    heif_image_handle* rawHandle = nullptr;
    if (const heif_error e = heif.heif_context_get_primary_image_handle(context.get(), &rawHandle);
        e.code != heif_error_Ok)
        FailHeif(e);
    const std::unique_ptr<heif_image_handle, decltype(heif.heif_image_handle_release)> handle(
        rawHandle, heif.heif_image_handle_release);
    // The size after the file's rotation and crop: what the picture shows.
    const int width = heif.heif_image_handle_get_width(handle.get());
    const int height = heif.heif_image_handle_get_height(handle.get());
    // The budget was sized from our own reading of the boxes: libheif must see the same picture.
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) != facts.width ||
        static_cast<std::uint32_t>(height) != facts.height)
        throw platform::Error("cannot decode the picture: libheif reads another size than the file declares");
    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;

    const std::unique_ptr<heif_decoding_options, decltype(heif.heif_decoding_options_free)> options(
        heif.heif_decoding_options_alloc(), heif.heif_decoding_options_free);
    if (!options) throw platform::Error("cannot decode the picture: libheif has no memory");
    if (auto thumbnail = HeifFirstLook(heif, handle.get(), width, height, options.get(), request)) return thumbnail;

    // The scale, and the budget checked again for the size libheif will give, before its decode.
    ScaledRows rows(width, height, facts.decoderBytes, request);
    rows.SetColours(HeifColours(heif, handle.get(), request.colours));
    CheckCancel(request);

    // A phone's photo, a grid of tiles, goes tile by tile straight into the bitmap.
    if (!alpha) {
        if (const auto layout = GridLayout(heif, handle.get(), width, height);
            layout && DecodeTiles(heif, handle.get(), options.get(), *layout, rows, request))
            return rows.Finish();
    }
    if (RepeatsATile(heif, handle.get())) heif.heif_context_set_max_decoding_threads(context.get(), 0);

    return DecodeWholeHeif(heif, handle.get(), options.get(), declared, width, height, alpha, rows, request);
}

}  // namespace lc::win32
