#include "platform/win32/decoding/formats/WebpDecoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/Orientation.h"
#include "platform/picture/PictureRules.h"
#include "platform/picture/WebpExif.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

namespace {

using platform::PixelSize;

constexpr std::size_t kReadChunk = 256 * 1024;

[[noreturn]] void Broken(const char* why) {
    throw platform::Error(std::string("cannot decode the picture: ") + why);
}

const char* Why(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP picture uses a feature this decoder lacks";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file holds no picture data";
        default: return "the WebP data is damaged";
    }
}

// The picture turned upright: pixel (x, y) goes where the orientation puts it.
Pixels Upright(const Pixels& in, int orientation) {
    const platform::Size s = platform::ShownSize(orientation, in.width(), in.height());
    Pixels out = Pixels::Create(s.width, s.height, false);
    for (int y = 0; y < in.height(); ++y) {
        const platform::RowStep step = platform::ShownRow(orientation, in.width(), in.height(), y);
        int sx = step.first.x, sy = step.first.y;
        const std::uint8_t* from = in.row(y);
        for (int x = 0; x < in.width(); ++x, from += 3, sx += step.dx, sy += step.dy)
            std::memcpy(out.row(sy) + static_cast<std::size_t>(sx) * 3, from, 3);
    }
    return out;
}

struct DeleteAnimation {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct DeleteIncremental {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// How long an animation's frame stays: browsers take a duration under 20 ms as 100 ms, as they do
// a GIF's delay under 2 hundredths of a second.
int FrameDelayMs(int durationMs) {
    return durationMs < 20 ? 100 : durationMs;
}

// The file read for libwebp a block at a time; a read that fails fails the decode.
FileStream StreamOf(const PictureFile& file) {
    return FileStream(file, kReadChunk, 0, file.size(), FileStream::OnFailure::Throw);
}

// The whole file, which libwebp's animation decoder works from.
std::vector<std::uint8_t> ReadWhole(const PictureFile& file, const std::atomic<bool>* cancel) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(file.size()));
    FileStream stream = StreamOf(file);
    for (std::size_t at = 0; at < data.size();) {
        CheckCancel(cancel);
        const std::size_t got = stream.Read(data.data() + at, std::min(kReadChunk, data.size() - at));
        if (got == 0) Broken("the file ended while it was read");
        at += got;
    }
    return data;
}

std::unique_ptr<WebPAnimDecoder, DeleteAnimation> AnimationOf(const std::vector<std::uint8_t>& data) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) Broken("the WebP decoder is of another version");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPAnimDecoder, DeleteAnimation> animation(WebPAnimDecoderNew(&whole, &options));
    if (!animation) Broken("the WebP animation is damaged");
    return animation;
}

std::unique_ptr<FrameSource> OpenWebpFrames(const Win32Picture& shown);

// The frames after the one on show: the file read again whole, libwebp composing each frame on
// the canvas, scaled for the view and converted to the screen's colours.
class WebpFrames final : public FrameSource {
public:
    // The file is read at the first frame asked for, where a cancel can stop it.
    explicit WebpFrames(const Win32Picture& shown)
        : key_(shown.key()),
          canvasBytes_(std::uint64_t{4} * shown.PixelWidth() * shown.PixelHeight()),
          first_(shown.animation().frame) {}

    std::optional<AnimationFrame> Next(platform::PixelSize need, const std::atomic<bool>& cancel) override {
        if (!animation_) Open(cancel);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        // The frames up to the one on show are composed again without being shown.
        for (; index_ < first_; ++index_) {
            CheckCancel(&cancel);
            if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp)) return std::nullopt;
            before_ = timestamp;
        }
        if (!WebPAnimDecoderHasMoreFrames(animation_.get())) {
            // One play through is over: a loop count of 0 plays for ever.
            if (info_.loop_count != 0 && ++played_ >= static_cast<int>(info_.loop_count)) return std::nullopt;
            WebPAnimDecoderReset(animation_.get());
            index_ = -1, first_ = -1, before_ = 0;
        }
        if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp)) return std::nullopt;  // damaged
        ++index_;
        const int delay = FrameDelayMs(timestamp - before_);
        before_ = timestamp;
        const int width = static_cast<int>(info_.canvas_width), height = static_cast<int>(info_.canvas_height);
        DecodeRequest request;
        request.need = need;
        request.cancel = &cancel;
        request.background = ViewBackground();  // frames are for the screen alone
        ScaledRows out(width, height, data_.size() + std::uint64_t{4} * width * height, request);
        if (!icc_.empty())
            out.SetColours(
                ColourConversion::From(icc_.data(), icc_.size(), ColourConversion::Input::Bgr, ColourTarget::Screen));
        for (int y = 0; y < height; ++y) {
            if (y % 64 == 0) CheckCancel(request);
            out.PushRgba(canvas + static_cast<std::size_t>(y) * width * 4);
        }
        auto picture = out.Finish();
        picture->SetSource(key_);
        picture->SetAnimation({static_cast<std::uint32_t>(index_), delay, OpenWebpFrames});
        return AnimationFrame{std::move(picture), delay};
    }

