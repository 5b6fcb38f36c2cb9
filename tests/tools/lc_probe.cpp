// lc_probe: a helper the end-to-end tests run beside Lumicrest, in the same Wine prefix, to look
// at what the program shows and to answer it.
//
//   lc_probe msgbox TITLE [--out FILE] [--timeout SEC]
//       Waits (5 s unless told) for a message box of exactly that title; writes its text as the
//       box holds it (its own CR LF line breaks kept), a line break, and then on the last line
//       its icon: information, exclamation, question, error, none or unknown.
//   lc_probe press TITLE BUTTON [--out FILE] [--timeout SEC]
//       Clicks a button of that message box (1 = OK, 2 = Cancel) and waits for the box to go.
//   lc_probe client TITLE [--out FILE] [--timeout SEC]
//       Waits for a visible top-level window of exactly that title; writes "X Y W H", its client
//       area's place on the screen and its size, in pixels.
//   lc_probe closebox TITLE [--out FILE] [--timeout SEC]
//       Waits for that window as `client` does; writes "X Y W H", where its caption's close button
//       is on the screen, as the window's own hit test places it.
//   lc_probe makemeta OUTDIR [--out FILE]
//       Writes two.emf and two.wmf (placeable), 40 x 30 mm, left half red, right half blue.
//   lc_probe clipinfo [--out FILE] [--pixel X Y]
//       Writes "bitmap W H" when the clipboard holds a bitmap, else "none"; with --pixel a second
//       line "pixel RRGGBB" gives the colour at that place of the bitmap. Under Wine the
//       clipboard loses a bitmap when the program that put it there ends: ask while it runs.
//   lc_probe design [--out FILE]
//       Writes the popup's captions as the program designs them, one a line, without their
//       access-key marks and without the separators.
//   lc_probe procs EXE [--out FILE]
//       Writes how many running processes have that file name (as Windows sees them, so a
//       process Wine still runs counts even when Linux shows it as a zombie), then the full path
//       of each one's program, a line each.
//   lc_probe desktop
//       Makes a hidden top-level window and takes it away again: exit code 0 when windows can be
//       made, 1 when they cannot. The first program after Wine's server starts brings up Wine's
//       desktop, and under a heavy load that has been seen to fail (its display driver not loaded),
//       leaving every window of that server uncreatable; the tests then start the server again.
//
// Results go as UTF-8 to the --out file, since a Windows program's standard output does not reach
// the test scripts under Wine. Exit code 0: done; 1: what was looked for is not there; 2: bad use
// or a failure of the probe itself.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "window/frmLC.h"

namespace {

constexpr int kDone = 0, kNotFound = 1, kBadUse = 2;

struct Args {
    std::vector<std::wstring> words;  // the subcommand and its positional arguments
    std::wstring out;
    double timeout = 5;
    int pixelX = -1, pixelY = -1;
};

bool Parse(Args& a) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--out" && hasValue) {
            a.out = argv[++i];
        } else if (arg == L"--timeout" && hasValue) {
            a.timeout = _wtof(argv[++i]);
        } else if (arg == L"--pixel" && i + 2 < argc) {
            a.pixelX = _wtoi(argv[++i]);
            a.pixelY = _wtoi(argv[++i]);
        } else if (arg.rfind(L"--", 0) == 0) {
            ok = false;
        } else {
            a.words.push_back(arg);
        }
    }
    LocalFree(argv);
    return ok && !a.words.empty();
}

std::string Utf8(const std::wstring& text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Writes the result; without --out there is nowhere to put it, which is no failure.
bool Report(const Args& a, const std::wstring& text) {
    if (a.out.empty()) return true;
    HANDLE f = CreateFileW(a.out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const std::string bytes = Utf8(text);
    DWORD put = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(f);
    return ok && put == bytes.size();
}

int Finish(const Args& a, const std::wstring& text, int code) {
    return Report(a, text) ? code : kBadUse;
}

// ---- message boxes --------------------------------------------------------------------------

HWND FindBox(const std::wstring& title, double seconds) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        // FindWindow compares titles without regard to case; the box must match exactly.
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", title.c_str())) != nullptr) {
            wchar_t text[512] = {};
            GetWindowTextW(box, text, 512);
            if (title == text && IsWindowVisible(box)) return box;
        }
        if (GetTickCount64() >= end) return nullptr;
        Sleep(50);
    }
}

