// Where the controls' events go: the program's handlers, from the moment the form is built until
// its window is destroyed. This is the Win32 edge: nothing a handler throws may unwind into a
// window procedure, and nothing that fails there vanishes without a trace.
#pragma once

#include <windows.h>

#include <exception>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

// Posted to the main window: the names a FileList was asked to prepare are at hand.
inline constexpr UINT kFolderReadMessage = WM_APP + 20;

class EventSink {
public:
    explicit EventSink(platform::FormEvents& events) : events_(events) {}
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    void SetLive(bool live) { live_ = live; }

    // Runs `handler(events)` when the form is live; `where` names it in the trace.
    template <class F>
    void Raise(const wchar_t* where, F&& handler) noexcept {
        if (!live_) return;
        try {
            handler(events_);
        } catch (const std::exception& e) {
            TraceFailure(where, e);
        } catch (...) {
            TraceFailure(where, L"an unknown failure");
        }
    }

private:
    platform::FormEvents& events_;
    bool live_ = false;
};

}  // namespace lc::win32
