#include "platform/win32/decoding/formats/MetafileWorker.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/picture/PictureRules.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

// The worker is chosen by this variable in its environment, never by its command line, which
// for this program is always a picture's path.
constexpr wchar_t kWorkerVariable[] = L"LUMICREST_METAFILE_WORKER";

// The worker writes this header in front of the pixels once the metafile is played.
struct Reply {
    std::uint32_t magic;
    std::uint32_t width, height, stride;
};
constexpr std::uint32_t kReplyMagic = 0x464D434C;  // "LCMF"
constexpr std::uint32_t kPixelsOffset = 64;        // a DIB section's offset must be DWORD aligned

enum WorkerExit : DWORD {
    kPlayed = 0,
    kBadRequest = 2,
    kNotAMetafile = 3,
    kCannotPlay = 4,
    kCrashed = 0xC0DE,
};

struct Request {
    HANDLE input = nullptr, output = nullptr;
    std::uint64_t inputSize = 0;
    wchar_t kind = 0;  // 'e' enhanced, 'w' placeable Windows metafile
    int width = 0, height = 0;
    long xExt = 0, yExt = 0;  // the Windows metafile's size in hundredths of a millimetre
};

std::wstring Describe(const Request& r) {
    wchar_t text[256];
    std::swprintf(text, 256, L"in=%llu;size=%llu;out=%llu;kind=%lc;w=%d;h=%d;x=%ld;y=%ld",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(r.input)),
                  static_cast<unsigned long long>(r.inputSize),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(r.output)), r.kind, r.width,
                  r.height, r.xExt, r.yExt);
    return text;
}

bool Parse(const wchar_t* text, Request& r) {
    unsigned long long in = 0, size = 0, out = 0;
    wchar_t kind = 0;
    if (std::swscanf(text, L"in=%llu;size=%llu;out=%llu;kind=%lc;w=%d;h=%d;x=%ld;y=%ld", &in, &size, &out, &kind,
                     &r.width, &r.height, &r.xExt, &r.yExt) != 8)
        return false;
    r.input = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(in));
    r.output = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(out));
    r.inputSize = size;
    r.kind = kind;
    return (kind == L'e' || kind == L'w') && r.width > 0 && r.height > 0 && size > 0 &&
           platform::BitmapBytes(static_cast<std::uint64_t>(r.width), static_cast<std::uint64_t>(r.height)) <=
               platform::kMemoryBudget;
}

LONG WINAPI EndOnFault(EXCEPTION_POINTERS*) {
    // A fault in the system's metafile player ends the worker with a code, and no crash dialog.
    TerminateProcess(GetCurrentProcess(), kCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD Play(const Request& r) {
    MappedView input(MapViewOfFile(r.input, FILE_MAP_READ, 0, 0, 0));
    if (!input) return kBadRequest;
    const auto* data = static_cast<const BYTE*>(input.get());
    EnhMetaFile emf;
    if (r.kind == L'e') {
        emf.reset(SetEnhMetaFileBits(static_cast<UINT>(r.inputSize), data));
    } else {
        constexpr std::size_t kPlaceableHeader = 22;
        if (r.inputSize <= kPlaceableHeader) return kNotAMetafile;
        const METAFILEPICT mfp{MM_ANISOTROPIC, r.xExt, r.yExt, nullptr};
        emf.reset(SetWinMetaFileBits(static_cast<UINT>(r.inputSize - kPlaceableHeader), data + kPlaceableHeader,
                                     nullptr, &mfp));
    }
    if (!emf) return kNotAMetafile;

    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, r.width, -r.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    Bitmap bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, r.output, kPixelsOffset));
    if (!bitmap || !bits) return kBadRequest;
    const std::uint32_t stride = (static_cast<std::uint32_t>(r.width) * 3 + 3) & ~3u;
    std::memset(bits, 255, static_cast<std::size_t>(stride) * static_cast<std::size_t>(r.height));
    {
        MemoryDc dc(CreateCompatibleDC(nullptr));
        if (!dc) return kCannotPlay;
        Selected keep(dc.get(), bitmap.get());
        SetStretchBltMode(dc.get(), HALFTONE);
        const RECT rect{0, 0, r.width, r.height};
        if (!PlayEnhMetaFile(dc.get(), emf.get(), &rect)) return kCannotPlay;
        GdiFlush();
    }
    MappedView header(MapViewOfFile(r.output, FILE_MAP_WRITE, 0, 0, sizeof(Reply)));
    if (!header) return kBadRequest;
    const Reply reply{kReplyMagic, static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), stride};
    std::memcpy(header.get(), &reply, sizeof reply);
    return kPlayed;
}

// Every worker belongs to this job; when the viewer ends, however it ends, the job's handle is
// closed and the system ends any worker still running.
HANDLE WorkerJob() {
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            // A player that runs away with memory is stopped where the system enforces it.
            limits.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            limits.ProcessMemoryLimit = static_cast<SIZE_T>(platform::kMemoryBudget + (std::uint64_t{256} << 20));
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

// This process's environment with the worker's request added, for CreateProcessW.
std::vector<wchar_t> WorkerEnvironment(const std::wstring& request) {
    std::vector<wchar_t> block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        const std::wstring prefix = std::wstring(kWorkerVariable) + L"=";
        for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
            if (_wcsnicmp(p, prefix.c_str(), prefix.size()) == 0) continue;
            block.insert(block.end(), p, p + std::wcslen(p) + 1);
        }
        FreeEnvironmentStringsW(env);
    }
    const std::wstring entry = std::wstring(kWorkerVariable) + L"=" + request;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

