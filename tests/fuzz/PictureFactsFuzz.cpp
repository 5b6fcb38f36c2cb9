// Fuzzes ReadPictureFacts over every format it knows, with the input as the whole file. Besides
// the sanitizers, it holds the reader to what its callers rely on: only platform::Error escapes,
// and only for a file whose leading bytes name a known kind; the facts agree with the file's own
// header fields (FactsChecks.h); reads stay inside the declared size and read the file about once.
// Each input is also read as a file that has shrunk since its size was taken.
#include <cstddef>
#include <cstdint>

#include "FactsChecks.h"
#include "FuzzFile.h"
#include "Require.h"
#include "platform/picture/PictureFacts.h"
#include "platform/platform.h"

namespace {

using lc::fuzz::Require;

// The reader's windows are 64 KiB at most; past a few of those, reading more than twice the
// file means a part of it is read over and over.
constexpr std::uint64_t kReadSlack = 2 * 64 * 1024;
constexpr std::uint64_t kShrunkBy = 100000;

void ReadAs(lc::fuzz::Bytes bytes, std::uint64_t declared, int dpi) {
    lc::fuzz::FuzzFile file(bytes.data(), bytes.size(), declared);
    const lc::fuzz::PictureKind kind = lc::fuzz::KindByMagic(bytes);
    try {
        const auto facts = lc::platform::ReadPictureFacts(file.Reader(), declared, dpi);
        lc::fuzz::CheckFacts(bytes, declared, static_cast<std::uint32_t>(dpi), facts);
    } catch (const lc::platform::Error&) {
        Require(kind != lc::fuzz::PictureKind::Unknown && kind != lc::fuzz::PictureKind::Jpeg,
                "only a file of a known kind, not a JPEG, fails");
    } catch (...) {
        Require(false, "nothing but platform::Error escapes");
    }
    if (declared == bytes.size()) {
        Require(file.Requested() <= 2 * declared + kReadSlack, "the file is read about once");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lc::fuzz::Bytes bytes(data, size);
    ReadAs(bytes, size, 96);
    ReadAs(bytes, size + kShrunkBy, 144);
    return 0;
}
