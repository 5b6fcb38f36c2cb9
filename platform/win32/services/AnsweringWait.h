// Work the window thread must wait for, done on a thread of its own meanwhile.
#pragma once

#include <windows.h>

#include <functional>

namespace lc::win32 {

// Runs `work` on a thread of its own while this thread's windows go on painting and answering
// what other threads and programs send them (a size set from code included), so that a slow
// share never leaves the window white or seen as hung. Keys, clicks and posted messages wait in
// the queue until `work` is done: no command, step or close of the program starts in the middle
// of it. What `work` throws is thrown here.
void RunAnswering(const std::function<void()>& work);

// Waits for `event` while this thread's windows go on painting and answering what other threads
// and programs send them, so that the window is never seen as hung. Input and posted messages
// stay queued until the caller has finished: no handler of the program starts in the middle.
void WaitKeepingWindowsAlive(HANDLE event);

}  // namespace lc::win32
