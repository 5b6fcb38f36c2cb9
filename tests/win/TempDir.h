// A fresh folder under the temp folder for one test, removed with everything in it afterwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc::test {

class TempDir {
public:
    // GetTempPathW returns the temp folder with a trailing backslash, so the name can be appended
    // directly.
    TempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // Process numbers come round again: a folder an earlier run left behind is passed over.
        for (int tries = 0; tries < 1000; ++tries) {
            // The process id combined with a serial shared across the process gives each TempDir
            // in one run a different name.
            path_ = std::wstring(base) + L"lctest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                    std::to_wstring(NextSerial());
            if (CreateDirectoryW(path_.c_str(), nullptr)) return;
            // Any failure other than the name being taken ends the attempts at once, and the
            // constructor throws.
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
        throw std::runtime_error("cannot make a temp folder");
    }
    ~TempDir() { Remove(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Joins with a single backslash and does no normalising, so a name holding its own backslashes
    // addresses a subfolder.
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    [[nodiscard]] const std::wstring& path() const { return path_; }

    // Every name in the folder, sub-folders included.
    [[nodiscard]] std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((path_ + L"\\*").c_str(), &fd);
        // A missing or unreadable folder gives an empty list.
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring n = fd.cFileName;
            if (n != L"." && n != L"..") names.push_back(n);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
        return names;
    }

private:
    // A function-local static counter, shared by every TempDir in the process. It starts at 1, and
    // the increment is atomic for tests on several threads.
    static int NextSerial() {
        static std::atomic<int> serial{0};
        return ++serial;
    }
    static void Remove(const std::wstring& dir) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring n = fd.cFileName;
                if (n == L"." || n == L"..") continue;
                const std::wstring p = dir + L"\\" + n;
                // Attributes such as read-only are cleared first, so DeleteFileW and
                // RemoveDirectoryW are not refused.
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                // Subfolders are emptied recursively first, because RemoveDirectoryW only removes
                // empty folders.
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(p);
                else
                    DeleteFileW(p.c_str());
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        // Failures are ignored here: this runs from the destructor, which must not throw.
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring path_;
};

}  // namespace lc::test
