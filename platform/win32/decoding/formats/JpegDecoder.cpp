#include "platform/win32/decoding/formats/JpegDecoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/picture/Exif.h"
#include "platform/picture/Orientation.h"
#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/Colour.h"
#include "platform/win32/decoding/DecoderKit.h"

#if !defined(JCS_EXTENSIONS)
#error "Lumicrest decodes JPEG with libjpeg-turbo: it writes BGR rows straight into the bitmap (JCS_EXT_BGR)"
#endif

namespace lc::win32 {

namespace {

using platform::PixelSize;

// Progressive files with more scans than any encoder writes only make the decoder go round.
constexpr int kScanLimit = 500;
constexpr std::size_t kReadChunk = 64 * 1024;

// Everything libjpeg's callbacks reach, through client_data. A failure leaves through longjmp,
// which runs no destructors: the session outlives the jump, and the callbacks hold nothing that
// needs one.
struct Session {
    Session(const PictureFile& file, std::uint64_t begin, std::uint64_t end) : stream(file, kReadChunk, begin, end) {}
    jpeg_error_mgr err{};
    jpeg_source_mgr src{};
    jpeg_progress_mgr progress{};
    std::jmp_buf failed;
    char message[JMSG_LENGTH_MAX] = {};
    FileStream stream;  // the JPEG's bytes of the file
    bool ranDry = false;
    const std::atomic<bool>* cancel = nullptr;
    JOCTET end[2] = {0xFF, JPEG_EOI};  // what a file that ends early is given
};

Session& Of(j_common_ptr c) {
    return *static_cast<Session*>(c->client_data);
}

[[noreturn]] void Quit(j_common_ptr c, const char* why) {
    Session& s = Of(c);
    std::snprintf(s.message, sizeof s.message, "%s", why);
    std::longjmp(s.failed, 1);
}

void OnError(j_common_ptr c) {
    Session& s = Of(c);
    (*c->err->format_message)(c, s.message);
    std::longjmp(s.failed, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings: a damaged file shows what it can
void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr c) {
    const Session& s = Of(c);
    if (CancelRaised(s.cancel)) Quit(c, "the decode was cancelled");
    const auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kScanLimit) Quit(c, "the picture has too many scans");
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr d) {
    Session& s = Of(reinterpret_cast<j_common_ptr>(d));
    const std::span<const std::uint8_t> block = s.stream.Next();  // a read error ends the data too
    if (block.empty()) {
        // The data ends early. What was decoded is shown, as browsers do, but a file that ends
        // before its first row of blocks holds no picture at all.
        if (!s.ranDry && d->input_scan_number <= 1 && d->input_iMCU_row == 0)
            Quit(reinterpret_cast<j_common_ptr>(d), "the file holds no picture data");
        s.ranDry = true;
        d->src->next_input_byte = s.end;
        d->src->bytes_in_buffer = sizeof s.end;
        return TRUE;
    }
    d->src->next_input_byte = block.data();
    d->src->bytes_in_buffer = block.size();
    return TRUE;
}

void SkipInput(j_decompress_ptr d, long count) {
    if (count <= 0) return;
    Session& s = Of(reinterpret_cast<j_common_ptr>(d));
    const auto n = static_cast<std::size_t>(count);
    if (n <= d->src->bytes_in_buffer) {
        d->src->next_input_byte += n;
        d->src->bytes_in_buffer -= n;
        return;
    }
    s.stream.Skip(n - d->src->bytes_in_buffer);
    d->src->bytes_in_buffer = 0;
}

// The orientation the camera recorded, from the first EXIF block.
int OrientationOf(j_decompress_ptr d) {
    for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return platform::ExifOrientation(m->data, m->data_length);
    return 1;
}

// Memory the decoder keeps for the whole picture: a file in several scans is gathered into a
// buffer of every block's coefficients before a single row comes out.
std::uint64_t CoefficientBytes(j_decompress_ptr d) {
    if (!jpeg_has_multiple_scans(d)) return 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < d->num_components; ++i) {
        const jpeg_component_info& c = d->comp_info[i];
        const std::uint64_t h = static_cast<std::uint64_t>(c.h_samp_factor),
                            v = static_cast<std::uint64_t>(c.v_samp_factor);
        const std::uint64_t wide = (c.width_in_blocks + h - 1) / h * h, high = (c.height_in_blocks + v - 1) / v * v;
        bytes += wide * high * sizeof(JBLOCK);
    }
    return bytes;
}

// Adobe's CMYK files store their inks inverted.
void CmykToBgr(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

struct Plan {
    int orientation = 1;
    int eighths = 8, ceiling = 8;
    PixelSize natural;  // as shown
    bool cmyk = false;
};

// The decode itself, between setjmp and the last scanline. Only plain data lives in this frame:
// the bitmap is made in the caller's `out`, so a longjmp leaves nothing behind.
bool Run(Session& s, jpeg_decompress_struct& d, const DecodeRequest& request, const JpegPart* part, Plan& plan,
         std::optional<Pixels>& out, std::unique_ptr<ColourConversion>& colours, std::vector<std::uint8_t>& profile,
         std::optional<ConvertBehind>& behind) {
    if (setjmp(s.failed)) return false;
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);  // the colour profile, maybe in several parts
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) Quit(reinterpret_cast<j_common_ptr>(&d), "not a JPEG picture");

