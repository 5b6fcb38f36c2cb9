// A picture file opened for reading: its key as it was when it was opened, and reads at any
// offset, for the decoders and for the header checks that come before them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/services/Handles.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class PictureFile {
public:
    // Fails for a missing file, a folder, or a file that cannot be read.
    explicit PictureFile(const std::wstring& path);

    [[nodiscard]] HANDLE handle() const { return file_.get(); }
    [[nodiscard]] const FileKey& key() const { return key_; }
    [[nodiscard]] std::uint64_t size() const { return key_.size; }

    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;
    [[nodiscard]] platform::ReadAt Reader() const {
        return
            [this](std::uint64_t offset, std::uint8_t* out, std::size_t count) { return ReadAt(offset, out, count); };
    }

private:
    File file_;
    FileKey key_;
};

}  // namespace lc::win32
