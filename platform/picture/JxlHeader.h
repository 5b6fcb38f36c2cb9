// The size a JPEG XL file declares, read from its codestream's first bytes (the size header and
// the orientation that follows it), whether the codestream stands alone or sits in the container
// format's boxes. Portable: tested natively over bytes in memory.
#pragma once

#include <cstdint>
#include <span>

#include "platform/picture/PictureFacts.h"

namespace lc::platform {

// Whether `head` starts a bare codestream (FF 0A) or the container's signature box.
[[nodiscard]] bool IsJxlStart(std::span<const std::uint8_t> head);

struct JxlSize {
    std::uint32_t width = 0, height = 0;  // as stored, before the orientation
    int orientation = 1;                  // 1-8, as EXIF numbers them
};

// Fails with Error when the file ends inside the header or the container holds no codestream.
[[nodiscard]] JxlSize ReadJxlSize(const ReadAt& read, std::uint64_t fileSize);

// How long an animation's frame stays on show, in ms, from its duration in ticks, a tick lasting
// `tpsDenominator` / `tpsNumerator` seconds. A frame that gives no time (or a header that gives
// no tick) stays 100 ms, as browsers show such a GIF's; none stays less than the system timer's
// 10 ms, nor more than an hour.
[[nodiscard]] int JxlFrameDelayMs(std::uint32_t ticks, std::uint32_t tpsNumerator, std::uint32_t tpsDenominator);

}  // namespace lc::platform
