/*
 * Finds the running program's own file with a buffer that grows until the path fits. It then loads
 * a library from that file's folder, trying each given name in turn until one loads.
 */
#include "platform/win32/services/Modules.h"

namespace lc::win32 {

std::wstring ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // GetModuleFileNameW returns the length without the terminator, so the whole path came
        // back only when that length is below the buffer's size.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // Cut short: the path is longer than the room given.
        if (path.size() >= 32768) return {};
        // From MAX_PATH (260) the size doubles: 520, 1040 and on to 33280. A path still cut short
        // at that size makes the check above return empty.
        path.resize(path.size() * 2);
    }
}

HMODULE LoadBesideProgram(std::initializer_list<const wchar_t*> names) {
    const std::wstring path = ProgramFile();
    if (path.empty()) return nullptr;
    // With no backslash at all, npos + 1 wraps to 0 and the folder is empty, so each name is tried
    // as given.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    DWORD oldMode = 0;
    // The change lasts only for the loop, and the thread's earlier mode is put back after it.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = nullptr;
    for (const wchar_t* name : names) {
        module = LoadLibraryExW((folder + name).c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module) break;
    }
    SetThreadErrorMode(oldMode, nullptr);
    return module;
}

}  // namespace lc::win32
