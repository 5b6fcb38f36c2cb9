/*
 * Writes the program's trace lines to the debugger's output, each with the program's prefix and a
 * newline. The lines are plain text, failures with where they happened, and timing marks in
 * milliseconds since 1970.
 */
#include "platform/win32/services/Trace.h"

#include <windows.h>

#include <cstdint>

#include "platform/Utf8.h"
#include "platform/platform.h"

namespace lc::win32 {

std::wstring Wide(const char* text) {
    return platform::WidenUtf8(text);
}

void Trace(const std::wstring& text) {
    OutputDebugStringW((L"Lumicrest: " + text + L"\n").c_str());
}

void TraceFailure(const wchar_t* where, const std::exception& failure) {
    Trace(std::wstring(where) + L" failed: " + Wide(failure.what()));
}

void TraceFailure(const wchar_t* where, const wchar_t* what) {
    Trace(std::wstring(where) + L" failed: " + what);
}

void Mark(const wchar_t* name, const std::wstring& detail) {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    // FILETIME's two 32-bit halves are joined into one count of 100 ns ticks since 1601.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
    // Ten thousand ticks of 100 ns make a millisecond, and division drops the rest. For example,
    // 25,000 ticks past the epoch gives 2 ms.
    const std::uint64_t ms = (ticks - kUnixEpoch) / 10000;
    // An empty detail leaves out its space too, so the line ends at the milliseconds.
    Trace(std::wstring(L"mark ") + name + L" " + std::to_wstring(ms) + (detail.empty() ? L"" : L" " + detail));
}

}  // namespace lc::win32

namespace lc::platform {

void TraceCaught(const char* where, const Error& failure) noexcept {
    try {
        // Widening and joining the text allocate, and either can throw inside this noexcept
        // function.
        win32::TraceFailure(win32::Wide(where).c_str(), failure);
    } catch (...) {
        // A trace that cannot be written is no reason to fail what was being traced.
    }
}

}  // namespace lc::platform
