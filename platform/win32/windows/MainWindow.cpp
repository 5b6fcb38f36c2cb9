/*
 * The program's main top-level window. It reports and sets its place, size, state and title in
 * units that the metrics convert to and from pixels. It enters and leaves full screen, keeping the
 * placement and rectangle to restore in full_, and shows the popup menu and raises its choice.
 * Keys, the wheel, resizing, child commands and the folder-read notice become events through the
 * sink. After WM_DESTROY turns the sink off, no event is raised and the message loop is told to
 * quit.
 */
#include "platform/win32/windows/MainWindow.h"

#include <cmath>

namespace lc::win32 {

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// The timer that hands the program a folder's names once nothing else waits.
constexpr UINT_PTR kFolderReadTimer = 0x4C46;

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, const Metrics& metrics, int clientWidth, int clientHeight, EventSink& sink,
                       win32::PopupMenu& popup)
    : m_(metrics), sink_(sink), popup_(popup) {
    // The client size asked for is grown by the frame and caption that the style adds, so the
    // client area comes out at clientWidth by clientHeight.
    RECT r{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    Create(instance, L"LumicrestWindow", CS_DBLCLKS, 0, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
           r.bottom - r.top, nullptr);
}

MainWindow::~MainWindow() {
    Destroy();
}

RECT MainWindow::Rect() const {
    RECT r{};
    if (!GetWindowRect(hwnd(), &r)) Fail("cannot read the window's size");
    return r;
}
float MainWindow::Left() const {
    // Pixels times the metrics' tppX factor give the program's units. The other getters use tppX
    // or tppY the same way.
    return static_cast<float>(Kept().left) * m_.tppX;
}
float MainWindow::Top() const {
    return static_cast<float>(Kept().top) * m_.tppY;
}
float MainWindow::Width() const {
    const RECT r = Kept();
    return static_cast<float>(r.right - r.left) * m_.tppX;
}
float MainWindow::Height() const {
    const RECT r = Kept();
    return static_cast<float>(r.bottom - r.top) * m_.tppY;
}

void MainWindow::Move(float left, float top, float width, float height) {
    // In full screen nothing on screen moves. The new rectangle is stored in pixels as kept, and
    // moved marks it to be used when full screen ends.
    if (full_) {
        // Kept for when full screen ends; a window that was maximized stays so.
        CheckLength(width);
        CheckLength(height);
        if (full_->placement.showCmd == SW_SHOWMAXIMIZED) throw platform::Error("a maximized window cannot be moved");
        const int x = m_.PxX(left), y = m_.PxY(top);
        // Right and bottom add the separately converted width and height to the converted left and
        // top.
        full_->kept = {x, y, x + m_.PxX(width), y + m_.PxY(height)};
        full_->moved = true;
        return;
    }
    // This check comes before the lengths, so such a window fails with this message even when the
    // lengths are also bad.
    if (IsIconic(hwnd()) || IsZoomed(hwnd())) throw platform::Error("a minimized or maximized window cannot be moved");
    CheckLength(width);
    CheckLength(height);
    // SetWindowPos sends WM_SIZE before it returns: the resize notification runs now.
    if (!SetWindowPos(hwnd(), nullptr, m_.PxX(left), m_.PxY(top), m_.PxX(width), m_.PxY(height),
                      SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot move the window");
}

platform::WindowState MainWindow::State() const {
    // A window in full screen reports Normal, whatever the placement kept for later says.
    if (full_) return platform::WindowState::Normal;
    if (IsIconic(hwnd())) return platform::WindowState::Minimized;
    if (IsZoomed(hwnd())) return platform::WindowState::Maximized;
    return platform::WindowState::Normal;
}

std::wstring MainWindow::Title() const {
    return AsPlatformError([&] {
        // One more than the length leaves room for the terminator. The string is then trimmed to
        // the count GetWindowTextW copied, since the length may be larger than the text.
        std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(hwnd())) + 1, L'\0');
        t.resize(static_cast<std::size_t>(GetWindowTextW(hwnd(), t.data(), static_cast<int>(t.size()))));
        return t;
    });
}

void MainWindow::SetTitle(const std::wstring& title) {
    if (!SetWindowTextW(hwnd(), title.c_str())) Fail("cannot set the title");
    // The mark is written only after the title has been set, because a failure above throws first.
    AsPlatformError([&] { Mark(L"title", title); });
}

void MainWindow::PopupMenu() {
    POINT at{};
    if (!GetCursorPos(&at)) Fail("cannot find the mouse");
    ShowPopup(at);
}

void MainWindow::PopupMenuAtCentre() {
    const RECT r = Rect();
    // The centre of the window's rectangle, in screen coordinates, is the same space as the cursor
    // position in PopupMenu.
    ShowPopup({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void MainWindow::Close() {
    if (!PostMessageW(hwnd(), WM_CLOSE, 0, 0)) Fail("cannot close the window");
}

RECT MainWindow::FullScreenArea(HWND window, const MonitorCalls& calls) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = calls.fromWindow(window, MONITOR_DEFAULTTONEAREST);
    // A null monitor and a failed info call both fail. The whole monitor area is used, not its
    // work area.
    if (!monitor || !calls.info(monitor, &info)) Fail("cannot find the window's monitor");
    return info.rcMonitor;
}

void MainWindow::SetFullScreen(bool on) {
    // Asking for the state already in force does nothing and writes no mark.
    if (on == full_.has_value()) return;
    if (on) {
        Full full;
        full.placement.length = sizeof full.placement;
        if (!GetWindowPlacement(hwnd(), &full.placement)) Fail("cannot read the window's place");
        // Checked after the placement is read but before anything is changed.
        if (IsIconic(hwnd())) throw platform::Error("a minimized window cannot fill the screen");
        const RECT area = FullScreenArea(hwnd());
        full.style = GetWindowLongPtrW(hwnd(), GWL_STYLE);
        // kept starts as the current rectangle, for when full screen ends without a Move.
        full.kept = Rect();
        // full_ is set before the focus, the callback and the resize below, so State, Move and the
        // WM_SIZE handling already see full screen.
        full_ = full;
        // The keys go to the window: the file list, which may have had them, hides.
        SetFocus(hwnd());
        if (fullScreen_) fullScreen_(true);
        // The caption, frame and maximized bits are cleared and WS_POPUP is set. SWP_FRAMECHANGED
        // below makes the new style take effect as the window covers the monitor.
        SetWindowLongPtrW(hwnd(), GWL_STYLE, (full.style & ~(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE)) | WS_POPUP);
        SetWindowPos(hwnd(), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        AsPlatformError([&] { Mark(L"full-screen", L"on"); });
        return;
    }
    // Copied because full_ is cleared before its fields are used.
    const Full full = *full_;
    if (fullScreen_) fullScreen_(false);
    // Cleared before the style and size change, so the WM_SIZE they cause no longer calls
    // fullScreen_(true).
    full_.reset();
    // The saved style returns without the maximized bit, and whether the window is maximized is
    // left to the placement.
    SetWindowLongPtrW(hwnd(), GWL_STYLE, full.style & ~WS_MAXIMIZE);
    if (full.placement.showCmd == SW_SHOWMAXIMIZED || !full.moved) {
        // As it was: maximized, or its own place and size.
        WINDOWPLACEMENT placement = full.placement;
        // Any saved state other than maximized is restored as a normal window.
        if (placement.showCmd != SW_SHOWMAXIMIZED) placement.showCmd = SW_SHOWNORMAL;
        // The restored frame is applied before the placement is set.
        SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        SetWindowPlacement(hwnd(), &placement);
        // A normal window then gets the exact screen rectangle read on entering full screen.
        if (placement.showCmd != SW_SHOWMAXIMIZED)
            SetWindowPos(hwnd(), nullptr, full.kept.left, full.kept.top, full.kept.right - full.kept.left,
                         full.kept.bottom - full.kept.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Where the program moved it meanwhile: round the picture opened in full screen.
        SetWindowPos(hwnd(), nullptr, full.kept.left, full.kept.top, full.kept.right - full.kept.left,
                     full.kept.bottom - full.kept.top, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    AsPlatformError([&] { Mark(L"full-screen", L"off"); });
}

void MainWindow::ShowPopup(POINT at) {
    // chosen is empty when the menu was dismissed, and the mark then says none.
    const auto chosen = popup_.Track(hwnd(), at);
    AsPlatformError([&] { Mark(L"menu", chosen ? std::to_wstring(static_cast<int>(*chosen)) : L"none"); });
    // The item's handler runs here, inside this handler, as the popup's click.
    if (chosen) sink_.Raise(L"a popup item", [&](platform::FormEvents& e) { e.Menu_Click(*chosen); });
}

void MainWindow::OnKeyDown(WPARAM key) {
    AsPlatformError([&] { Mark(L"key", std::to_wstring(key)); });
    // An escape handler that returns true takes the key, and no key event is raised. The mark has
    // been written already.
    if (key == VK_ESCAPE && escape_ && escape_()) return;
    // A negative result from GetKeyState means the key is down. Shift, Ctrl and Alt combine as
    // bits.
    const int shift = (GetKeyState(VK_SHIFT) < 0 ? platform::kShiftKey : 0) |
                      (GetKeyState(VK_CONTROL) < 0 ? platform::kCtrlKey : 0) |
                      (GetKeyState(VK_MENU) < 0 ? platform::kAltKey : 0);
    sink_.Raise(L"a key", [&](platform::FormEvents& e) { e.Form_KeyDown(static_cast<int>(key), shift); });
}

void MainWindow::OnMouseWheel(int delta) {
    // Deltas collect until they make whole notches. With WHEEL_DELTA at 120, deltas of 40 and 40
    // give nothing, and 60 more reaches 140, one notch with 20 kept. A total of -200 gives -1 and
    // keeps -80.
    wheel_ += delta;
    const int notches = wheel_ / WHEEL_DELTA;
    wheel_ -= notches * WHEEL_DELTA;
    if (notches != 0) sink_.Raise(L"the wheel", [&](platform::FormEvents& e) { e.Form_MouseWheel(notches); });
}

LRESULT MainWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_KEYDOWN: OnKeyDown(wp); return 0;
        case WM_MOUSEWHEEL:
            // The position comes in screen coordinates. It is split into signed 16-bit halves so
            // that points left of or above the primary monitor stay negative.
            if ((GET_KEYSTATE_WPARAM(wp) & MK_CONTROL) && zoomWheel_) {
                AsPlatformError([&] { Mark(L"wheel", std::to_wstring(GET_WHEEL_DELTA_WPARAM(wp))); });
                zoomWheel_(GET_WHEEL_DELTA_WPARAM(wp),
                           POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
                return 0;
            }
            OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        case WM_CONTEXTMENU:
            // From the keyboard (the context-menu key, Shift+F10); a right-click has shown the popup
            // already, on the picture, as the button went down.
            if (lp == -1) sink_.Raise(L"the context-menu key", [](platform::FormEvents& e) { e.Form_ContextMenu(); });
            return 0;
        case WM_SIZE:
            // In full screen, the full-screen handler runs again on each resize before the form
            // hears of it.
            if (full_ && fullScreen_) fullScreen_(true);
            sink_.Raise(L"resizing the window", [](platform::FormEvents& e) { e.Form_Resize(); });
            return 0;
        case WM_COMMAND:
            // A non-zero lp marks a control's notification, and the control's window and
            // notification code go to the handler. Menu and accelerator commands fall to the
            // default handling.
            if (lp != 0 && childCommand_) {
                childCommand_(reinterpret_cast<HWND>(lp), HIWORD(wp));
                return 0;
            }
            break;
        case kFolderReadMessage:
            // Raised from a timer, which comes only once nothing else waits, the picture's paint
            // included: what the program does with the names never holds up the picture.
            if (!SetTimer(hwnd(), kFolderReadTimer, USER_TIMER_MINIMUM, nullptr))
                sink_.Raise(L"the folder's names", [](platform::FormEvents& e) { e.lstFile_FolderRead(); });
            return 0;
        case WM_TIMER:
            if (wp != kFolderReadTimer) break;
            // Killed first because a timer repeats, so each notice raises the event once.
            KillTimer(hwnd(), kFolderReadTimer);
            sink_.Raise(L"the folder's names", [](platform::FormEvents& e) { e.lstFile_FolderRead(); });
            return 0;
        case WM_CLOSE:
            // A closing handler that returns true keeps the window open. Otherwise the default
            // handling destroys it.
            if (closing_ && closing_()) return 0;
            break;
        case WM_DESTROY:
            // No event reaches the program once its window is going.
            sink_.SetLive(false);
            // The end of the window ends the program's message loop.
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    return BaseWindow::OnMessage(msg, wp, lp);
}

}  // namespace lc::win32
