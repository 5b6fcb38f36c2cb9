// What the Windows-side picture tests share: files written and read byte by byte, and pixels
// compared with a tolerance.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