private:
    void Open(const std::atomic<bool>& cancel) {
        const PictureFile file(key_.path);
        if (!(file.key() == key_)) throw platform::Error("the file has changed since it was opened");
        // The canvas and the file, as the first frame's check counted them.
        platform::CheckBudget(file.size(), canvasBytes_);
        data_ = ReadWhole(file, &cancel);
        animation_ = AnimationOf(data_);
        if (!WebPAnimDecoderGetInfo(animation_.get(), &info_)) Broken("the WebP animation is damaged");
        icc_ = platform::WebpIccProfile(file.Reader(), file.size());
    }

    FileKey key_;
    std::uint64_t canvasBytes_;
    std::vector<std::uint8_t> data_;  // libwebp reads from it as it goes
    std::unique_ptr<WebPAnimDecoder, DeleteAnimation> animation_;
    WebPAnimInfo info_{};
    std::vector<std::uint8_t> icc_;
    int first_;       // the frame on show when the source was opened
    int index_ = -1;  // the last frame composed
    int before_ = 0;  // when the last frame composed began to show, in ms from the start
    int played_ = 0;  // plays through the file finished
};

std::unique_ptr<FrameSource> OpenWebpFrames(const Win32Picture& shown) {
    return std::make_unique<WebpFrames>(shown);
}

