// The program's one top-level window: its size in twips, its state and title, the popup, and the
// events that reach it (resizes, the file list's selection, destruction).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/services/Metrics.h"
#include "platform/win32/windows/PopupMenu.h"

namespace lc::win32 {

class MainWindow final : public BaseWindow, public platform::Window {
public:
    // A window whose client area is clientWidth x clientHeight pixels, placed where the system puts
    // new windows.
    MainWindow(HINSTANCE instance, const Metrics& metrics, int clientWidth, int clientHeight, EventSink& sink,
               win32::PopupMenu& popup);
    ~MainWindow() override;

    float Left() const override;
    float Top() const override;
    float Width() const override;
    float Height() const override;
    void Move(float left, float top, float width, float height) override;
    platform::WindowState State() const override;
    std::wstring Title() const override;
    void SetTitle(const std::wstring& title) override;
    void PopupMenu() override;
    void PopupMenuAtCentre() override;
    void Close() override;
    bool FullScreen() const override { return full_.has_value(); }
    void SetFullScreen(bool on) override;

    // What full screen changes beyond the window itself (the view fills it, the list hides): told
    // on entering and at each size it takes while on, and on leaving before it is restored.
    void OnFullScreen(std::function<void(bool on)> handler) { fullScreen_ = std::move(handler); }

    // Where a window goes at full screen: the whole of the monitor MonitorFromWindow names (the
    // one holding most of it), taskbar included. The two calls can be replaced for the tests.
    struct MonitorCalls {
        HMONITOR(WINAPI* fromWindow)(HWND, DWORD) = MonitorFromWindow;
        BOOL(WINAPI* info)(HMONITOR, LPMONITORINFO) = GetMonitorInfoW;
    };
    [[nodiscard]] static RECT FullScreenArea(HWND window, const MonitorCalls& calls);
    [[nodiscard]] static RECT FullScreenArea(HWND window) { return FullScreenArea(window, MonitorCalls{}); }

    // A child's notification (WM_COMMAND) goes back to the child that sent it.
    void OnChildCommand(std::function<void(HWND child, WORD code)> handler) { childCommand_ = std::move(handler); }
    // The wheel turned with Ctrl held (a touchpad's pinch comes so): its delta as it came, and the
    // cursor in screen coordinates.
    void OnZoomWheel(std::function<void(int delta, POINT at)> handler) { zoomWheel_ = std::move(handler); }
    // Asked before the program hears of Esc: true when it was taken (a development cancelled).
    void OnEscape(std::function<bool()> handler) { escape_ = std::move(handler); }
    // Asked before the window closes: true when the closing waits (it is asked again later).
    void OnClosing(std::function<bool()> handler) { closing_ = std::move(handler); }

private:
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    [[nodiscard]] RECT Rect() const;
    // The window as the program sees it: in full screen, as it will be once that ends.
    [[nodiscard]] RECT Kept() const { return full_ ? full_->kept : Rect(); }
    void ShowPopup(POINT at);
    void OnKeyDown(WPARAM key);
    void OnMouseWheel(int delta);

    const Metrics& m_;
    EventSink& sink_;
    win32::PopupMenu& popup_;
    std::function<void(HWND, WORD)> childCommand_;
    std::function<void(int, POINT)> zoomWheel_;
    std::function<void(bool)> fullScreen_;
    std::function<bool()> escape_;
    std::function<bool()> closing_;
    // While full screen is on: the window as it was, and where the program has moved it since.
    struct Full {
        WINDOWPLACEMENT placement{};
        LONG_PTR style = 0;
        RECT kept{};
        bool moved = false;
    };
    std::optional<Full> full_;
    int wheel_ = 0;  // the wheel's turn not yet a whole notch (fine-grained wheels send less)
};

}  // namespace lc::win32
