#include "platform/win32/decoding/formats/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/GifCanvas.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

namespace {

using platform::GifCanvas;

// One pass through a GIF file with giflib's record-by-record reader.
class GifStream {
public:
    explicit GifStream(const PictureFile& file) : data_(file, kReadChunk) {
        int error = 0;
        gif_ = DGifOpen(this, &GifStream::Read, &error);
        if (!gif_) throw platform::Error(std::string("not a GIF picture: ") + GifErrorString(error));
    }
    ~GifStream() {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifStream(const GifStream&) = delete;
    GifStream& operator=(const GifStream&) = delete;

    // Reads up to the next frame and composes it on `canvas`; false when the file holds no more
    // (its trailer, its end, or damage). A frame whose data is cut short is composed as far as it
    // goes, and is the last.
    bool Next(GifCanvas& canvas, const std::atomic<bool>* cancel) {
        if (!pending_ && !Advance()) return false;
        pending_ = false;
        if (DGifGetImageHeader(gif_) == GIF_ERROR) return Stop();
        const GifImageDesc& d = gif_->Image;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        std::uint8_t palette[256 * 3] = {};
        const int colours = map ? std::min(map->ColorCount, 256) : 0;
        for (int i = 0; i < colours; ++i) {
            palette[i * 3] = map->Colors[i].Red;
            palette[i * 3 + 1] = map->Colors[i].Green;
            palette[i * 3 + 2] = map->Colors[i].Blue;
        }
        canvas.BeginFrame({d.Left, d.Top, d.Width, d.Height}, platform::GifDisposalOf(control_.disposal), palette,
                          colours, control_.transparent);
        delayMs_ = platform::GifFrameDelayMs(control_.delay);
        control_ = {};
        if (d.Width <= 0 || d.Height <= 0) {
            // Nothing to draw: its data is passed over.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return Stop(true);
            while (block)
                if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return Stop(true);
            return true;
        }
        row_.resize(static_cast<std::size_t>(d.Width));
        // A frame far larger than the screen (a few bytes of data can claim billions of pixels)
        // is read no further than a frame as large as the screen could need: the rest, off the
        // screen or not, would only keep the window waiting. It is then the last frame.
        const std::uint64_t area = std::uint64_t(canvas.width()) * std::uint64_t(canvas.height());
        const std::uint64_t most = std::max<std::uint64_t>(kFramePixels, area * 4) / std::uint64_t(d.Width);
        const int rows =
            static_cast<int>(std::min<std::uint64_t>(std::uint64_t(d.Height), std::max<std::uint64_t>(most, 1)));
        for (int i = 0; i < rows; ++i) {
            CheckCancel(cancel);
            if (DGifGetLine(gif_, row_.data(), d.Width) == GIF_ERROR) return Stop(true);
            canvas.PutRow(platform::GifRowAt(i, d.Height, d.Interlace), row_.data());
        }
        return rows == d.Height || Stop(true);
    }

    // Whether another frame follows the last one read.
    bool MoreFollow() { return pending_ || (!ended_ && (pending_ = Advance())); }

    [[nodiscard]] int screenWidth() const { return gif_->SWidth; }
    [[nodiscard]] int screenHeight() const { return gif_->SHeight; }
    [[nodiscard]] int delayMs() const { return delayMs_; }
    [[nodiscard]] const std::optional<int>& loopCount() const { return loopCount_; }

private:
    // giflib asks for a few bytes at a time (a sub-block, a length). A read error ends the data as
    // the end of the file does.
    static int Read(GifFileType* gif, GifByteType* out, int count) {
        auto* self = static_cast<GifStream*>(gif->UserData);
        return count <= 0 ? 0 : static_cast<int>(self->data_.Read(out, static_cast<std::size_t>(count)));
    }

    // `returns`: what the caller answers (a frame cut short is still a frame).
    bool Stop(bool returns = false) {
        ended_ = true;
        return returns;
    }

    // Reads the records before the next frame, taking what its extensions say; true at an image.
    bool Advance() {
        if (ended_) return false;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return Stop();
            if (type == IMAGE_DESC_RECORD_TYPE) return true;
            if (type != EXTENSION_RECORD_TYPE) return Stop();  // the trailer
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return Stop();
            bool looping = false;
            if (block && code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
                control_.disposal = (block[1] >> 2) & 7;
                control_.delay = block[2] | block[3] << 8;
                control_.transparent = (block[1] & 1) ? block[4] : -1;
            } else if (block && code == APPLICATION_EXT_FUNC_CODE && block[0] == 11) {
                looping =
                    std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0;
            }
            for (;;) {
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return Stop();
                if (!block) break;
                if (looping && block[0] >= 3 && block[1] == 1) loopCount_ = block[2] | block[3] << 8;
            }
        }
    }

    struct Control {
        int disposal = 0, delay = 0, transparent = -1;
    };

