// The program's trace, for a debug viewer: every failure caught where it would otherwise vanish
// says what failed and where, and the benchmarks read the program's own timing marks. It goes
// through OutputDebugStringW (under Wine 8 it shows with WINEDEBUG=warn+seh).
#pragma once

#include <exception>
#include <string>

namespace lc::win32 {

void Trace(const std::wstring& text);

// A failure's text (UTF-8) as wide text.
[[nodiscard]] std::wstring Wide(const char* text);

// "Lumicrest: <where> failed: <what>".
void TraceFailure(const wchar_t* where, const std::exception& failure);
void TraceFailure(const wchar_t* where, const wchar_t* what);

// "Lumicrest: mark <name> <milliseconds since 1970, UTC> <detail>", a moment a benchmark can
// compare with its own clock.
void Mark(const wchar_t* name, const std::wstring& detail = {});

}  // namespace lc::win32
