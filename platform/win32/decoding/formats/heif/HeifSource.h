// libheif reads the file through this, at any position, from the one handle the checks read.
// Tiles decoded on several threads each seek and read on their own, so each thread has its own
// position (the file's reads name their offset and may overlap). Reading the boxes asks for a few
// bytes at a time, a thousand times for a phone's photo: small reads are served from a block read
// once, larger ones (the coded pictures) go to the file.
#pragma once

#include <windows.h>

#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win32/decoding/PictureFile.h"

namespace lc::win32 {

class HeifSource {
public:
    explicit HeifSource(const PictureFile& file) : file_(&file) {}
    HeifSource(const HeifSource&) = delete;
    HeifSource& operator=(const HeifSource&) = delete;

    // The reader to hand libheif with this source as its user data.
    [[nodiscard]] static heif_reader Reader();

private:
    static constexpr std::size_t kBlock = 64 * 1024, kSmall = 4 * 1024;

    std::int64_t& At();  // under the lock
    std::int64_t Get();
    void Set(std::int64_t at);
    // A small read from the block, read again from `at` on when it does not hold the bytes.
    bool ReadSmall(std::uint64_t at, std::uint8_t* out, std::size_t size);

    static std::int64_t Position(void* self);
    static int Read(void* data, std::size_t size, void* self);
    static int Seek(std::int64_t position, void* self);
    static heif_reader_grow_status WaitForSize(std::int64_t target, void* self);

    const PictureFile* file_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::pair<DWORD, std::int64_t>> positions_;  // by thread
    std::vector<std::uint8_t> block_;                        // the file's bytes from blockAt_ on
    std::uint64_t blockAt_ = 0;
};

}  // namespace lc::win32
