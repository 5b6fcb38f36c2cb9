#include "platform/win32/windows/Win32Form.h"

#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

RECT InPixels(const platform::Rect& r, const Metrics& m) {
    const int left = m.PxX(r.left), top = m.PxY(r.top);
    return {left, top, left + m.PxX(r.width), top + m.PxY(r.height)};
}

}  // namespace

Win32Form::Win32Form(HINSTANCE instance, const platform::FormDesign& d, platform::FormEvents& events, const Metrics& m,
                     PictureLoader& loader)
    : sink_(events),
      popup_(d.popup),
      main_(instance, m, m.PxX(d.clientWidth), m.PxY(d.clientHeight), sink_, popup_),
      view_(instance, main_.hwnd(), m, InPixels(d.view, m), d.viewStretch, sink_, loader),
      list_(instance, main_.hwnd(), m, InPixels(d.list, m), d.listPattern, d.listKeys, sink_),
      timer_(instance, d.timerInterval, sink_) {
    main_.OnChildCommand([this](HWND child, WORD code) {
        if (child == list_.hwnd() && code == LBN_SELCHANGE) list_.OnSelectionChange();
    });
    main_.OnFullScreen([this](bool on) {
        // The list hides while the picture fills the screen, and comes back as it was.
        if (on && !view_.FullScreen()) {
            listShown_ = list_.Visible();
            if (listShown_) list_.SetVisible(false);
        }
        view_.SetFullScreen(on);
        if (!on && listShown_) {
            listShown_ = false;
            list_.SetVisible(true);
        }
    });
    main_.OnZoomWheel([this](int delta, POINT at) {
        try {
            view_.ZoomWheel(delta, at);
        } catch (const std::exception& e) {
            TraceFailure(L"zooming", e);
        }
    });
    // Esc and closing the window end a RAW development the window is waiting for, or one that
    // sharpens the picture on show, rather than wait for it.
    main_.OnEscape([&loader] { return loader.CancelDevelopment(); });
    main_.OnClosing([this, &loader] { return loader.HoldClose(main_.hwnd()); });
    if (d.listVisible) list_.SetVisible(true);
    if (d.timerEnabled) timer_.SetEnabled(true);
    // Events reach the program from now on; none did while the window was being built.
    sink_.SetLive(true);
}

Win32Form::~Win32Form() {
    sink_.SetLive(false);
}

void Win32Form::Show() {
    ShowWindow(hwnd(), SW_SHOWNORMAL);
    UpdateWindow(hwnd());
}

}  // namespace lc::win32
