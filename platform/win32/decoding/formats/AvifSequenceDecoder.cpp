#include "platform/win32/decoding/formats/AvifSequenceDecoder.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/AvifSequence.h"
#include "platform/picture/HdrToneMap.h"
#include "platform/picture/YcbcrToRgb.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/formats/Av1Track.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

using platform::AvifSequence;

// The sequence, when the file's brands name one and it holds a track of AV1 pictures.
std::optional<AvifSequence> SequenceOf(const PictureFile& file) {
    std::array<std::uint8_t, 64> head{};
    const std::size_t got = file.ReadAt(0, head.data(), head.size());
    if (!platform::IsAvifSequenceStart(std::span<const std::uint8_t>(head.data(), got))) return std::nullopt;
    return platform::ReadAvifSequence(file.Reader(), file.size());
}

// The colours of the frames: the track's `colr` (a profile, or the primaries its nclx names, with
// sRGB's curve as for a still AVIF), else what the AV1 stream says.
std::unique_ptr<ColourConversion> ColoursOf(const platform::AvifColours& colours, const Dav1dSequenceHeader* stream,
                                            ColourTarget target) {
    if (!colours.icc.empty())
        return ColourConversion::From(colours.icc.data(), colours.icc.size(), ColourConversion::Input::Bgr, target);
    const int code = colours.nclx ? colours.primaries : stream ? static_cast<int>(stream->pri) : 2;
    const std::optional<platform::CicpChromaticities> xy = platform::CicpPrimaries(static_cast<std::uint16_t>(code));
    if (!xy) return ColourConversion::FromSrgb(ColourConversion::Input::Bgr, target);
    ColourConversion::Signal signal;
    std::copy_n(xy->white, 2, signal.white), std::copy_n(xy->red, 2, signal.red);
    std::copy_n(xy->green, 2, signal.green), std::copy_n(xy->blue, 2, signal.blue);
    return ColourConversion::FromSignal(signal, target);
}

// A frame's planes as rows of 8-bit BGR: each chroma sample taken for the pixels it covers, with
// the matrix, range and transfer the track's nclx says, else the AV1 stream's, as a still AVIF's
// planes are.
class FrameRows {
public:
    FrameRows(const Dav1dPicture& picture, const platform::AvifColours& colours) : p_(picture) {
        const Dav1dSequenceHeader* stream = picture.seq_hdr;
        const int matrix = colours.nclx ? colours.matrix : stream ? static_cast<int>(stream->mtrx) : 2;
        const int primaries = colours.nclx ? colours.primaries : stream ? static_cast<int>(stream->pri) : 2;
        full_ = colours.nclx ? colours.fullRange : stream && stream->color_range != 0;
        grey_ = picture.p.layout == DAV1D_PIXEL_LAYOUT_I400;
        depth_ = picture.p.bpc;
        const auto pixel = platform::YcbcrToRgb::For(grey_ ? 2 : matrix, full_, depth_, primaries);
        if (!pixel)
            throw platform::Error(
                "cannot decode the picture: its colours are coded in a way this program does not know");
        // A PQ or HLG sequence is tone mapped from its coded values, before anything is narrowed
        // to 8 bits, as a still HDR picture is; the track says nothing of its brightest light.
        const int transfer = colours.nclx ? colours.transfer : stream ? static_cast<int>(stream->trc) : 2;
        const auto curve = platform::HdrToneMap::CurveOf(transfer);
        pixel_ = curve
                     ? pixel->WithCurve(platform::HdrToneMap(*curve, platform::HdrToneMap::kUnknownPeak).Table(depth_))
                     : *pixel;
        shiftX_ = picture.p.layout == DAV1D_PIXEL_LAYOUT_I420 || picture.p.layout == DAV1D_PIXEL_LAYOUT_I422 ? 1 : 0;
        shiftY_ = picture.p.layout == DAV1D_PIXEL_LAYOUT_I420 ? 1 : 0;
    }

    void Row(int y, std::uint8_t* out) const {
        if (depth_ == 8)
            Convert<std::uint8_t>(y, out);
        else
            Convert<std::uint16_t>(y, out);
    }

    // Row y of the luma plane as alpha, 8 bits, full range.
    void Alpha(int y, std::uint8_t* out, int step) const {
        const int top = (1 << depth_) - 1, offset = 16 << (depth_ - 8), span = 219 << (depth_ - 8);
        for (int x = 0; x < p_.p.w; ++x, out += step) {
            int v = depth_ == 8 ? Plane<std::uint8_t>(0, y)[x] : Plane<std::uint16_t>(0, y)[x];
            if (!full_) v = std::clamp((v - offset) * top / span, 0, top);
            out[0] = static_cast<std::uint8_t>(depth_ == 8 ? v : (v * 255 + top / 2) / top);
        }
    }

private:
    template <class Sample>
    const Sample* Plane(int i, int row) const {
        const std::ptrdiff_t stride = p_.stride[i == 0 ? 0 : 1];
        return reinterpret_cast<const Sample*>(static_cast<const std::uint8_t*>(p_.data[i]) + row * stride);
    }

