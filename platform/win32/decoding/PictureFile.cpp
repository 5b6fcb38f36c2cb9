#include "platform/win32/decoding/PictureFile.h"

#include <algorithm>

namespace lc::win32 {

PictureFile::PictureFile(const std::wstring& path) {
    file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) Fail("cannot open the picture file");
    // The file that was opened, read from its handle: a file that takes the name in between, or
    // after, is never mistaken for it.
    key_ = KeyOf(path, file_.get());
}

std::size_t PictureFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    std::size_t total = 0;
    while (total < count && offset + total < key_.size) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + total;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file_.get(), out + total, ask, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            Fail("cannot read the picture file");
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace lc::win32
