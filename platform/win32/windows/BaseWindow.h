// A window class of this program: the object is stored with its window when the window is
// created, and one window procedure hands every message to OnMessage. Each class owns its window
// and nothing else's.
#pragma once

#include <windows.h>

namespace lc::win32 {

class BaseWindow {
public:
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;
    [[nodiscard]] HWND hwnd() const { return hwnd_; }

protected:
    BaseWindow() = default;
    virtual ~BaseWindow() = default;

    // Registers the class the first time, then creates the window. Fails when either cannot be done.
    void Create(HINSTANCE instance, const wchar_t* className, UINT classStyle, DWORD exStyle, DWORD style, int x, int y,
                int width, int height, HWND parent);
    // Destroys the window if it is still there. A derived class calls this in its destructor, so
    // that its own handlers still run while the window goes.
    void Destroy();

    virtual LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    HWND hwnd_ = nullptr;
};

// A child window's rectangle in its parent's client coordinates.
[[nodiscard]] RECT RectInParent(HWND child);

}  // namespace lc::win32
