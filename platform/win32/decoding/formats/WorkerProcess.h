// Decoders that must not be trusted with the viewer's own process (the system's metafile player,
// the RAW library) run in a worker: this same program, started with its request in one variable
// of its environment, inside a job that ends every worker with the viewer. The worker inherits
// exactly the sections it is handed (the file, and one for its answer) and nothing else.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

// An inheritable copy of `h`, for a worker. Fails when it cannot be made.
[[nodiscard]] Handle InheritableCopy(HANDLE h);

// Starts this program as a worker with `request` in the environment `variable`, inheriting only
// the handles `inherit`, inside the workers' job. Fails when it cannot be started or kept in check.
[[nodiscard]] Handle StartWorker(const wchar_t* variable, const std::wstring& request,
                                 std::initializer_list<HANDLE> inherit);

// Waits for `worker` to end, in short steps: a decode no longer wanted ends it at once (Cancelled),
// and so does the time limit (an Error saying `tooLong`). Returns the worker's exit code.
DWORD WaitForWorker(HANDLE worker, DWORD timeLimitMs, const DecodeRequest& request, const char* tooLong);

// The same wait for a worker that stays: ends when `answered` is set (nullopt) or when the worker
// ends first (its exit code).
std::optional<DWORD> WaitForAnswer(HANDLE worker, HANDLE answered, DWORD timeLimitMs, const DecodeRequest& request,
                                   const char* tooLong);

// A worker's exit code when it faulted: it ends itself with this code instead of a crash dialog.
inline constexpr DWORD kWorkerCrashed = 0xC0DE;
// In a worker: faults end the process with kWorkerCrashed, and no dialog is ever shown.
void GuardWorker();

// When this process was started as the worker that `variable` names: its request, with faults
// from then on guarded (GuardWorker). Nothing when it is no such worker.
[[nodiscard]] std::optional<std::wstring> TakeWorkerRequest(const wchar_t* variable);

}  // namespace lc::win32
