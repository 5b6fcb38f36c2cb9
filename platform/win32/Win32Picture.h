// A decoded picture: a top-down 24-bit DIB section of its natural size on a white background.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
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

    struct Token {  // only Create() makes pictures
    private:
        Token() = default;
        friend class Win32Picture;
    };
    explicit Win32Picture(Token) {}

private:
    int width_ = 0, height_ = 0, stride_ = 0;
    Bitmap bitmap_;
    std::uint8_t* bits_ = nullptr;
};

// Reads the six picture formats. Keeps the last picture it decoded, keyed by path, size and
// modification time, so opening the same unchanged file again costs no second decode. Can read
// one picture ahead on a background thread; it is used only if the file is still unchanged when
// it is loaded. So at most the picture on show and the next one are held.
class PictureLoader {
public:
    ~PictureLoader();
    std::shared_ptr<const Win32Picture> Load(const std::wstring& path);
    void ReadAhead(const std::wstring& path);
    // Decodes without looking at or filling the cache.
    static std::shared_ptr<const Win32Picture> Decode(const std::wstring& path);
    [[nodiscard]] int decodes() const { return decodes_; }
    void Forget() {
        cached_.reset();
        ahead_.reset();
    }

private:
    struct Key {
        std::wstring path;
        std::uint64_t size = 0;
        std::uint64_t time = 0;
        bool operator==(const Key&) const = default;
    };
    struct Ahead {
        Key key;
        std::future<std::shared_ptr<const Win32Picture>> picture;
    };
    static Key KeyOf(const std::wstring& path);
    Key cachedKey_;
    std::shared_ptr<const Win32Picture> cached_;
    std::optional<Ahead> ahead_;
    std::atomic<int> decodes_{0};
};

// Writes a picture as a 24-bit Windows bitmap file. The file is written beside its target under
// another name and moved over it only when complete, so a failed save leaves the old file whole.
void SaveBitmapFile(const Win32Picture& picture, const std::wstring& path);

}  // namespace lc::win32
