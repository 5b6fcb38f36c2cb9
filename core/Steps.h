// Helpers for handlers that skip a failing step and go on with the next one. A failure that is
// dropped still leaves its trace, so that a user's report can be diagnosed.
#pragma once

#include "platform/platform.h"

namespace lc {

// Leaves the trace of a failure a handler caught and went on from, naming where it was caught (the
// compilers' builtin that std::source_location is made of, which every compiler here has).
inline void Caught(const platform::Error& failure, const char* where = __builtin_FUNCTION()) {
    platform::TraceCaught(where, failure);
}

// Runs one step; a failure of the step is traced and dropped, and the caller goes on.
template <class F>
void Step(F&& step, const char* where = __builtin_FUNCTION()) {
    try {
        step();
    } catch (const platform::Error& e) {
        Caught(e, where);
    }
}

// Evaluates a condition the same way: when reading it fails, the guarded branch runs.
template <class F>
[[nodiscard]] bool StepCondition(F&& condition, const char* where = __builtin_FUNCTION()) {
    try {
        return condition();
    } catch (const platform::Error& e) {
        Caught(e, where);
        return true;
    }
}

}  // namespace lc
