#include "platform/win32/decoding/formats/Av1Track.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/win32/decoding/DecoderKit.h"

namespace lc::win32 {

namespace {

[[noreturn]] void Damaged(std::size_t index, const char* why) {
    throw platform::Error("cannot decode the picture: the AVIF sequence's frame " + std::to_string(index + 1) + " " +
                          why);
}

}  // namespace

Av1Track::Av1Track(const PictureFile& file, const platform::AvifTrack& track, int threads)
    : file_(file), track_(track) {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    // Frames one at a time, each handed out as soon as it is decoded: the view asks for one at a
    // time, and frame threads would each hold a frame more. Tiles and rows still go on all cores.
    settings.n_threads =
        threads > 0 ? threads : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    settings.frame_size_limit = track.width * track.height;
    if (dav1d_open(&context_, &settings) < 0 || !context_)
        throw platform::Error("cannot decode the picture: the AV1 decoder cannot start");
}

Av1Track::~Av1Track() {
    Release();
    dav1d_close(&context_);
}

void Av1Track::Release() {
    if (held_) dav1d_picture_unref(&picture_);
    held_ = false;
}

std::uint64_t Av1Track::HeldBytes(const platform::AvifTrack& track) {
    // dav1d pads each plane by its borders and rounds its sides up to whole blocks.
    const std::uint64_t w = std::uint64_t{track.width} + 256, h = std::uint64_t{track.height} + 256;
    const std::uint64_t luma = w * h * (track.depth > 8 ? 2 : 1);
    const std::uint64_t chroma = track.monochrome ? 0 : 2 * luma >> (track.subsamplingX + track.subsamplingY);
    return 10 * (luma + chroma);
}

void Av1Track::DecodeSample(std::size_t index) {
    const platform::AvifSample& sample = track_.samples[index];
    Release();
    Dav1dData data{};
    std::uint8_t* bytes = dav1d_data_create(&data, sample.size);
    if (!bytes) throw platform::Error("cannot decode the picture: out of memory");
    bool read = false;
    try {
        read = file_.ReadAt(sample.offset, bytes, sample.size) == sample.size;
    } catch (const platform::Error&) {
    }
    if (!read) {
        dav1d_data_unref(&data);
        Damaged(index, "cannot be read");
    }
    // The whole sample goes in; its shown frame comes out (the last, should it show more than one).
    const auto take = [&] {
        Dav1dPicture next{};
        const int got = dav1d_get_picture(context_, &next);
        if (got == DAV1D_ERR(EAGAIN)) return false;
        if (got < 0) {
            dav1d_data_unref(&data);
            Damaged(index, "is damaged");
        }
        Release();
        picture_ = next;
        held_ = true;
        return true;
    };
    while (data.sz > 0) {
        const std::size_t before = data.sz;
        const int sent = dav1d_send_data(context_, &data);
        if (sent == 0 && data.sz == before) {  // taken without a byte taken: it would go round for ever
            dav1d_data_unref(&data);
            Damaged(index, "is damaged");
        }
        if (sent == DAV1D_ERR(EAGAIN)) {
            if (!take()) {  // it neither takes more data nor gives a frame
                dav1d_data_unref(&data);
                Damaged(index, "is damaged");
            }
        } else if (sent < 0) {
            dav1d_data_unref(&data);
            Damaged(index, "is damaged");
        }
    }
    while (take()) {
    }
    if (!held_) Damaged(index, "shows nothing");
    last_ = index;
    if (picture_.p.w != static_cast<int>(track_.width) || picture_.p.h != static_cast<int>(track_.height))
        Damaged(index, "is not the size of the sequence");
    if (picture_.p.bpc != 8 && picture_.p.bpc != 10 && picture_.p.bpc != 12) Damaged(index, "has an unknown depth");
}

const Dav1dPicture& Av1Track::Decode(std::size_t index, const std::atomic<bool>* cancel) {
    if (index >= track_.samples.size()) throw platform::Error("cannot decode the picture: no such frame");
    if (last_ && *last_ == index && held_) return picture_;
    // From the last frame that decodes on its own, unless the frames decoded already lead here.
    std::size_t from = index;
    while (from > 0 && !track_.samples[from].sync) --from;
    if (last_ && *last_ < index && *last_ >= from) {
        from = *last_ + 1;
    } else {
        Release();
        dav1d_flush(context_);
        last_.reset();
    }
    for (std::size_t i = from; i <= index; ++i) {
        CheckCancel(cancel);
        DecodeSample(i);
    }
    return picture_;
}

}  // namespace lc::win32