Handle Inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        Fail("cannot hand the metafile over");
    return Handle(copy);
}

// Starts the worker suspended, inside the job, inheriting exactly the two sections.
Handle StartWorker(const std::wstring& request, HANDLE input, HANDLE output) {
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0 || n >= exe.size()) Fail("cannot find the program's file");
    exe.resize(n);
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::vector<wchar_t> environment = WorkerEnvironment(request);

    HANDLE inherit[2] = {input, output};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<std::uint8_t> listMemory(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    // Without the list the worker would inherit every inheritable handle of the viewer, the
    // sections of other decodes among them: no worker is started then.
    if (listSize == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        Fail("cannot limit what the metafile worker inherits");
    const struct DeleteList {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~DeleteList() { DeleteProcThreadAttributeList(list); }
    } deleteList{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                   nullptr))
        Fail("cannot limit what the metafile worker inherits");
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = list;

    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                        &si.StartupInfo, &pi))
        Fail("cannot start the metafile worker");
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    const HANDLE job = WorkerJob();
    if (!job || !AssignProcessToJobObject(job, process.get())) {
        // A worker that could outlive the viewer is not started at all.
        TerminateProcess(process.get(), 1);
        Fail("cannot keep the metafile worker in check");
    }
    ResumeThread(thread.get());
    return process;
}

}  // namespace

std::optional<int> RunAsMetafileWorker() {
    wchar_t text[512];
    const DWORD n = GetEnvironmentVariableW(kWorkerVariable, text, 512);
    if (n == 0 || n >= 512) return std::nullopt;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
    Request request;
    if (!Parse(text, request)) return static_cast<int>(kBadRequest);
    return static_cast<int>(Play(request));
}

std::shared_ptr<Win32Picture> PlayMetafile(const PictureFile& file, const platform::PictureFacts& facts,
                                           const DecodeRequest& request, DWORD timeLimitMs) {
    Request r;
    r.kind = facts.kind == platform::PictureKind::Emf ? L'e' : L'w';
    r.width = static_cast<int>(facts.width);
    r.height = static_cast<int>(facts.height);
    r.inputSize = file.size();
    if (r.kind == L'w') {
        // The placeable header's box and units give the metafile's size for the player.
        std::uint8_t head[16] = {};
        if (file.ReadAt(0, head, sizeof head) != sizeof head) throw platform::Error("the metafile is truncated");
        const auto i16 = [&](int at) { return static_cast<std::int16_t>(head[at] | (head[at + 1] << 8)); };
        const int inch = static_cast<std::uint16_t>(i16(14));
        if (inch == 0) throw platform::Error("the metafile has no size");
        r.xExt = std::abs(i16(10) - i16(6)) * 2540L / inch;
        r.yExt = std::abs(i16(12) - i16(8)) * 2540L / inch;
    }
    const std::uint64_t pixelBytes =
        platform::BitmapBytes(static_cast<std::uint64_t>(r.width), static_cast<std::uint64_t>(r.height));
    if (r.width <= 0 || r.height <= 0 || !platform::WithinBudget(pixelBytes, facts.decoderBytes))
        throw platform::Error("the metafile is too large to open");

    Handle input(CreateFileMappingW(file.handle(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!input) Fail("cannot read the metafile");
    const std::uint64_t outputSize = kPixelsOffset + pixelBytes;
    Handle output(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(outputSize >> 32), static_cast<DWORD>(outputSize), nullptr));
    if (!output) Fail("not enough memory for the metafile");
    const Handle childInput = Inheritable(input.get());
    const Handle childOutput = Inheritable(output.get());
    r.input = childInput.get();
    r.output = childOutput.get();

    const Handle worker = StartWorker(Describe(r), childInput.get(), childOutput.get());
    // Wait in short steps, so that a decode no longer wanted ends its worker at once.
    const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
    for (;;) {
        // An ended worker lets go of the file before the decode gives up.
        if (request.cancel && request.cancel->load()) {
            TerminateProcess(worker.get(), 1);
            WaitForSingleObject(worker.get(), 1000);
            throw Cancelled();
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(worker.get(), 1);
            WaitForSingleObject(worker.get(), 1000);
            throw platform::Error("the metafile took too long to draw");
        }
        const ULONGLONG now = GetTickCount64();
        const DWORD step = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50));
        if (WaitForSingleObject(worker.get(), step) == WAIT_OBJECT_0) break;
    }
    DWORD code = 1;
    GetExitCodeProcess(worker.get(), &code);
    if (code != kPlayed) Trace(L"the metafile worker ended with code " + std::to_wstring(code));
    if (code == kCrashed) throw platform::Error("the metafile made the player fail");
    if (code != kPlayed) throw platform::Error("not a metafile that can be drawn");

    Reply reply{};
    {
        MappedView header(MapViewOfFile(output.get(), FILE_MAP_READ, 0, 0, sizeof reply));
        if (!header) Fail("cannot read the drawn metafile");
        std::memcpy(&reply, header.get(), sizeof reply);
    }
    const std::uint32_t stride = (static_cast<std::uint32_t>(r.width) * 3 + 3) & ~3u;
    if (reply.magic != kReplyMagic || reply.width != static_cast<std::uint32_t>(r.width) ||
        reply.height != static_cast<std::uint32_t>(r.height) || reply.stride != stride)
        throw platform::Error("the metafile worker gave back no picture");
    // The pixels stay where the worker drew them: the picture maps the same section.
    Pixels pixels = Pixels::OverSection(std::move(output), kPixelsOffset, r.width, r.height);
    return Win32Picture::Make(std::move(pixels), r.width, r.height, {});
}

}  // namespace lc::win32
