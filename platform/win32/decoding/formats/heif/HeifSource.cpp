/*
 * Feeds libheif's reader interface from a PictureFile through static callbacks that receive the
 * HeifSource as user data. Each thread keeps its own read position in positions_, found by thread
 * id. The positions and the shared block are touched only under lock_. Reads of at most 4 KiB go
 * through ReadSmall's 64 KiB cached block, and larger ones go straight to ReadAt. Read returns 0
 * only when every requested byte was delivered, and only then advances that thread's position.
 */
#include "platform/win32/decoding/formats/heif/HeifSource.h"

#include <algorithm>

#include "platform/platform.h"

namespace lc::win32 {

// reader_api_version 1 fills only the four callbacks of that version. Every other field stays
// zeroed.
heif_reader HeifSource::Reader() {
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = Position;
    reader.read = Read;
    reader.seek = Seek;
    reader.wait_for_file_size = WaitForSize;
    return reader;
}

// A linear search over positions_. A thread seen for the first time gets an entry starting at 0,
// and entries are never removed.
std::int64_t& HeifSource::At() {
    const DWORD thread = GetCurrentThreadId();
    for (auto& [id, at] : positions_)
        if (id == thread) return at;
    return positions_.emplace_back(thread, 0).second;
}

std::int64_t HeifSource::Get() {
    AcquireSRWLockExclusive(&lock_);
    const std::int64_t at = At();
    ReleaseSRWLockExclusive(&lock_);
    return at;
}

void HeifSource::Set(std::int64_t at) {
    AcquireSRWLockExclusive(&lock_);
    At() = at;
    ReleaseSRWLockExclusive(&lock_);
}

bool HeifSource::ReadSmall(std::uint64_t at, std::uint8_t* out, std::size_t size) {
    AcquireSRWLockExclusive(&lock_);
    bool done = false;
    try {
        // The block is refilled from `at` whenever the wanted range is not wholly inside it. For
        // example, with blockAt_ 0 and 65,536 bytes held, 10 bytes at 65,530 refill the block from
        // 65,530.
        if (at < blockAt_ || at + size > blockAt_ + block_.size()) {
            block_.resize(kBlock);
            // The block shrinks to the bytes actually read. Near the end of the file it can be
            // shorter than the request, so the check below fails and the read reports failure.
            block_.resize(file_->ReadAt(at, block_.data(), kBlock));
            blockAt_ = at;
        }
        if (at + size <= blockAt_ + block_.size()) {
            std::copy_n(block_.data() + (at - blockAt_), size, out);
            done = true;
        }
    } catch (...) {
        // An empty block forces the next small read to refill. This read returns false.
        block_.clear();
    }
    ReleaseSRWLockExclusive(&lock_);
    return done;
}

std::int64_t HeifSource::Position(void* self) {
    return static_cast<HeifSource*>(self)->Get();
}

int HeifSource::Read(void* data, std::size_t size, void* self) {
    HeifSource& s = *static_cast<HeifSource*>(self);
    const std::int64_t at = s.Get();
    if (size <= kSmall) {
        if (!s.ReadSmall(static_cast<std::uint64_t>(at), static_cast<std::uint8_t*>(data), size)) return 1;
    } else {
        try {
            const std::size_t got =
                s.file_->ReadAt(static_cast<std::uint64_t>(at), static_cast<std::uint8_t*>(data), size);
            if (got != size) return 1;
        } catch (const platform::Error&) {
            return 1;
        }
    }
    // The position advances only after a complete read. Failed reads leave it where it was.
    s.Set(at + static_cast<std::int64_t>(size));
    return 0;
}

int HeifSource::Seek(std::int64_t position, void* self) {
    HeifSource& s = *static_cast<HeifSource*>(self);
    // Seeking exactly to the file's size (the end) is allowed. Anything beyond it, or negative,
    // fails.
    if (position < 0 || static_cast<std::uint64_t>(position) > s.file_->size()) return 1;
    s.Set(position);
    return 0;
}

heif_reader_grow_status HeifSource::WaitForSize(std::int64_t target, void* self) {
    const HeifSource& s = *static_cast<const HeifSource*>(self);
    // The whole file is present, so nothing is waited for. A target past the size is reported as
    // beyond the end.
    return target >= 0 && static_cast<std::uint64_t>(target) <= s.file_->size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

}  // namespace lc::win32
