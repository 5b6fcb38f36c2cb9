// Small owners for Win32 handles, so every path out of a function releases what it took.
#pragma once

#include <windows.h>

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace lc::win32 {

template <class H, class Traits>
class Owned {
public:
    Owned() = default;
    explicit Owned(H h) : h_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, Traits::Null())) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Traits::Null()));
        return *this;
    }
    ~Owned() { reset(); }
    void reset(H h = Traits::Null()) {
        if (h_ != Traits::Null()) Traits::Close(h_);
        h_ = h;
    }
    [[nodiscard]] H get() const { return h_; }
    [[nodiscard]] H release() { return std::exchange(h_, Traits::Null()); }
    explicit operator bool() const { return h_ != Traits::Null(); }

private:
    H h_ = Traits::Null();
};

struct BitmapTraits {
    static HBITMAP Null() { return nullptr; }
    static void Close(HBITMAP h) { DeleteObject(h); }
};
struct DcTraits {
    static HDC Null() { return nullptr; }
    static void Close(HDC h) { DeleteDC(h); }
};
struct FileTraits {
    static HANDLE Null() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct HandleTraits {
    static HANDLE Null() { return nullptr; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindTraits {
    static HANDLE Null() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
struct ChangeWatchTraits {
    static HANDLE Null() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindCloseChangeNotification(h); }
};
struct EnhMetaTraits {
    static HENHMETAFILE Null() { return nullptr; }
    static void Close(HENHMETAFILE h) { DeleteEnhMetaFile(h); }
};
struct MenuTraits {
    static HMENU Null() { return nullptr; }
    static void Close(HMENU h) { DestroyMenu(h); }
};

using Bitmap = Owned<HBITMAP, BitmapTraits>;
using MemoryDc = Owned<HDC, DcTraits>;
using File = Owned<HANDLE, FileTraits>;
using Handle = Owned<HANDLE, HandleTraits>;
using Find = Owned<HANDLE, FindTraits>;
using ChangeWatch = Owned<HANDLE, ChangeWatchTraits>;
using EnhMetaFile = Owned<HENHMETAFILE, EnhMetaTraits>;
using Menu = Owned<HMENU, MenuTraits>;

// A view of a file mapping, unmapped at the end of the scope.
class MappedView {
public:
    MappedView() = default;
    explicit MappedView(void* at) : at_(at) {}
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    MappedView(MappedView&& other) noexcept : at_(std::exchange(other.at_, nullptr)) {}
    MappedView& operator=(MappedView&& other) noexcept {
        if (this != &other) {
            if (at_) UnmapViewOfFile(at_);
            at_ = std::exchange(other.at_, nullptr);
        }
        return *this;
    }
    ~MappedView() {
        if (at_) UnmapViewOfFile(at_);
    }
    [[nodiscard]] void* get() const { return at_; }
    explicit operator bool() const { return at_ != nullptr; }

private:
    void* at_ = nullptr;
};

// A screen DC for as long as the scope lasts.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    [[nodiscard]] HDC get() const { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and puts the old one back at the end of the scope.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
    ~Selected() { SelectObject(dc_, old_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A COM interface pointer that releases itself.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    [[nodiscard]] T* get() const { return p_; }
    T** put() {
        if (p_) p_->Release();
        p_ = nullptr;
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Failure with the last Win32 error in the message.
[[noreturn]] inline void Fail(const char* what) {
    throw platform::Error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}
inline void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char code[16];
        wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
        throw platform::Error(std::string(what) + " (0x" + code + ")");
    }
}

// Runs the body of a service: whatever fails there leaves as platform::Error, so every handler
// keeps its own way of dealing with failure.
template <class F>
decltype(auto) AsPlatformError(F&& body) {
    try {
        return body();
    } catch (const platform::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw platform::Error("not enough memory");
    } catch (const std::exception& e) {
        throw platform::Error(e.what());
    }
}

std::string Utf8(const std::wstring& text);

}  // namespace lc::win32