// The icon of a message box: the picture on screen where the box shows its icon, compared
// with each of the system's icons drawn here the same way; the nearest one names it. (Another
// process's icon handle cannot be drawn from here, so the screen is the common ground.)
std::wstring IconKind(HWND box) {
    HWND icon = nullptr;
    for (const int id : {0x14, 0x440}) {  // where Windows and Wine put the icon
        icon = GetDlgItem(box, id);
        if (icon && (GetWindowLongW(icon, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) break;
        icon = nullptr;
    }
    if (!icon || !IsWindowVisible(icon) || !SendMessageW(icon, STM_GETICON, 0, 0)) return L"none";
    RECT r{};
    GetWindowRect(icon, &r);
    const int w = std::min<int>(r.right - r.left, GetSystemMetrics(SM_CXICON));
    const int h = std::min<int>(r.bottom - r.top, GetSystemMetrics(SM_CYICON));
    if (w <= 0 || h <= 0) return L"none";

    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof bi.bmiHeader, w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, canvas);
    const auto* px = static_cast<const std::uint32_t*>(bits);
    const RECT all{0, 0, w, h};
    const std::uint32_t face = GetSysColor(COLOR_BTNFACE);
    const std::uint32_t faceBgr = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);

    // The box may be up but not yet painted: wait a little for something other than its face.
    std::vector<std::uint32_t> theirs;
    bool blank = true;
    for (int attempt = 0; attempt < 20 && blank; ++attempt) {
        if (attempt) Sleep(50);
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        theirs.assign(px, px + w * h);
        blank = true;
        for (const auto p : theirs) blank = blank && (p & 0xFFFFFF) == faceBgr;
    }

    struct Known {
        LPCWSTR id;
        const wchar_t* name;
    };
    const Known known[] = {{MAKEINTRESOURCEW(32516), L"information"},
                           {MAKEINTRESOURCEW(32515), L"exclamation"},
                           {MAKEINTRESOURCEW(32514), L"question"},
                           {MAKEINTRESOURCEW(32513), L"error"}};
    std::wstring best = L"unknown";
    long long bestDiff = -1;
    for (const auto& k : known) {
        FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
        DrawIconEx(mem, 0, 0, LoadIconW(nullptr, k.id), 0, 0, 0, nullptr, DI_NORMAL);
        GdiFlush();
        long long diff = 0;
        for (int i = 0; i < w * h; ++i)
            for (int s = 0; s < 24; s += 8)
                diff += std::abs(static_cast<int>((px[i] >> s) & 0xFF) - static_cast<int>((theirs[i] >> s) & 0xFF));
        if (bestDiff < 0 || diff < bestDiff) bestDiff = diff, best = k.name;
    }
    SelectObject(mem, old);
    DeleteObject(canvas);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // Nothing could be read off the screen, or nothing like any system icon is there.
    if (blank || bestDiff > 255LL * 3 * w * h / 8) return L"unknown";
    return best;
}

int MsgBoxCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    HWND box = FindBox(a.words[1], a.timeout);
    if (!box) return Finish(a, L"", kNotFound);
    wchar_t text[4096] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 4096);
    return Finish(a, std::wstring(text) + L"\n" + IconKind(box) + L"\n", kDone);
}

int PressCommand(const Args& a) {
    if (a.words.size() != 3) return kBadUse;
    const int button = _wtoi(a.words[2].c_str());
    HWND box = FindBox(a.words[1], a.timeout);
    if (!box) return Finish(a, L"no box", kNotFound);
    HWND control = GetDlgItem(box, button);
    if (!control) return Finish(a, L"no button", kNotFound);
    // The box's own way of hearing about a click, without needing the mouse or the focus.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(a.timeout * 1000);
    while (IsWindow(box) && GetTickCount64() < end) Sleep(20);
    return IsWindow(box) ? Finish(a, L"still open", kNotFound) : Finish(a, L"pressed", kDone);
}

