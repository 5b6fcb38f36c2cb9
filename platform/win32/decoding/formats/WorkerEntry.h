// The one entry of every worker: a program that decodes pictures calls RunAsWorker first thing,
// and a process started as a worker (to play a metafile, to develop a RAW) does that work and
// nothing else.
#pragma once

#include <optional>

namespace lc::win32 {

// When this process was started as a worker of any kind: does the work and gives the exit code.
[[nodiscard]] std::optional<int> RunAsWorker();

}  // namespace lc::win32