    template <class Sample>
    void Convert(int y, std::uint8_t* out) const {
        const Sample* luma = Plane<Sample>(0, y);
        const Sample* cb = grey_ ? nullptr : Plane<Sample>(1, y >> shiftY_);
        const Sample* cr = grey_ ? nullptr : Plane<Sample>(2, y >> shiftY_);
        const int half = 1 << (depth_ - 1);
        for (int x = 0; x < p_.p.w; ++x, out += 3) {
            const int cx = x >> shiftX_;
            pixel_->Pixel(luma[x], grey_ ? 0 : cb[cx] - half, grey_ ? 0 : cr[cx] - half, out);
        }
    }

    const Dav1dPicture& p_;
    std::optional<platform::YcbcrToRgb> pixel_;
    int depth_ = 8, shiftX_ = 0, shiftY_ = 0;
    bool grey_ = false, full_ = true;
};

// The decoders of a sequence's tracks, over the file; alpha's is opened with its first frame.
struct Tracks {
    Tracks(const PictureFile& f, const AvifSequence& s) : file(f), sequence(s), colour(f, s.colour, 0) {}
    const PictureFile& file;
    const AvifSequence& sequence;
    Av1Track colour;
    std::optional<Av1Track> alpha;
};

// Frame `index` of the alpha track, decoded on a thread of its own beside the colour's: it opens
// its decoder and decodes while the colour frame does, on one thread (it is one plane, and small).
class AlphaBeside {
public:
    AlphaBeside(Tracks& tracks, std::size_t index, const std::atomic<bool>* cancel) {
        if (!tracks.sequence.alpha) return;
        const auto decode = [&tracks, index, cancel, this] {
            try {
                if (!tracks.alpha) tracks.alpha.emplace(tracks.file, *tracks.sequence.alpha, 1);
                frame_ = &tracks.alpha->Decode(index, cancel);
            } catch (...) {
                failure_ = std::current_exception();
            }
        };
        try {
            thread_ = std::jthread(decode);
        } catch (const std::system_error&) {
            decode();  // no thread to be had: in turn
        }
    }
    // The frame, once decoded; rethrows its failure.
    const Dav1dPicture& Get() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return *frame_;
    }

private:
    const Dav1dPicture* frame_ = nullptr;
    std::exception_ptr failure_;
    std::jthread thread_;  // joined before its frame is read, and on every way out
};

// What a frame's decode holds besides our bitmap: each track's decoder and the largest sample.
std::uint64_t HeldBytes(const AvifSequence& sequence) {
    std::uint64_t largest = 0;
    for (const auto& s : sequence.colour.samples) largest = std::max<std::uint64_t>(largest, s.size);
    std::uint64_t held = Av1Track::HeldBytes(sequence.colour) + largest;
    if (sequence.alpha) held += Av1Track::HeldBytes(*sequence.alpha) + largest;
    return held;
}

// Frame `index` decoded and scaled as the request asks.
std::shared_ptr<Win32Picture> Frame(const AvifSequence& sequence, Tracks& tracks, std::size_t index,
                                    const DecodeRequest& request) {
    AlphaBeside beside(tracks, index, request.cancel);
    const Dav1dPicture& colour = tracks.colour.Decode(index, request.cancel);
    const Dav1dPicture* alpha = sequence.alpha ? &beside.Get() : nullptr;
    const int width = static_cast<int>(sequence.colour.width), height = static_cast<int>(sequence.colour.height);
    ScaledRows out(width, height, HeldBytes(sequence), request);
    out.SetColours(ColoursOf(sequence.colour.colours, colour.seq_hdr, request.colours));
    const FrameRows rows(colour, sequence.colour.colours);
    std::optional<FrameRows> alphaRows;
    if (alpha) alphaRows.emplace(*alpha, sequence.alpha->colours);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3), rgba(alpha ? std::size_t(width) * 4 : 0);
    for (int y = 0; y < height; ++y) {
        if (y % 64 == 0) CheckCancel(request);
        rows.Row(y, bgr.data());
        if (!alphaRows) {
            out.PushBgr(bgr.data());
            continue;
        }
        for (int x = 0; x < width; ++x) {
            rgba[x * 4] = bgr[x * 3 + 2], rgba[x * 4 + 1] = bgr[x * 3 + 1], rgba[x * 4 + 2] = bgr[x * 3];
        }
        alphaRows->Alpha(y, rgba.data() + 3, 4);
        out.PushRgba(rgba.data());
    }
    return out.Finish();
}