// hold FILE MARKER: holds the file open without sharing, as another program that locks it would,
// and says so by making MARKER; lets go when MARKER is deleted, or after the timeout.
int HoldCommand(const Args& a) {
    if (a.words.size() != 3) return kBadUse;
    HANDLE held = CreateFileW(a.words[1].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return Finish(a, L"cannot open", kNotFound);
    HANDLE marker = CreateFileW(a.words[2].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(a.timeout * 1000);
    while (GetFileAttributesW(a.words[2].c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < end) Sleep(50);
    CloseHandle(held);
    return Finish(a, L"let go", kDone);
}

// ---- registry --------------------------------------------------------------------------------

// regget KEY VALUE: a string value under HKEY_CURRENT_USER, as Windows hands it to programs
// (wine reg query prints through the console's code page and loses other scripts).
int RegGetCommand(const Args& a) {
    if (a.words.size() != 3) return kBadUse;
    std::wstring key = a.words[1];
    if (key.rfind(L"HKCU\\", 0) == 0) key = key.substr(5);
    wchar_t data[4096] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), a.words[2].c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return Finish(a, L"", kNotFound);
    return Finish(a, std::wstring(data) + L"\n", kDone);
}

// ---- windows --------------------------------------------------------------------------------

struct TitleSearch {
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK MatchTitle(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<TitleSearch*>(param);
    wchar_t text[1024] = {}, cls[64] = {};
    GetWindowTextW(hwnd, text, 1024);
    GetClassNameW(hwnd, cls, 64);
    // Only the program's own main window, so that an empty title names it too.
    if (*search->title == text && IsWindowVisible(hwnd) && std::wstring(cls) == L"LumicrestWindow") {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// restore TITLE: brings a minimized program window back, as a click on its taskbar button would
// (there is no taskbar in the test display).
int RestoreCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    TitleSearch search{&a.words[1], nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return Finish(a, L"", kNotFound);
    ShowWindow(search.found, SW_RESTORE);
    return Finish(a, L"restored\n", kDone);
}

// The program's main window of exactly that title, waited for up to the --timeout.
HWND FindMain(const Args& a) {
    TitleSearch search{&a.words[1], nullptr};
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(a.timeout * 1000);
    for (;;) {
        EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
        if (search.found || GetTickCount64() >= end) return search.found;
        Sleep(50);
    }
}

std::wstring Box(LONG x, LONG y, LONG w, LONG h) {
    return std::to_wstring(x) + L" " + std::to_wstring(y) + L" " + std::to_wstring(w) + L" " + std::to_wstring(h) +
           L"\n";
}

int ClientCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    const HWND found = FindMain(a);
    if (!found) return Finish(a, L"", kNotFound);
    RECT r{};
    POINT origin{0, 0};
    if (!GetClientRect(found, &r) || !ClientToScreen(found, &origin)) return Finish(a, L"", kBadUse);
    return Finish(a, Box(origin.x, origin.y, r.right, r.bottom), kDone);
}

// Asks the window itself which of the points near its top right corner are its close button:
// the system draws the button where its hit test says it is, whatever the theme and metrics.
int CloseBoxCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    const HWND found = FindMain(a);
    if (!found) return Finish(a, L"", kNotFound);
    RECT w{};
    if (!GetWindowRect(found, &w)) return Finish(a, L"", kBadUse);
    LONG left = w.right, top = w.bottom, right = w.left - 1, bottom = w.top - 1;
    for (LONG y = w.top; y < std::min(w.bottom, w.top + 64); ++y) {
        for (LONG x = std::max(w.left, w.right - 96); x < w.right; ++x) {
            DWORD_PTR hit = 0;
            if (!SendMessageTimeoutW(found, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &hit))
                return Finish(a, L"", kBadUse);
            if (hit != HTCLOSE) continue;
            left = std::min(left, x), top = std::min(top, y);
            right = std::max(right, x), bottom = std::max(bottom, y);
        }
    }
    if (right < left) return Finish(a, L"", kNotFound);
    return Finish(a, Box(left, top, right - left + 1, bottom - top + 1), kDone);
}

// ---- metafiles ------------------------------------------------------------------------------

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, left, top, right, bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

bool WriteEmf(const std::wstring& path) {
    const RECT frame{0, 0, 4000, 3000};  // hundredths of a millimetre
    HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), &frame, L"lc_probe\0two colours\0");
    if (!dc) return false;
    SetMapMode(dc, MM_HIMETRIC);  // y grows upwards
    Fill(dc, 0, 0, 2001, -3001, RGB(255, 0, 0));
    Fill(dc, 2000, 0, 4001, -3001, RGB(0, 0, 255));
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    if (!emf) return false;
    DeleteEnhMetaFile(emf);
    return true;
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A Windows metafile in hundredths of a millimetre (2540 units an inch) behind its placeable
// header.
bool WriteWmf(const std::wstring& path) {
    HDC dc = CreateMetaFileW(nullptr);
    if (!dc) return false;
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 4000, 3000, nullptr);
    Fill(dc, 0, 0, 2001, 3001, RGB(255, 0, 0));
    Fill(dc, 2000, 0, 4001, 3001, RGB(0, 0, 255));
    HMETAFILE mf = CloseMetaFile(dc);
    if (!mf) return false;
    std::vector<std::uint8_t> records(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, static_cast<UINT>(records.size()), records.data());
    DeleteMetaFile(mf);
    if (records.empty()) return false;

    std::vector<std::uint8_t> file;
    for (const unsigned word : {0xCDD7u, 0x9AC6u, 0u, 0u, 0u, 4000u, 3000u, 2540u, 0u, 0u}) Put16(file, word);
    unsigned sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) sum ^= file[i] | (file[i + 1] << 8);
    Put16(file, sum);
    file.insert(file.end(), records.begin(), records.end());

    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const BOOL ok = WriteFile(f, file.data(), static_cast<DWORD>(file.size()), &put, nullptr);
    CloseHandle(f);
    return ok && put == file.size();
}

int MakeMetaCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    std::wstring dir = a.words[1];
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    const bool ok = WriteEmf(dir + L"two.emf") && WriteWmf(dir + L"two.wmf");
    return ok ? Finish(a, dir + L"two.emf\n" + dir + L"two.wmf\n", kDone) : Finish(a, L"", kBadUse);
}

// ---- clipboard ------------------------------------------------------------------------------

int ClipInfoCommand(const Args& a) {
    if (a.words.size() != 1) return kBadUse;
    bool open = false;
    for (int i = 0; i < 50 && !(open = OpenClipboard(nullptr)); ++i) Sleep(20);  // someone else may hold it
    if (!open) return Finish(a, L"", kBadUse);
    std::wstring text = L"none\n";
    int code = kNotFound;
    if (IsClipboardFormatAvailable(CF_BITMAP)) {
        const auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
        BITMAP info{};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info) == sizeof info) {
            text = L"bitmap " + std::to_wstring(info.bmWidth) + L" " + std::to_wstring(info.bmHeight) + L"\n";
            code = kDone;
            if (a.pixelX >= 0 && a.pixelY >= 0 && a.pixelX < info.bmWidth && a.pixelY < info.bmHeight) {
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, bitmap);
                const COLORREF c = GetPixel(dc, a.pixelX, a.pixelY);
                SelectObject(dc, old);
                DeleteDC(dc);
                wchar_t hex[16];
                wsprintfW(hex, L"%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
                text += L"pixel " + std::wstring(hex) + L"\n";
            }
        }
    }
    CloseClipboard();
    return Finish(a, text, code);
}

int DesignCommand(const Args& a) {
    std::wstring text;
    for (const auto& item : lc::frmLC::Design().popup) {
        if (item.caption == L"-") continue;
        std::wstring caption = item.caption;
        caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
        text += caption + L"\n";
    }
    return Finish(a, text, kDone);
}

int DesktopCommand() {
    HWND window = CreateWindowExW(0, L"STATIC", L"lc_probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return kNotFound;
    DestroyWindow(window);
    return kDone;
}

int ProcsCommand(const Args& a) {
    if (a.words.size() != 2) return kBadUse;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return kBadUse;
    int count = 0;
    std::wstring paths;
    PROCESSENTRY32W pe{sizeof pe};
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        if (CompareStringOrdinal(pe.szExeFile, -1, a.words[1].c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        ++count;
        wchar_t path[MAX_PATH * 4] = {};
        DWORD size = MAX_PATH * 4;
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID)) {
            if (!QueryFullProcessImageNameW(process, 0, path, &size)) path[0] = 0;
            CloseHandle(process);
        }
        paths += std::wstring(path) + L"\n";
    }
    CloseHandle(snap);
    return Finish(a, std::to_wstring(count) + L"\n" + paths, kDone);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Args a;
    if (!Parse(a)) return kBadUse;
    const std::wstring& command = a.words[0];
    if (command == L"msgbox") return MsgBoxCommand(a);
    if (command == L"press") return PressCommand(a);
    if (command == L"hold") return HoldCommand(a);
    if (command == L"client") return ClientCommand(a);
    if (command == L"closebox") return CloseBoxCommand(a);
    if (command == L"restore") return RestoreCommand(a);
    if (command == L"makemeta") return MakeMetaCommand(a);
    if (command == L"clipinfo") return ClipInfoCommand(a);
    if (command == L"regget") return RegGetCommand(a);
    if (command == L"procs") return ProcsCommand(a);
    if (command == L"design") return DesignCommand(a);
    if (command == L"desktop") return DesktopCommand();
    return kBadUse;
}
