// A decoded picture: a top-down 24-bit DIB section of its natural size on a white background.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/Handles.h"

namespace lc::win32 {

class Win32Picture final : public platform::Picture {
public:
    // A white picture of the given size. Fails when the memory cannot be had.
    static std::shared_ptr<Win32Picture> Create(int width, int height);

    int PixelWidth() const override { return width_; }
    int PixelHeight() const override { return height_; }
    [[nodiscard]] HBITMAP bitmap() const { return bitmap_.get(); }
    [[nodiscard]] std::uint8_t* bits() const { return bits_; }
    [[nodiscard]] int stride() const { return stride_; }

private:
    Win32Picture() = default;
    int width_ = 0, height_ = 0, stride_ = 0;
    Bitmap bitmap_;
    std::uint8_t* bits_ = nullptr;
};

// Reads the six picture formats. Keeps the last picture it decoded, keyed by path, size and
// modification time, so opening the same unchanged file again costs no second decode.
class PictureLoader {
public:
    std::shared_ptr<const Win32Picture> Load(const std::wstring& path);
    // Decodes without looking at or filling the cache.
    static std::shared_ptr<const Win32Picture> Decode(const std::wstring& path);
    [[nodiscard]] int decodes() const { return decodes_; }
    void Forget() { cached_.reset(); }

private:
    struct Key {
        std::wstring path;
        std::uint64_t size = 0;
        std::uint64_t time = 0;
        bool operator==(const Key&) const = default;
    };
    Key cachedKey_;
    std::shared_ptr<const Win32Picture> cached_;
    int decodes_ = 0;
};

// Writes a picture as a 24-bit Windows bitmap file. The file is written beside its target under
// another name and moved over it only when complete, so a failed save leaves the old file whole.
void SaveBitmapFile(const Win32Picture& picture, const std::wstring& path);

}  // namespace lc::win32
