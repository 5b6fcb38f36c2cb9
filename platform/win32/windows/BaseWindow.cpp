/*
 * Ties each window of the program to its C++ object. Create registers the class once under its
 * name and passes the object as the creation parameter. The shared procedure stores that pointer
 * in the window's user data at WM_NCCREATE and hands each message to the virtual OnMessage. At
 * WM_NCDESTROY it clears both the pointer and the object's handle. A message that finds no pointer
 * gets the default handling.
 */
#include "platform/win32/windows/BaseWindow.h"

#include <exception>

#include "platform/win32/services/Handles.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

void BaseWindow::Create(HINSTANCE instance, const wchar_t* className, UINT classStyle, DWORD exStyle, DWORD style,
                        int x, int y, int width, int height, HWND parent) {
    WNDCLASSEXW wc{sizeof wc};
    // A class already registered under this name is used as it stands, and the style given now
    // then has no effect.
    if (!GetClassInfoExW(instance, className, &wc)) {
        wc = {sizeof wc};
        wc.style = classStyle;
        wc.lpfnWndProc = Procedure;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        // A system colour index plus one is how a class names a system colour as its background
        // brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc)) Fail("cannot register a window class");
    }
    // `this` travels as lpCreateParams to WM_NCCREATE, so hwnd_ is set from inside this call
    // rather than from its return value.
    if (!CreateWindowExW(exStyle, className, L"", style, x, y, width, height, parent, nullptr, instance, this))
        Fail("cannot create a window");
}

void BaseWindow::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);  // WM_NCDESTROY forgets the handle
}

LRESULT BaseWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK BaseWindow::Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_NCCREATE) {
        // The pointer is recorded before any handling, so hwnd() already works in OnMessage for
        // WM_NCCREATE itself.
        auto* self = static_cast<BaseWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find no object yet.
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = 0;
    // Nothing may unwind into the system's code that called us: what a message's handling throws
    // is traced here, and the message gets the default handling.
    try {
        result = self->OnMessage(msg, wp, lp);
    } catch (const std::exception& e) {
        TraceFailure(L"a window message", e);
        result = DefWindowProcW(hwnd, msg, wp, lp);
    } catch (...) {
        TraceFailure(L"a window message", L"an unknown failure");
        result = DefWindowProcW(hwnd, msg, wp, lp);
    }
    // The pointer is cleared only after the handling, so OnMessage still has its handle for
    // WM_NCDESTROY. A later Destroy then finds nothing to destroy.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

RECT RectInParent(HWND child) {
    RECT r{};
    if (!GetWindowRect(child, &r)) Fail("cannot read a window's place");
    // The rectangle's two corners are taken from screen coordinates into the parent's client area.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace lc::win32