    static constexpr std::size_t kReadChunk = 64 * 1024;
    static constexpr std::uint64_t kFramePixels = 64ull << 20;
    FileStream data_;  // the file, read a block at a time
    GifFileType* gif_ = nullptr;
    bool pending_ = false;  // an image descriptor's separator has been read
    bool ended_ = false;
    Control control_;  // for the next frame
    int delayMs_ = 0;  // of the last frame read
    std::optional<int> loopCount_;
    std::vector<GifPixelType> row_;
};

// The composed screen, scaled for the view, as a picture.
std::shared_ptr<Win32Picture> Shown(const GifCanvas& canvas, std::uint64_t decoderBytes, const DecodeRequest& request) {
    ScaledRows rows(canvas.width(), canvas.height(), decoderBytes, request);
    for (int y = 0; y < canvas.height(); ++y) {
        if ((y & 63) == 0) CheckCancel(request);
        rows.PushRgba(canvas.Row(y));
    }
    return rows.Finish();
}

// The composed screen at exactly `need` (no larger than the screen), for a view that shows it at
// that size: an animation's frames are painted as they come, with no scaling of their own.
std::shared_ptr<Win32Picture> ShownAt(const GifCanvas& canvas, platform::PixelSize need,
                                      const std::atomic<bool>& cancel) {
    const int w = std::clamp(need.width, 1, canvas.width()), h = std::clamp(need.height, 1, canvas.height());
    Pixels pixels = Pixels::Create(w, h, false);
    // Frames are for the screen alone: what nothing drew shows the view's own colour.
    const std::uint32_t back = ViewBackground();
    bool blended = false;
    if (w == canvas.width() && h == canvas.height()) {
        for (int y = 0; y < h; ++y) {
            if ((y & 63) == 0) CheckCancel(&cancel);
            if (platform::LayOnBackground(canvas.Row(y), platform::AlphaPixels::Rgba, w, back, pixels.row(y)))
                blended = true;
        }
    } else {
        platform::RowResampler rows(canvas.width(), canvas.height(), w, h, pixels.bits(), pixels.stride(), back);
        for (int y = 0; y < canvas.height(); ++y) {
            if ((y & 63) == 0) CheckCancel(&cancel);
            rows.PushRgba(canvas.Row(y));
        }
        blended = rows.Blended();
    }
    const int eighths = std::clamp(8 * w / canvas.width(), 1, 8);
    auto picture = Win32Picture::Make(std::move(pixels), canvas.width(), canvas.height(), {eighths, 8});
    MarkScreenOnly(*picture, false, blended, back);
    return picture;
}

std::unique_ptr<FrameSource> OpenGifFrames(const Win32Picture& shown);

// The frames after one on show: the file opened again, each frame composed on the screen in turn.
class GifFrames final : public FrameSource {
public:
    GifFrames(const Win32Picture& shown)
        : key_(shown.key()),
          file_(std::make_unique<PictureFile>(shown.key().path)),
          canvas_(shown.PixelWidth(), shown.PixelHeight()),
          first_(shown.animation().frame) {
        if (!(file_->key() == key_)) throw platform::Error("the file has changed since it was opened");
        stream_ = std::make_unique<GifStream>(*file_);
    }

    std::optional<AnimationFrame> Next(platform::PixelSize need, const std::atomic<bool>& cancel) override {
        // The frames up to the one on show are composed again without being shown.
        while (index_ < first_) {
            if (!stream_->Next(canvas_, &cancel)) return std::nullopt;
            ++index_;
        }
        for (int wraps = 0; wraps < 2; ++wraps) {
            if (stream_->Next(canvas_, &cancel)) {
                ++index_;
                auto picture = ShownAt(canvas_, need, cancel);
                picture->SetSource(key_);
                picture->SetAnimation({static_cast<std::uint32_t>(index_), stream_->delayMs(), OpenGifFrames});
                return AnimationFrame{std::move(picture), stream_->delayMs()};
            }
            // The end of the file: one play through is over.
            const int plays = platform::GifPlays(stream_->loopCount());
            if (index_ < 0 || (plays != 0 && ++played_ >= plays)) return std::nullopt;
            stream_.reset();
            stream_ = std::make_unique<GifStream>(*file_);
            canvas_.Clear();
            index_ = -1;
            first_ = 0;
        }
        return std::nullopt;
    }

private:
    FileKey key_;
    std::unique_ptr<PictureFile> file_;
    std::unique_ptr<GifStream> stream_;
    GifCanvas canvas_;
    int first_;       // the frame on show when the source was opened
    int index_ = -1;  // the last frame composed
    int played_ = 0;  // plays through the file finished
};

std::unique_ptr<FrameSource> OpenGifFrames(const Win32Picture& shown) {
    return std::make_unique<GifFrames>(shown);
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeGif(const PictureFile& file, const platform::PictureFacts& facts,
                                        const DecodeRequest& request) {
    GifStream stream(file);
    GifCanvas canvas(static_cast<int>(facts.width), static_cast<int>(facts.height));
    long long last = -1;  // the last frame composed
    while (last < request.frame && stream.Next(canvas, request.cancel)) ++last;
    if (last < 0) throw platform::Error("the GIF file holds no image");
    const auto shown = static_cast<std::uint32_t>(last);
    const bool animated = shown > 0 || stream.MoreFollow();
    auto picture = Shown(canvas, facts.decoderBytes, request);
    if (animated) picture->SetAnimation({shown, stream.delayMs(), OpenGifFrames});
    return picture;
}

}  // namespace lc::win32
