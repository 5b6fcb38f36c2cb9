// Work the window thread must wait for, done on a thread of its own meanwhile.
#pragma once

#include <functional>

namespace lc::win32 {

// Runs `work` on a thread of its own while this thread's windows go on painting and answering
// what other threads and programs send them (a size set from code included), so that a slow
// share never leaves the window white or seen as hung. Keys, clicks and posted messages wait in
// the queue until `work` is done: no command, step or close of the program starts in the middle
// of it. What `work` throws is thrown here.
void RunAnswering(const std::function<void()>& work);

}  // namespace lc::win32
