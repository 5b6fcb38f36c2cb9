// The program's own file, and libraries loaded from beside it only: a library's imports are looked
// for beside it and in the system's folder, never in the current folder (which, launched from
// Explorer, is the picture's).
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <type_traits>

namespace lc::win32 {

// The full path of the program's file, however long. Empty when the system cannot say.
[[nodiscard]] std::wstring ProgramFile();

// The first of `names` that loads from the program's folder, or null. A missing import fails the
// load without the system's dialog.
[[nodiscard]] HMODULE LoadBesideProgram(std::initializer_list<const wchar_t*> names);

// Sets `function` to the export `name` of `module`; false when there is none.
template <class Function>
bool GetExport(HMODULE module, Function& function, const char* name) {
    static_assert(std::is_pointer_v<Function>);
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

}  // namespace lc::win32
