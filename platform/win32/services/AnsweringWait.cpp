#include "platform/win32/services/AnsweringWait.h"

#include <windows.h>

#include <exception>
#include <thread>

#include "platform/win32/services/Handles.h"

namespace lc::win32 {

void WaitKeepingWindowsAlive(HANDLE event) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_PAINT | QS_SENDMESSAGE, 0);
        if (r == WAIT_OBJECT_0) return;
        if (r != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(event, INFINITE);  // no message wait to be had: wait plainly
            return;
        }
        MSG msg;
        // Peeking delivers the messages sent to the thread's windows; paints are taken one by one.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

void RunAnswering(const std::function<void()>& work) {
    const Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) Fail("cannot make an event");
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        SetEvent(done.get());
    });
    WaitKeepingWindowsAlive(done.get());
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lc::win32
