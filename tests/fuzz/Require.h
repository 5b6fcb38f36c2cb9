// A harness's own checks: a broken invariant is a crash to libFuzzer, which saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace lc::fuzz {

inline void Require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

}  // namespace lc::fuzz
