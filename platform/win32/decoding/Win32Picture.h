// A decoded picture: its natural size (what the title and every sizing rule use) and the pixels it
// holds, a top-down 24-bit DIB section that may be smaller than the natural size when the file was
// decoded at the scale the screen can show. It remembers its file, so that it can be decoded again
// at another scale while the file is unchanged.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

// A file as it was when it was read: its full path in lower case, the volume and the file's index
// on it (what tells it from another file that has taken its name: under Wine one volume per drive
// letter and the inode), its size and its time. `named` is the full path with its letters' case
// kept, for the commands and the messages; it takes no part in telling files apart.
struct FileKey {
    std::wstring path;
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t time = 0;
    std::wstring named;
    bool operator==(const FileKey& other) const {
        return path == other.path && volume == other.volume && index == other.index && size == other.size &&
               time == other.time;
    }
};

// The key of the file as it is now. Fails for a missing file or a folder.
[[nodiscard]] FileKey KeyOf(const std::wstring& path);
// The key of the file `path` named when `file` was opened on it, read from the handle.
[[nodiscard]] FileKey KeyOf(const std::wstring& path, HANDLE file);
// The full path in lower case, as keys hold it.
[[nodiscard]] std::wstring KeyPath(const std::wstring& path);

// A top-down 24-bit DIB section, in memory of its own or over a shared section.
class Pixels {
public:
    // Fails when the memory cannot be had. New memory is white when `white`, else zero.
    static Pixels Create(int width, int height, bool white = true);
    // The bitmap over `offset` bytes into a section another process may have drawn in.
    static Pixels OverSection(Handle section, std::uint32_t offset, int width, int height);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] int stride() const { return stride_; }
    [[nodiscard]] std::uint8_t* bits() const { return bits_; }
    [[nodiscard]] std::uint8_t* row(int y) const { return bits_ + static_cast<std::size_t>(y) * stride_; }
    [[nodiscard]] HBITMAP bitmap() const { return bitmap_.get(); }

private:
    Pixels() = default;
    static Pixels Make(int width, int height, HANDLE section, std::uint32_t offset);
    int width_ = 0, height_ = 0, stride_ = 0;
    std::uint8_t* bits_ = nullptr;
    Handle section_;  // closed after the bitmap that maps it
    Bitmap bitmap_;
};

class FrameSource;
class Win32Picture;
// Opens the frames that follow `shown`, a frame of an animation, in the order they play.
using FrameSourceOpener = std::unique_ptr<FrameSource> (*)(const Win32Picture& shown);

// Where a picture stands in its animation: which frame it is, how long it stays, and how to go on.
struct AnimationStep {
    std::uint32_t frame = 0;
    int delayMs = 0;
    FrameSourceOpener next = nullptr;  // none for a still picture
};

// How a picture may be decoded again: the scale it holds and the largest its budget allows.
struct Rescale {
    int eighths = 8;
    int ceiling = 8;
};

class Win32Picture final : public platform::Picture, public std::enable_shared_from_this<Win32Picture> {
public:
    struct Token {  // only the factories make pictures
    private:
        Token() = default;
        friend class Win32Picture;
    };

    // A white picture of the given size, held whole, from no file.
    static std::shared_ptr<Win32Picture> Create(int width, int height);
    // Decoded pixels of a picture whose natural size is `natural`.
    static std::shared_ptr<Win32Picture> Make(Pixels pixels, int naturalWidth, int naturalHeight, Rescale rescale);

    Win32Picture(Token, Pixels pixels);
    ~Win32Picture() override;
    Win32Picture(const Win32Picture&) = delete;
    Win32Picture& operator=(const Win32Picture&) = delete;

    // How many pictures exist in the process now: the loader promises at most the one on show
    // and the next, and the tests hold it to that.
    [[nodiscard]] static int Alive();

    // The natural size, whatever pixels are held.
    int PixelWidth() const override { return width_; }
    int PixelHeight() const override { return height_; }
    bool CameFrom(const std::wstring& path) const override;
    platform::FileIdentity File() const override;

    [[nodiscard]] const Pixels& pixels() const { return pixels_; }
    [[nodiscard]] HBITMAP bitmap() const { return pixels_.bitmap(); }
    [[nodiscard]] std::uint8_t* bits() const { return pixels_.bits(); }
    [[nodiscard]] int stride() const { return pixels_.stride(); }
    // True when the pixels are the natural size.
    [[nodiscard]] bool Whole() const { return pixels_.width() == width_ && pixels_.height() == height_; }
    [[nodiscard]] const Rescale& rescale() const { return rescale_; }
    // True when a decode of the file at a larger scale can give more pixels than are held.
    [[nodiscard]] bool CanSharpen() const { return !Whole() && rescale_.eighths < rescale_.ceiling; }

    // A frame of an animation: decoded again (sharper, or whole for the clipboard) it is this frame.
    [[nodiscard]] const AnimationStep& animation() const { return animation_; }
    [[nodiscard]] bool Animated() const { return animation_.next != nullptr; }
    void SetAnimation(AnimationStep step) { animation_ = step; }

    [[nodiscard]] const FileKey& key() const { return key_; }
    // True when the pixels were converted for a screen whose colours are not sRGB: a bitmap that
    // leaves the program is decoded again in sRGB.
    [[nodiscard]] bool ScreenOnly() const { return screenOnly_; }
    // Whether it came from a JPEG file, whose turn can be saved into it without loss.
    [[nodiscard]] bool FromJpeg() const { return fromJpeg_; }
    void SetFromJpeg(bool jpeg) { fromJpeg_ = jpeg; }
    // Whether it came from a camera RAW, developed in a worker: decoding it again takes long.
    [[nodiscard]] bool Developed() const { return developed_; }
    void SetDeveloped(bool developed) { developed_ = developed; }
    void SetScreenOnly(bool screenOnly) { screenOnly_ = screenOnly; }
    // True when the decoder read the picture's colours and put its pixels into the target's (or
    // found them there already); false when it took them as sRGB without asking, and the pixels
    // are then turned into the screen's colours after the decode.
    [[nodiscard]] bool ColoursManaged() const { return coloursManaged_; }
    void SetColoursManaged(bool managed) { coloursManaged_ = managed; }
    // Records the file it came from.
    void SetSource(FileKey key) { key_ = std::move(key); }
    // A first look: a thumbnail the file keeps, standing for the picture until the picture itself
    // is decoded. When that fails, the picture was never opened.
    [[nodiscard]] bool FirstLook() const { return firstLook_; }
    void SetFirstLook(bool firstLook) { firstLook_ = firstLook; }

private:
    int width_ = 0, height_ = 0;
    Pixels pixels_;
    Rescale rescale_;
    AnimationStep animation_;
    FileKey key_;  // no path for a picture from no file
    bool screenOnly_ = false;
    bool fromJpeg_ = false;
    bool developed_ = false;
    bool coloursManaged_ = false;
    bool firstLook_ = false;
};

}  // namespace lc::win32