    // A preview is turned as the file it stands for says.
    plan.orientation = part ? part->orientation : OrientationOf(&d);
    const bool quarter = platform::OnItsSide(plan.orientation);
    const int width = static_cast<int>(d.image_width), height = static_cast<int>(d.image_height);
    plan.natural = platform::Transposed({width, height}, quarter);
    if (part) {
        // Enlarged more than twice, a preview is too coarse to stand in for the picture.
        if (2 * plan.natural.width < std::min(request.need.width, part->natural.width) ||
            2 * plan.natural.height < std::min(request.need.height, part->natural.height))
            Quit(reinterpret_cast<j_common_ptr>(&d), "the preview is too small");
    }

    switch (d.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB: d.out_color_space = JCS_EXT_BGR; break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.out_color_space = JCS_CMYK;
            plan.cmyk = true;
            break;
        default: Quit(reinterpret_cast<j_common_ptr>(&d), "the picture's colours are of an unknown kind");
    }
    {
        JOCTET* icc = nullptr;
        unsigned int iccSize = 0;
        // A profile whose parts do not fit together is no profile: the picture is shown as sRGB.
        if (jpeg_read_icc_profile(&d, &icc, &iccSize) && icc) {
            // Inks are converted row by row as they are placed; colours are converted behind the
            // decode, on another thread, once the bitmap exists.
            if (plan.cmyk)
                colours = ColourConversion::From(
                    icc, iccSize,
                    d.saw_Adobe_marker ? ColourConversion::Input::CmykInverted : ColourConversion::Input::Cmyk,
                    request.colours);
            else
                profile.assign(icc, icc + iccSize);
            std::free(icc);
        }
    }

    // Check what the decode will hold before anything of it is allocated: the bitmap, the
    // coefficients and one row in between.
    const std::uint64_t coefficients = CoefficientBytes(&d);
    const platform::ScalePlan scale =
        platform::PlanScale(width, height, platform::Transposed(request.need, quarter), request.whole,
                            [coefficients](std::uint64_t w, std::uint64_t h) {
                                return platform::BitmapBytes(w, h) + coefficients + w * 4;
                            });
    plan.eighths = scale.eighths;
    plan.ceiling = scale.ceiling;
    // A preview as large as its picture is not that picture's pixels: held a little smaller, it
    // leaves 1:1 to the development.
    if (part && plan.eighths == 8 && plan.natural.width >= part->natural.width &&
        plan.natural.height >= part->natural.height)
        plan.eighths = 7;
    d.mem->max_memory_to_use = static_cast<long>(
        platform::kMemoryBudget -
        platform::BitmapBytes(static_cast<std::uint64_t>(platform::ScaledLength(width, plan.eighths)),
                              static_cast<std::uint64_t>(platform::ScaledLength(height, plan.eighths))));

