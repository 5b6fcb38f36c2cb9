#include "platform/win32/decoding/formats/PngDecoder.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

namespace {

// Metadata chunks are read whole into memory before the picture's data: a chunk that says it is
// gigabytes long must be refused, not allocated. Real ones (ICC profiles, text) are far smaller.
constexpr std::size_t kChunkLimit = 16u << 20, kChunkCache = 64u << 20;
constexpr std::size_t kReadChunk = 64 * 1024;

// libspng asks for a few bytes at a time.
int Read(spng_ctx*, void* user, void* dest, std::size_t length) {
    FileStream& s = *static_cast<FileStream*>(user);
    if (s.Read(static_cast<std::uint8_t*>(dest), length) == length) return 0;
    return s.Failed() ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

struct FreeContext {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// The picture's colours: its ICC profile, else its gamma and primaries; a file that says sRGB, or
// nothing, is sRGB.
std::unique_ptr<ColourConversion> ColoursOf(spng_ctx* ctx, ColourTarget target) {
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile)
        return ColourConversion::From(reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len,
                                      ColourConversion::Input::Bgr, target);
    std::uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) return ColourConversion::FromSrgb(ColourConversion::Input::Bgr, target);
    ColourConversion::Signal signal;
    double gamma = 0;
    if (spng_get_gama(ctx, &gamma) == 0 && gamma > 0) signal.gamma = 1 / gamma;
    spng_chrm chrm{};
    if (spng_get_chrm(ctx, &chrm) == 0) {
        signal.white[0] = chrm.white_point_x, signal.white[1] = chrm.white_point_y;
        signal.red[0] = chrm.red_x, signal.red[1] = chrm.red_y;
        signal.green[0] = chrm.green_x, signal.green[1] = chrm.green_y;
        signal.blue[0] = chrm.blue_x, signal.blue[1] = chrm.blue_y;
    }
    return ColourConversion::FromSignal(signal, target);
}

[[noreturn]] void Broken(int rc) {
    throw platform::Error(std::string("cannot decode the picture: ") + spng_strerror(rc));
}

}  // namespace

std::shared_ptr<Win32Picture> DecodePng(const PictureFile& file, const platform::PictureFacts& facts,
                                        const DecodeRequest& request) {
    // The zlib stream's own checksum adds nothing to the chunks' CRCs, which are still checked.
    std::unique_ptr<spng_ctx, FreeContext> owner(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (!owner) throw platform::Error("cannot decode the picture: out of memory");
    spng_ctx* ctx = owner.get();
    FileStream stream(file, kReadChunk);
    spng_set_png_stream(ctx, Read, &stream);
    // The decoder never goes beyond the size the header's check was made on.
    spng_set_image_limits(ctx, facts.width, facts.height);
    spng_set_chunk_limits(ctx, kChunkLimit, kChunkCache);
    // A damaged metadata chunk costs the metadata, not the picture.
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);

    spng_ihdr ihdr{};
    if (const int rc = spng_get_ihdr(ctx, &ihdr)) Broken(rc);
    const int width = static_cast<int>(ihdr.width), height = static_cast<int>(ihdr.height);
    // Every kind comes out as 8-bit RGBA, transparency applied: palettes, grey, 16-bit samples. A
    // picture that cannot be transparent comes as RGB, which is quicker to decode and to scale.
    spng_trns trns{};
    const bool opaque =
        (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) &&
        spng_get_trns(ctx, &trns) != 0;
    const int format = opaque ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
    if (const int rc = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        Broken(rc);

    const std::size_t rowBytes = static_cast<std::size_t>(width) * (opaque ? 3 : 4);
    std::vector<std::uint8_t> row(rowBytes);
    // An interlaced file completes its even rows in its first six passes and gives the odd ones in
    // the last: the even rows are held until then.
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    std::vector<std::uint8_t> evens;
    const auto even = [&](int y) { return evens.data() + static_cast<std::size_t>(y / 2) * rowBytes; };

    // The first row before any memory of the picture's size: a file whose data is missing or bad
    // from the start fails at once.
    spng_row_info info{};
    spng_get_row_info(ctx, &info);
    int rc = spng_decode_row(ctx, row.data(), rowBytes);
    if (rc != 0 && rc != SPNG_EOI) Broken(rc);

    ScaledRows out(width, height, facts.decoderBytes, request);
    out.SetColours(ColoursOf(ctx, request.colours));
    int next = 0;  // the next row the scaler takes
    std::vector<std::uint8_t> bgr(opaque ? rowBytes : 0);
    const auto push = [&](const std::uint8_t* r) {
        if (opaque) {
            for (std::size_t i = 0; i < rowBytes; i += 3) {
                bgr[i] = r[i + 2];
                bgr[i + 1] = r[i + 1];
                bgr[i + 2] = r[i];
            }
            out.PushBgr(bgr.data());
        } else {
            out.PushRgba(r);
        }
        ++next;
    };
    if (interlaced) {
        evens.resize(static_cast<std::size_t>(height + 1) / 2 * rowBytes);
        std::memcpy(even(static_cast<int>(info.row_num)), row.data(), rowBytes);
    } else {
        push(row.data());
    }
    while (rc == 0) {
        CheckCancel(request);
        if (spng_get_row_info(ctx, &info) != 0) break;
        const int y = static_cast<int>(info.row_num);
        if (!interlaced) {
            rc = spng_decode_row(ctx, row.data(), rowBytes);
            if (rc == 0 || rc == SPNG_EOI) push(row.data());
        } else if (y % 2 == 0) {
            rc = spng_decode_row(ctx, even(y), rowBytes);
        } else {
            while (next < y) push(even(next));
            rc = spng_decode_row(ctx, row.data(), rowBytes);
            if (rc == 0 || rc == SPNG_EOI) push(row.data());
        }
    }
    // What is left of an interlaced picture: its even rows, each standing for the odd row below
    // it too where the file ended before that one came.
    if (interlaced)
        while (next < height) push(even(next - next % 2));
    // Rows a file that ended early never gave stay white.
    return out.Finish();
}

}  // namespace lc::win32
