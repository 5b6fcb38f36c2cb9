#include "platform/win32/decoding/formats/WorkerProcess.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/services/Modules.h"

namespace lc::win32 {

namespace {

LONG WINAPI EndOnFault(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), kWorkerCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Every worker belongs to this job; when the viewer ends, however it ends, the job's handle is
// closed and the system ends any worker still running.
HANDLE WorkerJob() {
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            // A worker that runs away with memory is stopped where the system enforces it.
            limits.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            limits.ProcessMemoryLimit = static_cast<SIZE_T>(platform::kMemoryBudget + (std::uint64_t{256} << 20));
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

// This process's environment with the worker's request added, for CreateProcessW. A request of
// another kind of worker that this process may have been started with is left out.
std::vector<wchar_t> WorkerEnvironment(const wchar_t* variable, const std::wstring& request) {
    std::vector<wchar_t> block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
            if (_wcsnicmp(p, L"LUMICREST_", 10) == 0 && std::wcsstr(p, L"_WORKER=") != nullptr) continue;
            block.insert(block.end(), p, p + std::wcslen(p) + 1);
        }
        FreeEnvironmentStringsW(env);
    }
    const std::wstring entry = std::wstring(variable) + L"=" + request;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

}  // namespace

Handle InheritableCopy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        Fail("cannot hand the file over to its worker");
    return Handle(copy);
}

void GuardWorker() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
}

// Starts the worker suspended, inside the job, inheriting exactly the handles given.
Handle StartWorker(const wchar_t* variable, const std::wstring& request, std::initializer_list<HANDLE> inherit) {
    const std::wstring exe = ProgramFile();
    if (exe.empty()) Fail("cannot find the program's file");
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::vector<wchar_t> environment = WorkerEnvironment(variable, request);

    std::vector<HANDLE> handles(inherit);
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<std::uint8_t> listMemory(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    // Without the list the worker would inherit every inheritable handle of the viewer, the
    // sections of other decodes among them: no worker is started then.
    if (listSize == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        Fail("cannot limit what the worker inherits");
    const struct DeleteList {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~DeleteList() { DeleteProcThreadAttributeList(list); }
    } deleteList{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
        Fail("cannot limit what the worker inherits");
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = list;

    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                        &si.StartupInfo, &pi))
        Fail("cannot start the worker");
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    const HANDLE job = WorkerJob();
    if (!job || !AssignProcessToJobObject(job, process.get())) {
        // A worker that could outlive the viewer is not started at all.
        TerminateProcess(process.get(), 1);
        Fail("cannot keep the worker in check");
    }
    ResumeThread(thread.get());
    return process;
}

std::optional<DWORD> WaitForAnswer(HANDLE worker, HANDLE answered, DWORD timeLimitMs, const DecodeRequest& request,
                                   const char* tooLong) {
    const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
    const HANDLE waits[2] = {worker, answered};
    const DWORD count = answered ? 2 : 1;
    for (;;) {
        // An ended worker lets go of the file before the decode gives up.
        if (CancelRaised(request.cancel)) {
            TerminateProcess(worker, 1);
            WaitForSingleObject(worker, 1000);
            throw Cancelled();
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            TerminateProcess(worker, 1);
            WaitForSingleObject(worker, 1000);
            throw platform::Error(tooLong);
        }
        const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50));
        const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, step);
        if (woken == WAIT_OBJECT_0 + 1) return std::nullopt;
        if (woken == WAIT_OBJECT_0) break;
    }
    DWORD code = 1;
    GetExitCodeProcess(worker, &code);
    return code;
}

DWORD WaitForWorker(HANDLE worker, DWORD timeLimitMs, const DecodeRequest& request, const char* tooLong) {
    return *WaitForAnswer(worker, nullptr, timeLimitMs, request, tooLong);
}

std::optional<std::wstring> TakeWorkerRequest(const wchar_t* variable) {
    wchar_t text[512];
    const DWORD n = GetEnvironmentVariableW(variable, text, 512);
    if (n == 0 || n >= 512) return std::nullopt;
    // A fault in the code the worker runs ends it with a code, and no crash dialog.
    GuardWorker();
    return std::wstring(text, n);
}

}  // namespace lc::win32