// An animation's first frame (or the one asked for): libwebp puts it together on the canvas, held
// whole with the file; upright as the file's EXIF orientation says.
std::shared_ptr<Win32Picture> FirstFrame(const PictureFile& file, const platform::PictureFacts& facts,
                                         const DecodeRequest& request) {
    platform::CheckBudget(file.size(), facts.decoderBytes);
    const std::vector<std::uint8_t> data = ReadWhole(file, request.cancel);
    const auto animation = AnimationOf(data);
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(animation.get(), &info) || info.canvas_width != facts.width ||
        info.canvas_height != facts.height)
        Broken("the WebP animation's canvas is not the one its header declares");
    const int width = static_cast<int>(info.canvas_width), height = static_cast<int>(info.canvas_height);
    // Turned upright, the canvas is copied once more.
    const int orientation = platform::WebpOrientation(file.Reader(), file.size());
    const platform::Size shown = platform::ShownSize(orientation, width, height);
    const std::uint64_t canvasBytes = std::uint64_t{facts.width} * facts.height * 4;
    ScaledRows out(shown.width, shown.height, facts.decoderBytes + file.size() + (orientation == 1 ? 0 : canvasBytes),
                   request);
    std::uint8_t* canvas = nullptr;
    int timestamp = 0, before = 0;
    if (!WebPAnimDecoderGetNext(animation.get(), &canvas, &timestamp))
        Broken("the WebP animation's first frame is damaged");
    // The frame on show, when another than the first is asked for again (a copy of it whole).
    std::uint32_t frame = 0;
    while (frame < request.frame && WebPAnimDecoderHasMoreFrames(animation.get())) {
        CheckCancel(request);
        before = timestamp;
        if (!WebPAnimDecoderGetNext(animation.get(), &canvas, &timestamp)) Broken("the WebP animation is damaged");
        ++frame;
    }
    std::vector<std::uint8_t> upright;
    if (orientation != 1) {
        upright.resize(static_cast<std::size_t>(canvasBytes));
        for (int y = 0; y < height; ++y) {
            const platform::RowStep step = platform::ShownRow(orientation, width, height, y);
            int sx = step.first.x, sy = step.first.y;
            const std::uint8_t* from = canvas + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x, from += 4, sx += step.dx, sy += step.dy)
                std::memcpy(upright.data() + (static_cast<std::size_t>(sy) * shown.width + sx) * 4, from, 4);
        }
        canvas = upright.data();
    }
    const std::vector<std::uint8_t> icc = platform::WebpIccProfile(file.Reader(), file.size());
    out.SetColours(ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, request.colours));
    for (int y = 0; y < shown.height; ++y) {
        if (y % 64 == 0) CheckCancel(request);
        out.PushRgba(canvas + static_cast<std::size_t>(y) * shown.width * 4);
    }
    auto picture = out.Finish();
    // It plays, upright ones only: an animation turned by its EXIF shows its first frame.
    if (info.frame_count > 1 && orientation == 1)
        picture->SetAnimation({frame, FrameDelayMs(timestamp - before), OpenWebpFrames});
    return picture;
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeWebp(const PictureFile& file, const platform::PictureFacts& facts,
                                         const DecodeRequest& request) {
    FileStream stream = StreamOf(file);
    std::span<const std::uint8_t> block = stream.Next();
    WebPBitstreamFeatures features{};
    if (const VP8StatusCode status = WebPGetFeatures(block.data(), block.size(), &features); status != VP8_STATUS_OK)
        Broken(Why(status));
    if (features.has_animation) return FirstFrame(file, facts, request);
    const int width = features.width, height = features.height;
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) != facts.width ||
        static_cast<std::uint32_t>(height) != facts.height)
        Broken("the WebP picture's size is not the one its header declares");

    const int orientation = platform::WebpOrientation(file.Reader(), file.size());
    const bool quarter = platform::OnItsSide(orientation);
    // What the decode holds at scale n/8: our bitmap (twice while it is turned upright), the
    // decoder's own memory, the file's data as libwebp gathers it, and a picture with alpha first
    // decoded to 32 bits.
    const platform::ScalePlan plan =
        platform::PlanScale(width, height, platform::Transposed(request.need, quarter), request.whole,
                            [&](std::uint64_t w, std::uint64_t h) {
                                return platform::BitmapBytes(w, h) * (orientation == 1 ? 1 : 2) +
                                       (features.has_alpha ? w * h * 4 : 0) + facts.decoderBytes + file.size();
                            });
    const int eighths = plan.eighths;
    const int w = platform::ScaledLength(width, eighths), h = platform::ScaledLength(height, eighths);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) Broken("the WebP decoder is of another version");
    // The loop filter runs on a second thread beside the decoding.
    config.options.use_threads = 1;
    if (eighths < 8) {
        config.options.use_scaling = 1;
        config.options.scaled_width = w;
        config.options.scaled_height = h;
    }
    // Rows the data never reaches stay white.
    Pixels pixels = Pixels::Create(w, h, true);
    std::vector<std::uint8_t> bgra;
    WebPRGBABuffer& target = config.output.u.RGBA;
    if (features.has_alpha) {
        // Premultiplied: laid on white, a colour is itself plus what the alpha leaves of white.
        bgra.assign(static_cast<std::size_t>(w) * h * 4, 0);
        config.output.colorspace = MODE_bgrA;
        target.rgba = bgra.data();
        target.stride = w * 4;
    } else {
        config.output.colorspace = MODE_BGR;
        target.rgba = pixels.bits();
        target.stride = pixels.stride();
    }
    target.size = static_cast<std::size_t>(target.stride) * h;
    config.output.is_external_memory = 1;

    CheckCancel(request);
    const std::unique_ptr<WebPIDecoder, DeleteIncremental> decoder(WebPIDecode(block.data(), block.size(), &config));
    if (!decoder) Broken("the WebP header is damaged");
    // The file a block at a time, as libwebp asks for more.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (; !block.empty(); block = stream.Next()) {
        status = WebPIAppend(decoder.get(), block.data(), block.size());
        if (status != VP8_STATUS_SUSPENDED) break;
        CheckCancel(request);
    }
    if (status != VP8_STATUS_OK) {
        // The data ended early or went bad: the rows decoded before it are shown.
        int rows = 0;
        if (!WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) || rows <= 0)
            Broken(Why(status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status));
        // Below those, rows the decoder had begun may hold part of a row of blocks: white.
        for (int y = rows; y < h; ++y) {
            if (features.has_alpha)
                std::memset(bgra.data() + static_cast<std::size_t>(y) * w * 4, 0, static_cast<std::size_t>(w) * 4);
            else
                std::memset(pixels.row(y), 255, static_cast<std::size_t>(w) * 3);
        }
    }
    bool blended = false;
    if (features.has_alpha)
        for (int y = 0; y < h; ++y)
            if (platform::LayOnBackground(bgra.data() + static_cast<std::size_t>(y) * w * 4,
                                          platform::AlphaPixels::PremultipliedBgra, w, request.background,
                                          pixels.row(y)))
                blended = true;
    // The picture's colours, converted at the scale decoded.
    const std::vector<std::uint8_t> icc = platform::WebpIccProfile(file.Reader(), file.size());
    const auto colours = ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, request.colours);
    if (colours)
        for (int y = 0; y < h; ++y) colours->Convert(pixels.row(y), pixels.row(y), w);
    const PixelSize natural = platform::Transposed({width, height}, quarter);
    if (orientation != 1) pixels = Upright(pixels, orientation);
    auto picture = Win32Picture::Make(std::move(pixels), natural.width, natural.height, {plan.eighths, plan.ceiling});
    MarkScreenOnly(*picture, colours && colours->ScreenOnly(), blended, request.background);
    picture->SetColoursManaged(true);
    return picture;
}

}  // namespace lc::win32
