/*
 * Builds file keys, the full path with a lowercase copy, volume, file index, size and last write
 * time, read from an open handle. It also makes pixel buffers as top-down 24-bit DIB sections, in
 * fresh memory or over a given section. Pictures are made only through Make, which sets the
 * natural size and the rescale beside the pixels. Two keys for the same name differ once the
 * file's index, size or time changes.
 */
#include "platform/win32/decoding/Win32Picture.h"

#include <algorithm>
#include <atomic>

#include "platform/picture/PictureRules.h"

namespace lc::win32 {

namespace {

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // n is 0 on failure, and n at or above the buffer's size means it was too small. Either way
    // the path as given is used.
    full.resize(n > 0 && n < full.size() ? n : 0);
    if (full.empty()) full = path;
    return full;
}

std::uint64_t Join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

std::wstring KeyPath(const std::wstring& path) {
    std::wstring full = FullPath(path);
    // Lowercased, so names that differ only in case compare equal.
    CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

FileKey KeyOf(const std::wstring& path, HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) Fail("cannot read the picture file");
    // KeyOf(path) opens with backup semantics, which lets a folder through, so it is refused here.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw platform::Error("a folder is not a picture");
    FileKey key;
    key.named = FullPath(path);
    // named keeps the case for reopening and showing; path is the lowercase copy used for
    // comparing.
    key.path = key.named;
    CharLowerBuffW(key.path.data(), static_cast<DWORD>(key.path.size()));
    key.volume = info.dwVolumeSerialNumber;
    key.index = Join(info.nFileIndexHigh, info.nFileIndexLow);
    key.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
    key.time = Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    return key;
}

FileKey KeyOf(const std::wstring& path) {
    // Opened for its attributes only: no program that holds the file is kept from anything.
    const File file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) Fail("cannot find the picture file");
    return KeyOf(path, file.get());
}

namespace {

BITMAPINFO TopDown24(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    // A negative height makes row 0 the top row in memory.
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

void CheckSize(int width, int height) {
    if (width <= 0 || height <= 0) throw platform::Error("the picture has no size");
    // Refuses anything BitmapBytes puts above 0x7FFFFFFF bytes, before any memory is asked for.
    if (platform::BitmapBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) > 0x7FFFFFFFu)
        throw platform::Error("the picture is too large");
}

}  // namespace

Pixels Pixels::Create(int width, int height, bool white) {
    Pixels p = Make(width, height, nullptr, 0);
    // Fills the padding bytes as well, so the whole buffer starts white.
    if (white) std::fill_n(p.bits_, static_cast<std::size_t>(p.stride_) * height, std::uint8_t{255});
    return p;
}

Pixels Pixels::OverSection(Handle section, std::uint32_t offset, int width, int height) {
    Pixels p = Make(width, height, section.get(), offset);
    // The section handle is kept with the pixels for as long as they live.
    p.section_ = std::move(section);
    return p;
}

Pixels Pixels::Make(int width, int height, HANDLE section, std::uint32_t offset) {
    CheckSize(width, height);
    const BITMAPINFO bi = TopDown24(width, height);
    void* bits = nullptr;
    Bitmap bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, section, offset));
    if (!bmp || !bits) throw platform::Error(section ? "cannot map the picture" : "not enough memory for the picture");
    Pixels p;
    p.width_ = width;
    p.height_ = height;
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, which (15 + 3) & ~3 makes
    // 16.
    p.stride_ = static_cast<int>((static_cast<long long>(width) * 3 + 3) & ~3LL);
    p.bits_ = static_cast<std::uint8_t*>(bits);
    p.bitmap_ = std::move(bmp);
    return p;
}

namespace {
std::atomic<int> alive{0};  // a count for the tests, never read by the program
}  // namespace

Win32Picture::Win32Picture(Token, Pixels pixels) : pixels_(std::move(pixels)) {
    ++alive;
}
Win32Picture::~Win32Picture() {
    --alive;
}
int Win32Picture::Alive() {
    return alive.load();
}

bool Win32Picture::CameFrom(const std::wstring& path) const {
    // A picture with no file has an empty path and never matches any name.
    return !key_.path.empty() && KeyPath(path) == key_.path;
}

platform::FileIdentity Win32Picture::File() const {
    if (key_.path.empty()) return {};
    // Falls back to the lowercase path when no named form was kept.
    return {key_.named.empty() ? key_.path : key_.named, key_.volume, key_.index, key_.size, key_.time};
}

std::shared_ptr<Win32Picture> Win32Picture::Create(int width, int height) {
    // A plain bitmap: the natural size is its own and the rescale is left empty.
    return Make(Pixels::Create(width, height), width, height, {});
}

std::shared_ptr<Win32Picture> Win32Picture::Make(Pixels pixels, int naturalWidth, int naturalHeight, Rescale rescale) {
    auto pic = std::make_shared<Win32Picture>(Token{}, std::move(pixels));
    pic->width_ = naturalWidth;
    pic->height_ = naturalHeight;
    pic->rescale_ = rescale;
    return pic;
}

}  // namespace lc::win32
