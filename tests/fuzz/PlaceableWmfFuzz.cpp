// Fuzzes the placeable WMF header with the magic already in place, so every input reaches it.
// The input's first two bytes are the display's DPI (little-endian, 0 included); the rest is the
// file after its magic D7 CD C6 9A. The facts must be exactly what the header's bounding box and
// units per inch give at that DPI, or a platform::Error exactly when they give no picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FactsChecks.h"
#include "FuzzFile.h"
#include "Require.h"
#include "platform/picture/PictureFacts.h"
#include "platform/platform.h"

using lc::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t dpi = data[0] | data[1] << 8;
    std::vector<std::uint8_t> bytes = {0xD7, 0xCD, 0xC6, 0x9A};
    bytes.insert(bytes.end(), data + 2, data + size);

    lc::fuzz::FuzzFile file(bytes.data(), bytes.size(), bytes.size());
    const auto want = lc::fuzz::PlaceableWmfFacts(bytes, dpi);
    try {
        const auto facts = lc::platform::ReadPictureFacts(file.Reader(), bytes.size(), static_cast<int>(dpi));
        Require(want.has_value(), "a header that gives no picture fails");
        Require(facts.kind == want->kind && facts.width == want->width && facts.height == want->height &&
                    facts.frame == 0 && facts.decoderBytes == want->decoderBytes,
                "a placeable WMF's pixels follow from its box and units per inch");
    } catch (const lc::platform::Error&) {
        Require(!want.has_value(), "a header that gives a picture does not fail");
    } catch (...) {
        Require(false, "nothing but platform::Error escapes");
    }
    return 0;
}
