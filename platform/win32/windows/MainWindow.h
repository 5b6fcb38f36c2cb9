// The program's one top-level window: its size in twips, its state and title, the popup, and the
// events that reach it (resizes, the file list's selection, destruction).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/windows/Metrics.h"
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

    // A child's notification (WM_COMMAND) goes back to the child that sent it.
    void OnChildCommand(std::function<void(HWND child, WORD code)> handler) { childCommand_ = std::move(handler); }
    // The wheel turned with Ctrl held (a touchpad's pinch comes so): its delta as it came, and the
    // cursor in screen coordinates.
    void OnZoomWheel(std::function<void(int delta, POINT at)> handler) { zoomWheel_ = std::move(handler); }

private:
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    [[nodiscard]] RECT Rect() const;
    void ShowPopup(POINT at);
    void OnKeyDown(WPARAM key);
    void OnMouseWheel(int delta);

    const Metrics& m_;
    EventSink& sink_;
    win32::PopupMenu& popup_;
    std::function<void(HWND, WORD)> childCommand_;
    std::function<void(int, POINT)> zoomWheel_;
    int wheel_ = 0;  // the wheel's turn not yet a whole notch (fine-grained wheels send less)
};

}  // namespace lc::win32
