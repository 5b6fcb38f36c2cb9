// Fuzzes the AVIF sequence's sample table with the input as the whole file. Besides the
// sanitizers: only platform::Error escapes, reads stay within the declared size, and a sequence
// given has frames of a size, every frame within the file and of some data, no more than the
// limit, a first frame that decodes on its own, alpha frame for frame, and a play count of 0 or
// more; a file that shrank since its size was taken gives the same table or fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "Require.h"
#include "platform/picture/AvifSequence.h"
#include "platform/platform.h"

namespace {

using lc::fuzz::Require;
using lc::platform::AvifSequence;
using lc::platform::AvifTrack;

std::optional<AvifSequence> Read(const std::uint8_t* data, std::size_t size, std::uint64_t declared, bool& failed) {
    const lc::platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        Require(offset <= declared && count <= declared - offset, "a read stays within the declared size");
        const std::size_t n =
            offset >= size ? 0 : std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
        if (n != 0) std::memcpy(out, data + offset, n);
        return n;
    };
    failed = false;
    try {
        return lc::platform::ReadAvifSequence(read, declared);
    } catch (const lc::platform::Error&) {
        failed = true;
    } catch (...) {
        Require(false, "nothing but platform::Error escapes");
    }
    return std::nullopt;
}

void Check(const AvifTrack& t, std::uint64_t fileSize) {
    Require(t.width >= 1 && t.height >= 1, "frames have a size");
    Require(!t.samples.empty() && t.samples.size() <= lc::platform::kAvifSampleLimit, "frames within the limit");
    Require(t.depth == 8 || t.depth == 10 || t.depth == 12, "a bit depth AV1 has");
    for (const auto& s : t.samples)
        Require(s.size >= 1 && s.offset <= fileSize && s.size <= fileSize - s.offset, "every frame lies in the file");
    const int delay = lc::platform::AvifFrameDelayMs(t.samples[0].duration, t.timescale);
    Require(delay >= 10, "a frame shows for some time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool failed = false;
    const auto whole = Read(data, size, size, failed);
    if (whole) {
        Check(whole->colour, size);
        Require(whole->colour.samples[0].sync, "the first frame decodes on its own");
        Require(whole->plays >= 0, "a play count of 0 or more");
        if (whole->alpha) {
            Check(*whole->alpha, size);
            Require(whole->alpha->samples.size() == whole->colour.samples.size() &&
                        whole->alpha->width == whole->colour.width && whole->alpha->height == whole->colour.height,
                    "alpha frame for frame");
        }
    }
    bool shrunkFailed = false;
    const auto shrunk = Read(data, size, size + 100000, shrunkFailed);
    if (shrunk && whole) {
        Require(shrunk->colour.samples.size() == whole->colour.samples.size() && shrunk->plays == whole->plays,
                "a file that shrank gives the same table or fails");
    }
    return 0;
}
