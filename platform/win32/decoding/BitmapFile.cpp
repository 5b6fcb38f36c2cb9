/*
 * Writes the pixels as a 24-bit bottom-up bitmap into a temporary file in the target's folder,
 * then moves it over the target. The folder is cut at the last backslash and keeps it, so
 * "C:\pics\wall.bmp" gives "C:\pics\", and a path without one uses ".". A Cleanup object deletes
 * the temporary file on every early exit, because `done` turns true only after the move succeeds.
 */
#include "platform/win32/decoding/BitmapFile.h"

namespace lc::win32 {

void SaveBitmapFile(const Pixels& pixels, const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    const std::wstring dir = slash == std::wstring::npos ? L"." : path.substr(0, slash + 1);
    wchar_t temp[MAX_PATH + 16];
    // GetTempFileNameW with 0 creates an empty file under a unique name, which CREATE_ALWAYS below
    // then overwrites.
    if (!GetTempFileNameW(dir.c_str(), L"lcw", 0, temp)) Fail("cannot write in the folder");
    bool done = false;
    struct Cleanup {
        const wchar_t* path;
        bool& done;
        ~Cleanup() {
            if (!done) DeleteFileW(path);
        }
    } cleanup{temp, done};

    {
        File f(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) Fail("cannot write in the folder");
        const int w = pixels.width(), h = pixels.height(), stride = pixels.stride();
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        ih.biSize = sizeof ih;
        ih.biWidth = w;
        ih.biHeight = h;  // bottom-up, as every reader expects
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        ih.biCompression = BI_RGB;
        // With a stride of 12 and 2 rows, biSizeImage is 24, and bfSize is 14 + 40 + 24 = 78.
        ih.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(h);
        ih.biXPelsPerMeter = ih.biYPelsPerMeter = 3780;
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = fh.bfOffBits + ih.biSizeImage;
        DWORD put = 0;
        if (!WriteFile(f.get(), &fh, sizeof fh, &put, nullptr) || put != sizeof fh ||
            !WriteFile(f.get(), &ih, sizeof ih, &put, nullptr) || put != sizeof ih)
            Fail("cannot write the bitmap file");
        // A positive biHeight means bottom-up, so the last row of the pixels is written first.
        for (int y = h - 1; y >= 0; --y) {
            if (!WriteFile(f.get(), pixels.row(y), static_cast<DWORD>(stride), &put, nullptr) ||
                put != static_cast<DWORD>(stride))
                Fail("cannot write the bitmap file");
        }
        // The data reaches the disk before the rename, so the move never exposes a partly written
        // file.
        if (!FlushFileBuffers(f.get())) Fail("cannot write the bitmap file");
    }
    // Windows will not replace a read-only file; Wine would, so ask first.
    const DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
        // Sets access denied as the last error before failing, as a refused replace would.
        SetLastError(ERROR_ACCESS_DENIED);
        Fail("cannot replace the bitmap file");
    }
    if (!MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace the bitmap file");
    done = true;
}

}  // namespace lc::win32
