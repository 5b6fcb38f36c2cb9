// Fuzzes the HEIF box walker with the input as the whole file. Besides the sanitizers: only
// platform::Error escapes, reads stay within the declared size, a size it gives is never empty and
// its turn is 0-3, a crop keeps part of it, and the same file read as one that has shrunk since its size was taken
// gives the same answer or fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "Require.h"
#include "platform/picture/HeifBoxes.h"
#include "platform/platform.h"

namespace {

using lc::fuzz::Require;

std::optional<lc::platform::HeifPrimary> Walk(const std::uint8_t* data, std::size_t size, std::uint64_t declared) {
    // The walker reads each top-level box's header, then `meta` whole: bounds are its contract here
    // (PictureFacts reads through its own window, where the picture_facts target holds it to
    // reading the file about once).
    const lc::platform::ReadAt read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        Require(offset <= declared && count <= declared - offset, "a read stays within the declared size");
        const std::size_t n =
            offset >= size ? 0 : std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
        if (n != 0) std::memcpy(out, data + offset, n);
        return n;
    };
    try {
        return lc::platform::ReadHeifPrimary(read, declared);
    } catch (const lc::platform::Error&) {
        return std::nullopt;
    } catch (...) {
        Require(false, "nothing but platform::Error escapes");
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto whole = Walk(data, size, size);
    if (whole) {
        Require(whole->width >= 1 && whole->height >= 1, "a size given is never empty");
        Require(whole->quarterTurns >= 0 && whole->quarterTurns <= 3, "the turn is 0-3");
        const std::uint32_t side = std::max(whole->width, whole->height);
        Require(whole->shownWidth >= 1 && whole->shownHeight >= 1 && whole->shownWidth <= side &&
                    whole->shownHeight <= side,
                "a crop keeps some of the picture and no more than all of it");
    }
    const auto shrunk = Walk(data, size, size + 100000);
    if (shrunk && whole) {
        Require(shrunk->width == whole->width && shrunk->height == whole->height &&
                    shrunk->quarterTurns == whole->quarterTurns,
                "a file that shrank gives the same answer or fails");
    }
    return 0;
}
