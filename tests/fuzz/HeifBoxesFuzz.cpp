// Fuzzes the HEIF box walker with the input as the whole file. Besides the sanitizers: only
// platform::Error escapes, reads stay within the declared size, a size it gives is never empty and
// its turn is 0-3, and the same file read as one that has shrunk since its size was taken gives
// the same answer or fails.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzFile.h"
#include "Require.h"
#include "platform/picture/HeifBoxes.h"
#include "platform/platform.h"

namespace {

using lc::fuzz::Require;

std::optional<lc::platform::HeifPrimary> Walk(const std::uint8_t* data, std::size_t size, std::uint64_t declared) {
    lc::fuzz::FuzzFile file(data, size, declared);
    try {
        return lc::platform::ReadHeifPrimary(file.Reader(), declared);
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
    }
    const auto shrunk = Walk(data, size, size + 100000);
    if (shrunk && whole) {
        Require(shrunk->width == whole->width && shrunk->height == whole->height &&
                    shrunk->quarterTurns == whole->quarterTurns,
                "a file that shrank gives the same answer or fails");
    }
    return 0;
}
