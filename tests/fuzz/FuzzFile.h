// The fuzzer's bytes as a file behind a ReadAt, which holds the reader to its side of the
// contract: no read outside the size it was told, and no more reading than the file is worth.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Require.h"
#include "platform/picture/PictureFacts.h"

namespace lc::fuzz {

class FuzzFile {
public:
    // `declared` may exceed `size`: a file that shrank between its size being taken and its reading.
    FuzzFile(const std::uint8_t* data, std::size_t size, std::uint64_t declared)
        : data_(data), size_(size), declared_(declared) {}

    [[nodiscard]] platform::ReadAt Reader() {
        return [this](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
            Require(offset <= declared_ && count <= declared_ - offset, "a read stays within the declared size");
            requested_ += count;
            const std::size_t n =
                offset >= size_ ? 0 : std::min<std::size_t>(count, size_ - static_cast<std::size_t>(offset));
            if (n != 0) std::memcpy(out, data_ + offset, n);
            // A read that came up to the end of the file told the reader all there is from its
            // start on; reading inside it again only repeats it (for each of an icon's thousand
            // images pointing there, say). A read that merely stopped at its window told nothing.
            Require(!(lastShowedEnd_ && offset >= lastOffset_ && offset + n <= lastOffset_ + lastGot_),
                    "no read only repeats one that came up to the end of the file");
            lastOffset_ = offset;
            lastGot_ = n;
            lastShowedEnd_ = n < count || offset + n == declared_;
            return n;
        };
    }

    [[nodiscard]] std::uint64_t Requested() const { return requested_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t declared_;
    std::uint64_t requested_ = 0;
    std::uint64_t lastOffset_ = 0, lastGot_ = 0;
    bool lastShowedEnd_ = false;
};

}  // namespace lc::fuzz
