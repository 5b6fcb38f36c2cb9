// The slide-show timer. It owns a message-only window of its own, so that its ticks reach it
// through the thread's message loop like every other event.
#pragma once

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/windows/EventSink.h"

namespace lc::win32 {

class SlideTimer final : public BaseWindow, public platform::Timer {
public:
    SlideTimer(HINSTANCE instance, int interval, EventSink& sink);
    ~SlideTimer() override;

    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool on) override;
    int Interval() const override { return interval_; }

private:
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    int interval_;
    EventSink& sink_;
    bool enabled_ = false;
};

}  // namespace lc::win32
