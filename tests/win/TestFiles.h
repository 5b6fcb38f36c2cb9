// What the Windows-side picture tests share: the fixtures made beside the test program, files
// written and read byte by byte, reference pixels, and pixels compared with a tolerance.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/decoding/Win32Picture.h"

namespace lc::test {

using Bytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::wstring& path, const Bytes& data) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    const BOOL ok = data.empty() || WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
    CloseHandle(f);
    ASSERT_TRUE(ok);
    ASSERT_EQ(put, data.size());
}

inline Bytes ReadBytes(const std::wstring& path) {
    Bytes data;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return data;
    data.resize(GetFileSize(f, nullptr));
    DWORD got = 0;
    if (!data.empty()) ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
    data.resize(got);
    CloseHandle(f);
    return data;
}

// The folder of the test program, where the build makes its fixtures, with its backslash.
// What `act` fails with, as the program's message; empty when it does not fail.
inline std::string Reason(const std::function<void()>& act) {
    try {
        act();
    } catch (const platform::Error& e) {
        return e.what();
    }
    return "";
}

// The processor time this process has used so far, every thread's, in milliseconds: what a
// decode costs, which other work loading the machine does not stretch as it does the clock.
inline unsigned long long ProcessorMs() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
    };
    return ms(kernel) + ms(user);
}

inline std::wstring ExeFolder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// A fixture the build made in `folder` beside the test program.
inline std::wstring Fixture(const std::wstring& folder, const std::wstring& name) {
    return ExeFolder() + folder + L"\\" + name;
}

// A reference decoder's pixels: 24-bit BGR rows, top first, packed, as the program holds them.
struct Reference {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;
    [[nodiscard]] const std::uint8_t* at(int x, int y) const {
        return bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// Reads a binary PPM (P6, 8-bit) as the reference tools write it; nothing (width 0) when the file
// is missing, of another kind or cut short.
inline Reference ReadPpm(const std::wstring& path) {
    const Bytes file = ReadBytes(path);
    std::istringstream header(std::string(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 64)));
    std::string magic;
    int maxValue = 0;
    Reference r;
    header >> magic >> r.width >> r.height >> maxValue;
    if (!header) return {};
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 3;
    if (magic != "P6" || maxValue != 255 || file.size() < start + bytes) return {};
    r.bgr.resize(bytes);
    for (std::size_t i = 0; i < bytes; i += 3) {
        r.bgr[i] = file[start + i + 2];
        r.bgr[i + 1] = file[start + i + 1];
        r.bgr[i + 2] = file[start + i];
    }
    return r;
}

// Runs one test of this program in a copy of it, alone in the folder `alone` (so without the DLLs
// beside the original), with `variable` set to `value` in its environment. Gives the copy's exit
// code: 0 when its test passed; its output goes with this program's.
inline DWORD RunCopyAlone(const std::wstring& alone, const std::wstring& test, const wchar_t* variable,
                          const std::wstring& value) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring copy = alone + L"\\lc_win_tests.exe";
    if (!CopyFileW(self, copy.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy the test program";
        return 1;
    }
    if (!SetEnvironmentVariableW(variable, value.c_str())) {
        ADD_FAILURE() << "cannot set the copy's environment";
        return 1;
    }
    std::wstring command = L"\"" + copy + L"\" --gtest_filter=" + test;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, alone.c_str(), &si, &pi);
    SetEnvironmentVariableW(variable, nullptr);
    if (!started) {
        ADD_FAILURE() << "cannot start the copy";
        return 1;
    }
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline unsigned Get16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return Get16(b, at) | (Get16(b, at + 2) << 16);
}

struct Rgb {
    int r, g, b;
};

// A 24-bit bitmap file of the given rows (top row first), stored bottom-up or top-down.
inline Bytes BmpFile(const std::vector<std::vector<Rgb>>& rows, bool topDown = false) {
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    const int stride = (w * 3 + 3) & ~3;
    Bytes b{'B', 'M'};
    Put32(b, 54 + stride * h);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(w));
    Put32(b, static_cast<std::uint32_t>(topDown ? -h : h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int i = 0; i < h; ++i) {
        const auto& row = rows[static_cast<std::size_t>(topDown ? i : h - 1 - i)];
        for (const Rgb& c : row) {
            b.push_back(static_cast<std::uint8_t>(c.b));
            b.push_back(static_cast<std::uint8_t>(c.g));
            b.push_back(static_cast<std::uint8_t>(c.r));
        }
        for (int pad = w * 3; pad < stride; ++pad) b.push_back(0xCC);
    }
    return b;
}

// The pixel (x, y) of the pixels a picture holds.
inline Rgb PixelAt(const win32::Win32Picture& p, int x, int y) {
    const std::uint8_t* q = p.pixels().row(y) + static_cast<std::size_t>(x) * 3;
    return {q[2], q[1], q[0]};
}

inline ::testing::AssertionResult Near(const win32::Win32Picture& p, int x, int y, Rgb want, int tolerance) {
    const Rgb got = PixelAt(p, x, y);
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is rgb(" << got.r << "," << got.g << ","
                                         << got.b << "), expected rgb(" << want.r << "," << want.g << "," << want.b
                                         << ")";
}

}  // namespace lc::test
