// Helpers for handlers that skip a failing step and go on with the next one.
#pragma once

#include "platform/platform.h"

namespace lc {

// Runs one step; a failure of the step is dropped and the caller goes on.
template <class F>
void Step(F&& step) {
    try {
        step();
    } catch (const platform::Error&) {
    }
}

// Evaluates a condition the same way: when reading it fails, the guarded branch runs.
template <class F>
[[nodiscard]] bool StepCondition(F&& condition) {
    try {
        return condition();
    } catch (const platform::Error&) {
        return true;
    }
}

}  // namespace lc
