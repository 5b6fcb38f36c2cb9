// decode_check: opens picture files through the program's own services, as the window opens them,
// and writes what came of each, so that two builds can be compared file by file
// (scripts/decode-check.sh builds it beside each build of the program).
//
//   decode_check LIST OUT
//       LIST: UTF-8, one Windows path a line. OUT gets a line for each, tab-separated: the file's
//       name; the title the window shows for it ("name [WxH]"); the whole decode's pixels, as the
//       wallpaper command writes them, as a 64-bit FNV-1a hash of the bitmap file; and the message
//       of a failure, where the open or the whole decode failed.
//
// It uses only the services every build keeps (platform.h's LoadPicture and SavePicture through
// Win32Services), and the worker entry every program that decodes must call first, whose header
// the script finds and names in LC_WORKER_HEADER.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/Win32Services.h"
#include LC_WORKER_HEADER

namespace {

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// A message on one line: tabs and line breaks would split the record.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string HashOfFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return "unreadable";
    std::uint64_t hash = 14695981039346656037ull;
    char c;
    while (in.get(c)) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Check(lc::platform::Services& services, const std::wstring& path, const std::wstring& bitmap) {
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    std::string title = "-", hash = "-", message;
    try {
        const lc::platform::PicturePtr picture = services.LoadPicture(path);
        title = Narrow(name) + " [" + std::to_string(picture->PixelWidth()) + "x" +
                std::to_string(picture->PixelHeight()) + "]";
        DeleteFileW(bitmap.c_str());
        services.SavePicture(*picture, bitmap);
        hash = HashOfFile(bitmap);
    } catch (const std::exception& e) {
        message = OneLine(e.what());
    }
    return Narrow(name) + "\t" + title + "\t" + hash + "\t" + message;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Started again by itself as a metafile's or a RAW's worker: do that and nothing else.
    if (const auto worker = lc::win32::RunAsWorker()) return *worker;
    if (argc != 3) {
        std::fputs("usage: decode_check LIST OUT\n", stderr);
        return 2;
    }
    std::ifstream list(argv[1], std::ios::binary);
    std::ofstream out(argv[2], std::ios::binary);
    if (!list || !out) return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring bitmap =
        std::wstring(temp) + L"decode_check_" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
    try {
        lc::win32::Win32Services services(GetModuleHandleW(nullptr));
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            out << Check(services, Widen(line), bitmap) << "\n";
            out.flush();
        }
    } catch (const std::exception& e) {
        out << "the services could not start: " << OneLine(e.what()) << "\n";
        return 1;
    }
    DeleteFileW(bitmap.c_str());
    // Decodes that could not be cut short may still run: they end with the process.
    out.close();
    ExitProcess(0);
}
