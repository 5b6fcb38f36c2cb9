// The slide show held still while a command asks the user something.
#pragma once

#include "core/Steps.h"
#include "platform/platform.h"

namespace lc {

// The slide show waits while a command asks the user something (the shell's question, the rename
// dialog, the question about edges): a tick meanwhile would open another picture under the
// question. It goes on once the command is done, from the entry then selected.
class PausedShow {
public:
    explicit PausedShow(platform::Timer& timer) : timer_(timer) {
        running_ = StepCondition([&] { return timer_.Enabled(); });
        if (running_) Step([&] { timer_.SetEnabled(false); });
    }
    ~PausedShow() { Resume(); }
    PausedShow(const PausedShow&) = delete;
    PausedShow& operator=(const PausedShow&) = delete;
    void Resume() {
        if (running_) Step([&] { timer_.SetEnabled(true); });
        running_ = false;
    }
    void Stop() { running_ = false; }

private:
    platform::Timer& timer_;
    bool running_ = false;
};

}  // namespace lc
