/*
 * Drives the slide show from a Win32 timer owned by a message-only window: SetEnabled starts or
 * kills the timer, and each tick comes through the message loop to OnMessage, which raises the
 * form's SlideShow_Timer event through the sink.
 */
#include "platform/win32/windows/SlideTimer.h"

#include "platform/win32/services/Handles.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

constexpr UINT_PTR kTimerId = 1;

}  // namespace

SlideTimer::SlideTimer(HINSTANCE instance, int interval, EventSink& sink) : interval_(interval), sink_(sink) {
    Create(instance, L"LumicrestTimer", 0, 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
}

SlideTimer::~SlideTimer() {
    Destroy();
}

void SlideTimer::SetEnabled(bool on) {
    // A call with the state already held returns at once.
    if (on == enabled_) return;
    if (on) {
        if (!SetTimer(hwnd(), kTimerId, static_cast<UINT>(interval_), nullptr)) Fail("cannot start the timer");
    } else {
        KillTimer(hwnd(), kTimerId);
    }
    enabled_ = on;
}

LRESULT SlideTimer::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Only ticks of this window's own timer id become slide-show events; any other message goes to
    // the base window.
    if (msg == WM_TIMER && wp == kTimerId) {
        Mark(L"tick");
        sink_.Raise(L"the slide show's tick", [](platform::FormEvents& e) { e.SlideShow_Timer(); });
        return 0;
    }
    return BaseWindow::OnMessage(msg, wp, lp);
}

}  // namespace lc::win32