    d.scale_num = static_cast<unsigned>(plan.eighths);
    d.scale_denom = 8;
    // Below full size the picture is scaled down again to the view: colour upsampling merged with
    // the colour conversion is quicker there, and the difference cannot be seen.
    if (plan.eighths < 8) d.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&d);
    const int outW = static_cast<int>(d.output_width), outH = static_cast<int>(d.output_height);
    const platform::PixelSize shown = platform::Transposed({outW, outH}, quarter);
    // Every row is written, so the memory needs no colour of its own first.
    out.emplace(Pixels::Create(shown.width, shown.height, false));
    if (!profile.empty()) behind.emplace(std::move(profile), request.colours, *out);

    jpeg_start_decompress(&d);
    const Pixels& px = *out;
    if (plan.orientation == 1 && !plan.cmyk) {
        // Straight into the bitmap, a few rows a call.
        JSAMPROW rows[16];
        while (d.output_scanline < d.output_height) {
            const JDIMENSION first = d.output_scanline;
            const JDIMENSION n = std::min<JDIMENSION>(16, d.output_height - first);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = px.row(static_cast<int>(first + i));
            jpeg_read_scanlines(&d, rows, n);  // each call looks at the cancel flag first
            if (behind) behind->RowsReady(static_cast<int>(d.output_scanline));
        }
    } else {
        // One row at a time, each pixel put where the upright picture has it.
        JSAMPARRAY line = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                                 d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
        JSAMPARRAY bgr =
            plan.cmyk ? (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE, d.output_width * 3, 1)
                      : line;
        while (d.output_scanline < d.output_height) {
            const int y = static_cast<int>(d.output_scanline);
            jpeg_read_scanlines(&d, line, 1);
            if (colours)
                colours->Convert(line[0], bgr[0], static_cast<int>(d.output_width));
            else if (plan.cmyk)
                CmykToBgr(line[0], bgr[0], d.output_width, d.saw_Adobe_marker);
            const platform::RowStep step = platform::ShownRow(plan.orientation, outW, outH, y);
            int sx = step.first.x, sy = step.first.y;
            const std::uint8_t* from = bgr[0];
            for (int x = 0; x < outW; ++x, from += 3, sx += step.dx, sy += step.dy)
                std::memcpy(px.row(sy) + static_cast<std::size_t>(sx) * 3, from, 3);
        }
    }
    // Rows placed turned are final only now; rows a short file never gave are final too.
    if (behind) behind->RowsReady(out->height());
    jpeg_finish_decompress(&d);
    return true;
}

}  // namespace

namespace {

std::shared_ptr<Win32Picture> Decode(const PictureFile& file, const JpegPart* part, const DecodeRequest& request) {
    Session s(file, part ? part->offset : 0, part ? part->offset + part->length : file.size());
    s.cancel = request.cancel;

    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&s.err);
    s.err.error_exit = OnError;
    s.err.emit_message = OnMessage;
    s.err.output_message = OnOutput;
    jpeg_create_decompress(&d);
    struct Destroy {
        jpeg_decompress_struct& d;
        ~Destroy() { jpeg_destroy_decompress(&d); }
    } destroy{d};
    d.client_data = &s;
    s.src.init_source = InitSource;
    s.src.fill_input_buffer = FillInput;
    s.src.skip_input_data = SkipInput;
    s.src.resync_to_restart = jpeg_resync_to_restart;
    s.src.term_source = TermSource;
    d.src = &s.src;
    s.progress.progress_monitor = OnProgress;
    d.progress = &s.progress;

    Plan plan;
    std::optional<Pixels> pixels;
    std::unique_ptr<ColourConversion> colours;
    std::vector<std::uint8_t> profile;
    std::optional<ConvertBehind> behind;  // declared after the pixels: it stops before they go
    if (!Run(s, d, request, part, plan, pixels, colours, profile, behind)) {
        CheckCancel(request);
        throw platform::Error(std::string("cannot decode the picture: ") + s.message);
    }
    const bool screenColours = (colours && colours->ScreenOnly()) || (behind && behind->Finish());
    // A preview holds fewer pixels than the picture it stands for: that picture can be had sharper.
    auto picture = part ? Win32Picture::Make(std::move(*pixels), part->natural.width, part->natural.height,
                                             {std::min(plan.eighths, 7), 8})
                        : Win32Picture::Make(std::move(*pixels), plan.natural.width, plan.natural.height,
                                             {plan.eighths, plan.ceiling});
    MarkScreenOnly(*picture, screenColours);
    // A profile was followed (inks through theirs, colours behind the decode); inks without one
    // are turned into RGB here, and those and plain pictures are sRGB.
    picture->SetColoursManaged(colours != nullptr || behind.has_value());
    return picture;
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeJpeg(const PictureFile& file, const DecodeRequest& request) {
    return Decode(file, nullptr, request);
}

std::shared_ptr<Win32Picture> DecodeJpegPart(const PictureFile& file, const JpegPart& part,
                                             const DecodeRequest& request) {
    if (part.length == 0 || part.offset > file.size() || part.length > file.size() - part.offset)
        throw platform::Error("the preview lies outside the file");
    if (part.natural.width <= 0 || part.natural.height <= 0) throw platform::Error("the picture is empty");
    return Decode(file, &part, request);
}

}  // namespace lc::win32
