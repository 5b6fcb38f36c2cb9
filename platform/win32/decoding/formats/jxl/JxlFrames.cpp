#include "platform/win32/decoding/formats/jxl/JxlFrames.h"

#include <jxl/decode.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/picture/JxlHeader.h"
#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/formats/jxl/JxlColours.h"
#include "platform/win32/decoding/formats/jxl/JxlSession.h"
#include "platform/win32/decoding/formats/jxl/RowAssembly.h"

namespace lc::win32 {

namespace {

// The frames after the one on show: the file opened again and read through libjxl from its
// start, passing over the frames up to the one on show, then each frame scaled for the view as it
// comes, with how long it stays; from the start again as often as the file loops. A frame libjxl
// finds broken ends the play: the one before it stays on show.
class JxlFrames final : public FrameSource {
public:
    explicit JxlFrames(const Win32Picture& shown)
        : key_(shown.key()), first_(shown.animation().frame), index_(static_cast<long long>(first_)) {}

    std::optional<AnimationFrame> Next(platform::PixelSize need, const std::atomic<bool>& cancel) override {
        if (!session_) Open(cancel);
        session_->SetCancel(&cancel);
        for (int wraps = 0; wraps < 2; ++wraps) {
            bool ended = false;
            if (auto frame = Decode(need, cancel, ended)) return frame;
            if (!ended) return std::nullopt;  // broken
            // One play through is over: a loop count of 0 plays for ever. A file of one frame
            // has nothing to play.
            const std::uint32_t plays = info_.animation.num_loops;
            if (index_ <= 0 || (plays != 0 && static_cast<std::uint32_t>(++played_) >= plays)) return std::nullopt;
            session_->Rewind(JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
            index_ = -1;
        }
        return std::nullopt;
    }

private:
    // The file, its header and its colours; libjxl then passes over the frames up to the one on show.
    void Open(const std::atomic<bool>& cancel) {
        file_ = std::make_unique<PictureFile>(key_.path);
        if (!(file_->key() == key_)) throw platform::Error("the file has changed since it was opened");
        // What the decoder holds besides the bitmap, as the first frame's check counted it.
        decoderBytes_ = platform::ReadPictureFacts(file_->Reader(), file_->size(), 96).decoderBytes;
        session_ = std::make_unique<JxlSession>(
            *file_, &cancel, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
        JxlDecoder* d = session_->get();
        for (;;) {
            const JxlDecoderStatus status = session_->Next();
            if (status == JXL_DEC_BASIC_INFO) {
                if (JxlDecoderGetBasicInfo(d, &info_) != JXL_DEC_SUCCESS) RefuseJxl("libjxl cannot read the header");
                const bool turned = info_.orientation >= JXL_ORIENT_TRANSPOSE;
                width_ = turned ? info_.ysize : info_.xsize, height_ = turned ? info_.xsize : info_.ysize;
                if (width_ > 0x7FFFFFFF || height_ > 0x7FFFFFFF) throw platform::TooLargeToOpen();
                format_ = JxlRowFormat(d, info_);
                JxlDecoderSkipFrames(d, first_ + 1);
                continue;
            }
            if (status == JXL_DEC_COLOR_ENCODING) {
                colours_ = JxlColours::Read(d, info_.intensity_target);
                colours_.Adjust(format_);
                return;
            }
            CheckCancel(&cancel);
            if (session_->refused()) throw platform::TooLargeToOpen();
            RefuseJxl("libjxl found the data broken");
        }
    }

    // The next frame; nothing at the end of the file (`ended`) or at a frame that is broken.
    std::optional<AnimationFrame> Decode(platform::PixelSize need, const std::atomic<bool>& cancel, bool& ended) {
        DecodeRequest request;
        request.need = need;
        request.cancel = &cancel;
        request.background = ViewBackground();  // frames are for the screen alone
        std::optional<ScaledRows> rows;
        std::optional<RowAssembly> assembly;
        JxlFrameHeader header{};
        JxlDecoder* d = session_->get();
        for (;;) {
            const JxlDecoderStatus status = session_->Next();
            if (status == JXL_DEC_FRAME) {
                if (JxlDecoderGetFrameHeader(d, &header) != JXL_DEC_SUCCESS) return std::nullopt;
                assembly.reset();
                // The budget, as for the first frame: what this frame's decode holds at once.
                const std::size_t heldRows = std::min<std::size_t>(height_, kJxlHeldRows);
                rows.emplace(static_cast<int>(width_), static_cast<int>(height_),
                             decoderBytes_ + kJxlInputChunk * 2 +
                                 JxlExtraBytes(info_, width_, heldRows, static_cast<int>(format_.num_channels)),
                             request);
                colours_.ApplyTo(*rows, ColourTarget::Screen);
                assembly.emplace(*rows, static_cast<int>(width_), static_cast<int>(format_.num_channels), heldRows);
                assembly->SetCurve(colours_.Curve());
                continue;
            }
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                if (!assembly || !SendRows(d, format_, *assembly)) return std::nullopt;
                continue;
            }
            if (status == JXL_DEC_FULL_IMAGE) {
                CheckCancel(request);
                if (!rows || !assembly || assembly->failed() || assembly->rowsDone() != static_cast<int>(height_))
                    return std::nullopt;
                ++index_;
                const int delay = platform::JxlFrameDelayMs(header.duration, info_.animation.tps_numerator,
                                                            info_.animation.tps_denominator);
                auto picture = rows->Finish();
                picture->SetSource(key_);
                picture->SetAnimation({static_cast<std::uint32_t>(index_), delay, OpenJxlFrames});
                return AnimationFrame{std::move(picture), delay};
            }
            if (status == JXL_DEC_SUCCESS) {
                ended = true;
                return std::nullopt;
            }
            // An error, or the data ended early: the frame before stays.
            CheckCancel(&cancel);
            if (session_->refused()) throw platform::TooLargeToOpen();
            return std::nullopt;
        }
    }

    FileKey key_;
    std::uint32_t first_;  // the frame on show when the source was opened
    long long index_;      // the last frame passed over or given
    int played_ = 0;       // plays through the file finished
    std::unique_ptr<PictureFile> file_;
    std::unique_ptr<JxlSession> session_;
    JxlBasicInfo info_{};
    std::uint32_t width_ = 0, height_ = 0;  // the canvas, upright
    JxlPixelFormat format_{};
    JxlColours colours_;
    std::uint64_t decoderBytes_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenJxlFrames(const Win32Picture& shown) {
    return std::make_unique<JxlFrames>(shown);
}

}  // namespace lc::win32