int DelayOf(const AvifSequence& sequence, std::size_t index) {
    return platform::AvifFrameDelayMs(sequence.colour.samples[index].duration, sequence.colour.timescale);
}

std::unique_ptr<FrameSource> OpenAvifFrames(const Win32Picture& shown);

// The frames after the one on show: the file opened again, its table read again, and each frame
// decoded in turn, from the first again as often as the file says it plays.
class AvifFrames final : public FrameSource {
public:
    explicit AvifFrames(const Win32Picture& shown) : key_(shown.key()), index_(shown.animation().frame) {}

    std::optional<AnimationFrame> Next(platform::PixelSize need, const std::atomic<bool>& cancel) override {
        if (!tracks_) Open();
        std::size_t next = index_ + 1;
        if (next >= sequence_->colour.samples.size()) {
            // One play through is over: a play count of 0 plays for ever.
            if (sequence_->plays != 0 && ++played_ >= sequence_->plays) return std::nullopt;
            next = 0;
        }
        DecodeRequest request;
        request.need = need;
        request.cancel = &cancel;
        request.background = ViewBackground();  // frames are for the screen alone
        std::shared_ptr<Win32Picture> picture;
        try {
            picture = Frame(*sequence_, *tracks_, next, request);
        } catch (const Cancelled&) {
            throw;
        } catch (const platform::Error& e) {
            // A damaged frame: the one before it stays on show.
            TraceFailure(L"the AVIF sequence's next frame", e);
            return std::nullopt;
        }
        index_ = next;
        const int delay = DelayOf(*sequence_, next);
        picture->SetSource(key_);
        picture->SetAnimation({static_cast<std::uint32_t>(next), delay, OpenAvifFrames});
        return AnimationFrame{std::move(picture), delay};
    }

private:
    void Open() {
        file_ = std::make_unique<PictureFile>(key_.path);
        if (!(file_->key() == key_)) throw platform::Error("the file has changed since it was opened");
        sequence_ = SequenceOf(*file_);
        if (!sequence_) throw platform::Error("the AVIF sequence is gone from its file");
        tracks_ = std::make_unique<Tracks>(*file_, *sequence_);
    }

    FileKey key_;
    std::size_t index_;  // the frame on show
    std::unique_ptr<PictureFile> file_;
    std::optional<AvifSequence> sequence_;
    std::unique_ptr<Tracks> tracks_;
    int played_ = 0;  // plays through the file finished
};

std::unique_ptr<FrameSource> OpenAvifFrames(const Win32Picture& shown) {
    return std::make_unique<AvifFrames>(shown);
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeAvifSequence(const PictureFile& file, const platform::PictureFacts& facts,
                                                 const DecodeRequest& request) {
    const std::optional<AvifSequence> sequence = SequenceOf(file);
    // The budget was checked for the still picture's size: a sequence of another size is not
    // what the file shows first, and its still picture stands for it.
    if (!sequence || sequence->colour.width != facts.width || sequence->colour.height != facts.height) return nullptr;
    const std::size_t index = std::min<std::size_t>(request.frame, sequence->colour.samples.size() - 1);
    platform::CheckBudget(platform::BitmapBytes((facts.width + 7) / 8, (facts.height + 7) / 8), HeldBytes(*sequence));
    // What the decode holds is dav1d's frames, not what the header's check took a still picture's to be.
    if (request.holding) {
        const std::uint64_t w = std::min<std::uint64_t>(facts.width, static_cast<std::uint64_t>(request.need.width));
        const std::uint64_t h = std::min<std::uint64_t>(facts.height, static_cast<std::uint64_t>(request.need.height));
        *request.holding = platform::BitmapBytes(std::max<std::uint64_t>(w, (facts.width + 7) / 8),
                                                 std::max<std::uint64_t>(h, (facts.height + 7) / 8)) +
                           HeldBytes(*sequence);
    }
    Tracks tracks(file, *sequence);
    auto picture = Frame(*sequence, tracks, index, request);
    if (sequence->colour.samples.size() > 1)
        picture->SetAnimation({static_cast<std::uint32_t>(index), DelayOf(*sequence, index), OpenAvifFrames});
    Mark(L"avif-sequence", std::to_wstring(sequence->colour.samples.size()) + L" frames");
    return picture;
}

}  // namespace lc::win32
