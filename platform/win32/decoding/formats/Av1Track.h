// One track of an AVIF sequence decoded by dav1d, sample by sample from the file: a frame that
// needs the frames before it is reached by decoding from the last frame that decodes on its own.
// dav1d is linked into the program (libheif.dll keeps its own copy for still pictures).
#pragma once

#include <dav1d/dav1d.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/picture/AvifSequence.h"
#include "platform/win32/decoding/PictureFile.h"

namespace lc::win32 {

class Av1Track {
public:
    // Opens a decoder for frames of the track's size, and no larger: dav1d refuses a frame that
    // would be. It decodes on `threads` threads, on every core for 0. Fails when dav1d cannot be
    // opened (no memory, no thread).
    Av1Track(const PictureFile& file, const platform::AvifTrack& track, int threads);
    ~Av1Track();
    Av1Track(const Av1Track&) = delete;
    Av1Track& operator=(const Av1Track&) = delete;

    // The frame of sample `index`, valid until the next call. Fails with platform::Error when a
    // sample on the way cannot be read or decoded, or gives a frame of another size than the
    // track's; with Cancelled between samples when `cancel` is raised.
    const Dav1dPicture& Decode(std::size_t index, const std::atomic<bool>* cancel);

    // What dav1d holds at most while it decodes the track: the frame being decoded, the eight
    // it may refer to, and the one handed out, with their borders.
    [[nodiscard]] static std::uint64_t HeldBytes(const platform::AvifTrack& track);

private:
    void DecodeSample(std::size_t index);
    void Release();

    const PictureFile& file_;
    const platform::AvifTrack& track_;
    Dav1dContext* context_ = nullptr;
    Dav1dPicture picture_{};
    bool held_ = false;                // picture_ holds a frame
    std::optional<std::size_t> last_;  // the last sample decoded
};

}  // namespace lc::win32
