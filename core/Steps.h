// Helpers for handlers that skip a failing step and go on with the next one. A failure that is
// dropped still leaves its trace, so that a user's report can be diagnosed.
#pragma once

#include <source_location>

#include "platform/platform.h"

namespace lc {

// Leaves the trace of a failure a handler caught and went on from, naming where it was caught.
inline void Caught(const platform::Error& failure, std::source_location at = std::source_location::current()) {
    platform::TraceCaught(at.function_name(), failure);
}

// Runs one step; a failure of the step is traced and dropped, and the caller goes on.
template <class F>
void Step(F&& step, std::source_location at = std::source_location::current()) {
    try {
        step();
    } catch (const platform::Error& e) {
        Caught(e, at);
    }
}

// Evaluates a condition the same way: when reading it fails, the guarded branch runs.
template <class F>
[[nodiscard]] bool StepCondition(F&& condition, std::source_location at = std::source_location::current()) {
    try {
        return condition();
    } catch (const platform::Error& e) {
        Caught(e, at);
        return true;
    }
}

}  // namespace lc
