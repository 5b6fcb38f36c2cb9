#include "platform/win32/decoding/DecoderKit.h"

#include <algorithm>
#include <cstring>

namespace lc::win32 {

FileStream::FileStream(const PictureFile& file, std::size_t blockSize, std::uint64_t begin, std::uint64_t end,
                       OnFailure onFailure)
    : file_(file), blockSize_(blockSize), offset_(begin), end_(std::min(end, file.size())), onFailure_(onFailure) {
    // The block's memory is had here, before any library calls back to read: a callback through
    // C code must not fail for memory.
    block_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, Left())));
}

std::uint64_t FileStream::Left() const {
    return (block_.size() - at_) + (ended_ || offset_ >= end_ ? 0 : end_ - offset_);
}

std::size_t FileStream::ReadFile(std::uint8_t* out, std::size_t count) {
    if (ended_ || offset_ >= end_) return 0;
    std::size_t got = 0;
    try {
        got = file_.ReadAt(offset_, out, static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - offset_)));
    } catch (const platform::Error&) {
        if (onFailure_ == OnFailure::Throw) throw;
        failed_ = true;
    }
    if (got == 0) ended_ = true;
    offset_ += got;
    return got;
}

bool FileStream::Fill() {
    // No larger than what is left: a small file takes no more memory than itself.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, Left())));
    block_.resize(ReadFile(block_.data(), block_.size()));
    at_ = 0;
    return !block_.empty();
}

std::span<const std::uint8_t> FileStream::Next() {
    if (at_ == block_.size() && !Fill()) return {};
    const std::span<const std::uint8_t> given(block_.data() + at_, block_.size() - at_);
    at_ = block_.size();
    return given;
}

std::size_t FileStream::Read(std::uint8_t* out, std::size_t count) {
    std::size_t given = 0;
    while (given < count) {
        if (at_ == block_.size()) {
            // A read of a block or more, or of all that is left, goes straight where it is wanted.
            if (count - given >= std::min<std::uint64_t>(blockSize_, Left())) {
                const std::size_t got = ReadFile(out + given, count - given);
                given += got;
                if (got == 0) break;
                continue;
            }
            if (!Fill()) break;
        }
        const std::size_t n = std::min(count - given, block_.size() - at_);
        std::memcpy(out + given, block_.data() + at_, n);
        at_ += n, given += n;
    }
    return given;
}

void FileStream::Skip(std::uint64_t count) {
    const std::size_t inBlock = static_cast<std::size_t>(std::min<std::uint64_t>(count, block_.size() - at_));
    at_ += inBlock;
    offset_ += count - inBlock;
}

void MarkScreenOnly(Win32Picture& picture, bool screenColours, bool blended, std::uint32_t background) {
    picture.SetScreenOnly(screenColours || (blended && background != 0xFFFFFF));
}

void InScreenColours(Win32Picture& picture) {
    if (picture.ColoursManaged()) return;
    const ColourConversion* conversion = ColourConversion::SrgbToScreen();
    if (!conversion) return;
    const Pixels& px = picture.pixels();
    for (int y = 0; y < px.height(); ++y) conversion->Convert(px.row(y), px.row(y), px.width());
    picture.SetColoursManaged(true);
    MarkScreenOnly(picture, true);
}

}  // namespace lc::win32
