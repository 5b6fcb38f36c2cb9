/*
 * Implements the platform services over the Win32 API: message boxes, the clipboard, loading,
 * reading ahead and saving pictures, file queries, number formatting, starting programs, module
 * path and version, screen size in twips, message pumping, the wallpaper, the Open dialog and file
 * commands. Almost every method runs its body inside AsPlatformError, and failures are raised
 * inside it with Fail or Error. The state the methods share is owner_, the window of the last form
 * made by CreateForm. MsgBox, the clipboard calls and the Open dialog use it as their parent, so
 * they are unowned until a form exists. A loader, built with the screen size, serves LoadPicture,
 * ReadAhead, SavePicture, ClipboardSetPicture and ForgetFile.
 */
#include "platform/win32/Win32Services.h"

#include <commdlg.h>

#include <algorithm>
#include <optional>

#include "platform/NumberFormat.h"
#include "platform/picture/Resample.h"
#include "platform/picture/ViewModel.h"
#include "platform/win32/decoding/BitmapFile.h"
#include "platform/win32/files/ExplorerWindow.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/files/FileTransfer.h"
#include "platform/win32/files/FolderPicker.h"
#include "platform/win32/files/LosslessTurn.h"
#include "platform/win32/windows/RenameDialog.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/windows/Win32Form.h"

namespace lc::win32 {

using platform::Error;

// The program's message-box flags and answers are the system's own values.
static_assert(platform::kMbExclamation == (MB_ICONEXCLAMATION | MB_OK));
static_assert(platform::kMbInformation == (MB_ICONINFORMATION | MB_OK));
static_assert(platform::kMbQuestionOkCancel == (MB_ICONQUESTION | MB_OKCANCEL));
// MsgBox relies on these: it casts its flags straight to MessageBoxW and returns the answer
// unchanged.
static_assert(platform::kMbOk == IDOK && platform::kMbCancel == IDCANCEL);
// ClipboardSetPicture compares its format argument with CF_BITMAP directly, which is only right
// while the two values agree.
static_assert(platform::kClipboardBitmap == CF_BITMAP);
static_assert(platform::kKeyBack == VK_BACK && platform::kKeyEscape == VK_ESCAPE && platform::kKeySpace == VK_SPACE &&
              platform::kKeyPageUp == VK_PRIOR && platform::kKeyPageDown == VK_NEXT && platform::kKeyEnd == VK_END &&
              platform::kKeyHome == VK_HOME && platform::kKeyLeft == VK_LEFT && platform::kKeyRight == VK_RIGHT);

// Two calls: the first, with no buffer, returns the byte count needed. Because the length is
// passed explicitly, no terminator is counted. For example, L"é" gives n = 2 and a two-byte
// string. Empty input or a failed conversion gives n = 0 and an empty result.
std::string Utf8(const std::wstring& text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(0, n)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Skips the program name at the start of a command line and returns the rest. A quoted name runs
// to the closing quote, and an unquoted one runs to the first blank. For example, "\"C:\\a
// b\\v.exe\"  x.jpg" gives "x.jpg". A null line, or an unclosed quote, gives an empty string.
std::wstring ArgumentText(const wchar_t* line) {
    if (!line) return L"";
    const wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// WC_NO_BEST_FIT_CHARS with the lossy flag makes any character without an exact match in the ANSI
// code page fail the conversion, rather than becoming a look-alike.
bool ToAnsiCodePage(const std::wstring& path, std::string& out) {
    BOOL lossy = FALSE;
    // A length of -1 counts the terminator, so L"a.jpg" gives n = 6. The resize below trims the
    // string to the five real bytes.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, out.data(), n, nullptr, &lossy);
    out.resize(static_cast<std::size_t>(n - 1));
    return !lossy;
}

// Screen metrics are read once here, and the loader is sized to the screen in pixels.
Win32Services::Win32Services(HINSTANCE instance, std::wstring command)
    : instance_(instance),
      command_(std::move(command)),
      metrics_(Metrics::OfScreen()),
      loader_({GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}) {}

std::unique_ptr<platform::Form> Win32Services::CreateForm(const platform::FormDesign& design,
                                                          platform::FormEvents& events) {
    return AsPlatformError([&]() -> std::unique_ptr<platform::Form> {
        auto form = std::make_unique<Win32Form>(instance_, design, events, metrics_, loader_);
        // A picture opens fitted into the screen: the largest view it then has, border off, is what a
        // first decode covers. Anything larger (a maximized window, Full Size) is decoded on demand.
        loader_.SetFirstNeed({GetSystemMetrics(SM_CXSCREEN) - metrics_.PxX(design.fitMargin) - 4,
                              GetSystemMetrics(SM_CYSCREEN) - metrics_.PxY(design.fitMargin) - 4});
        // Each new form replaces the owner, and later dialogs and clipboard calls attach to it.
        owner_ = form->hwnd();
        return form;
    });
}

int Win32Services::MsgBox(const std::wstring& text, int flags, const std::wstring& title) {
    return AsPlatformError([&]() -> int {
        // An owner that has since been destroyed is dropped, so the box is shown unowned rather
        // than failing.
        const HWND owner = owner_ && IsWindow(owner_) ? owner_ : nullptr;
        // MessageBoxW returns 0 only on failure; any other value is the button pressed.
        const int r = MessageBoxW(owner, text.c_str(), title.c_str(), static_cast<UINT>(flags));
        if (r == 0) Fail("cannot show the message");
        return r;
    });
}

void Win32Services::ClipboardClear() {
    return AsPlatformError([&] {
        if (!OpenClipboard(owner_)) Fail("cannot open the clipboard");
        const BOOL ok = EmptyClipboard();
        // Closed before the result is checked, so a failed clear never leaves the clipboard open.
        CloseClipboard();
        if (!ok) Fail("cannot clear the clipboard");
    });
}

void Win32Services::ClipboardSetPicture(const platform::Picture& picture, int format, int quarters) {
    return AsPlatformError([&] {
        if (format != CF_BITMAP) throw Error("unsupported clipboard format");
        const auto* shown = dynamic_cast<const Win32Picture*>(&picture);
        if (!shown) throw Error("not a picture of this toolkit");
        // The picture as loaded, every pixel, whatever the view holds to show it.
        const auto pic = loader_.Whole(*shown);
        // Turned as the view shows it.
        std::optional<Pixels> turned;
        // After normalising, zero means the loaded pixels are copied as they are, with no turned
        // copy.
        quarters = platform::Quarters(quarters);
        if (quarters != 0) {
            const platform::PixelSize size = platform::TurnedSize({pic->PixelWidth(), pic->PixelHeight()}, quarters);
            turned.emplace(Pixels::Create(size.width, size.height, false));
            platform::TurnBgr24(pic->bits(), pic->PixelWidth(), pic->PixelHeight(), pic->stride(), quarters,
                                turned->bits(), turned->stride());
        }
        // Width and height come from whichever buffer is copied, so a turn by one quarter swaps
        // them.
        const int w = turned ? turned->width() : pic->PixelWidth(), h = turned ? turned->height() : pic->PixelHeight();
        // The clipboard takes a device-dependent bitmap of its own; Windows offers it to other
        // programs as a DIB as well.
        Bitmap copy;
        {
            // The scope releases the DCs and their selections before the bitmap goes to the
            // clipboard, so the copy is no longer selected into any DC when it is handed over.
            ScreenDc screen;
            copy.reset(CreateCompatibleBitmap(screen.get(), w, h));
            if (!copy) Fail("not enough memory for the clipboard");
            MemoryDc from(CreateCompatibleDC(screen.get())), to(CreateCompatibleDC(screen.get()));
            Selected a(from.get(), turned ? turned->bitmap() : pic->bitmap()), b(to.get(), copy.get());
            if (!BitBlt(to.get(), 0, 0, w, h, from.get(), 0, 0, SRCCOPY)) Fail("cannot copy the picture");
        }
        if (!OpenClipboard(owner_)) Fail("cannot open the clipboard");
        const bool ok = SetClipboardData(CF_BITMAP, copy.get()) != nullptr;
        // Closed before ok is tested, so the clipboard is never left open on failure.
        CloseClipboard();
        if (!ok) Fail("cannot put the picture on the clipboard");
        (void)copy.release();  // the clipboard owns it now
    });
}

platform::PicturePtr Win32Services::LoadPicture(const std::wstring& path) {
    return AsPlatformError([&]() -> platform::PicturePtr { return loader_.Load(path); });
}

void Win32Services::ReadAhead(const std::wstring& path) {
    return AsPlatformError([&] { loader_.ReadAhead(path); });
}

void Win32Services::SavePicture(const platform::Picture& picture, const std::wstring& path) {
    return AsPlatformError([&] {
        const auto* shown = dynamic_cast<const Win32Picture*>(&picture);
        if (!shown) throw Error("not a picture of this toolkit");
        // Saves the whole picture as loaded, unturned, not the reduced copy a view may hold.
        SaveBitmapFile(loader_.Whole(*shown)->pixels(), path);
    });
}

std::wstring Win32Services::Dir(const std::wstring& path) {
    return AsPlatformError([&]() -> std::wstring {
        WIN32_FIND_DATAW fd;
        // FindExInfoBasic skips the short 8.3 names, so cFileName is the long name, without its
        // folder.
        Find find(FindFirstFileExW(path.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
        if (!find) return L"";
        do {
            // Folders that match the pattern are passed over; the first plain file wins. No match
            // gives an empty string.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fd.cFileName;
        } while (FindNextFileW(find.get(), &fd));
        return L"";
    });
}

std::int64_t Win32Services::FileLen(const std::wstring& path) {
    return AsPlatformError([&]() -> std::int64_t {
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        // A folder counts as missing, just as a path that does not exist.
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa) ||
            (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail("cannot find the file");
        // The two 32-bit halves are joined. For example, high 1 and low 0 give 4294967296 bytes.
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow);
    });
}

std::wstring Win32Services::Format(double value, const std::wstring& pattern) {
    return AsPlatformError([&]() -> std::wstring {
        // The separator is looked up only when the pattern uses a comma; otherwise the default
        // comma is never read. Eight characters are enough for any locale's value.
        wchar_t sep[8] = L",";
        if (pattern.find(L',') != std::wstring::npos &&
            !GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8))
            Fail("cannot read the thousands separator");
        return platform::FormatNumber(value, pattern, sep);
    });
}

std::wstring Win32Services::LCase(const std::wstring& text) {
    return AsPlatformError([&]() -> std::wstring {
        std::wstring out = text;
        // Lowered in place on the copy. Empty text makes no call.
        if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
        return out;
    });
}

std::uint32_t Win32Services::Shell(const std::wstring& program, const std::wstring& commandLine, int windowStyle) {
    return AsPlatformError([&]() -> std::uint32_t {
        STARTUPINFOW si{sizeof si};
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = static_cast<WORD>(windowStyle);
        PROCESS_INFORMATION pi{};
        std::wstring line = commandLine;  // CreateProcessW may write to it
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            Fail("cannot start the program");
        // Wrapping both handles releases them on return. The started program runs on unwaited,
        // known only by its process id.
        const Handle process(pi.hProcess), thread(pi.hThread);
        return pi.dwProcessId;
    });
}

std::wstring Win32Services::Command() {
    return command_;
}

std::wstring Win32Services::ModulePath() {
    return AsPlatformError([&]() -> std::wstring {
        // 32768 wide characters hold the longest extended-length path. A result that fills the
        // buffer means it was cut short, so it is treated as a failure.
        std::wstring path(32768, L'\0');
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0 || n >= path.size()) Fail("cannot find the program's file");
        path.resize(n);
        return path;
    });
}

std::wstring Win32Services::AppPath() {
    return AsPlatformError([&]() -> std::wstring {
        const std::wstring path = ModulePath();
        // The folder, without a trailing backslash. For example, C:\x\v.exe gives C:\x.
        return path.substr(0, path.rfind(L'\\'));
    });
}

std::wstring Win32Services::AppEXEName() {
    return AsPlatformError([&]() -> std::wstring {
        const std::wstring path = ModulePath();
        std::wstring name = path.substr(path.rfind(L'\\') + 1);
        const auto dot = name.rfind(L'.');
        // C:\x\viewer.exe gives "viewer". A name with no dot is returned whole.
        return dot == std::wstring::npos ? name : name.substr(0, dot);
    });
}

namespace {

VS_FIXEDFILEINFO VersionOf(const std::wstring& module) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(module.c_str(), &ignored);
    if (size == 0) Fail("the program has no version");
    std::vector<std::uint8_t> data(size);
    if (!GetFileVersionInfoW(module.c_str(), 0, size, data.data())) Fail("the program has no version");
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root block "\\" holds the fixed version record. A short length is rejected so the copy
    // below never reads past the data.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info)
        throw Error("the program has no version");
    return *info;
}

}  // namespace

DWORD Win32Services::FileVersionMS() {
    return AsPlatformError([&]() -> DWORD {
        // Read once: the major and minor numbers are asked for one after the other.
        if (!versionMS_) versionMS_ = VersionOf(ModulePath()).dwFileVersionMS;
        return *versionMS_;
    });
}

int Win32Services::AppMajor() {
    // The high word of dwFileVersionMS is the major number. For example, 0x00020005 gives 2 here
    // and 5 in AppMinor.
    return HIWORD(FileVersionMS());
}
int Win32Services::AppMinor() {
    return LOWORD(FileVersionMS());
}

float Win32Services::ScreenWidth() {
    // Pixels times twips per pixel. For example, 1920 pixels at 15 twips each gives 28800 twips.
    return static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) * metrics_.tppX;
}
float Win32Services::ScreenHeight() {
    return static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) * metrics_.tppY;
}
float Win32Services::TwipsPerPixelX() {
    return metrics_.tppX;
}
float Win32Services::TwipsPerPixelY() {
    return metrics_.tppY;
}

void Win32Services::DoEvents() {
    return AsPlatformError([&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posted again so the main loop still receives the quit and ends; pumping stops at
                // once.
                PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the main loop
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
}

void SetWallpaperThrough(const std::wstring& path, const WallpaperSetters& set) {
    std::string ansi;
    BOOL done = FALSE;
    // The ANSI setter is used when the name converts exactly. The setters come in through set, so
    // the two system calls can be swapped out.
    if (ToAnsiCodePage(path, ansi)) {
        done = set.ansi(SPI_SETDESKWALLPAPER, 0, ansi.data(), SPIF_UPDATEINIFILE);
    } else {
        // The 8-bit code page cannot hold this name; the wide form hands it over intact.
        std::wstring wide = path;
        done = set.wide(SPI_SETDESKWALLPAPER, 0, wide.data(), SPIF_UPDATEINIFILE);
    }
    // A wallpaper the system refused is no success: the user is told, as for any other failure.
    if (!done) Fail("the system did not take the wallpaper");
}

void Win32Services::SetDesktopWallpaper(const std::wstring& path) {
    return AsPlatformError([&] { SetWallpaperThrough(path); });
}

}  // namespace lc::win32

namespace lc::win32 {

std::wstring Win32Services::OpenFileDialog(const std::wstring& pattern, const std::wstring& folder) {
    return AsPlatformError([&]() -> std::wstring {
        // Two filters, each a name and its patterns, the list ending in an empty one.
        std::wstring filter = L"Pictures (" + pattern + L")";
        filter += L'\0';
        filter += pattern + L'\0';
        filter += L"All files (*.*)";
        filter += L'\0';
        filter += L"*.*";
        filter += L'\0';
        filter += L'\0';
        // The dialog writes the chosen path into this buffer and needs no more than nMaxFile
        // characters of room.
        std::wstring file(32768, L'\0');
        OPENFILENAMEW ofn{sizeof ofn};
        ofn.hwndOwner = owner_ && IsWindow(owner_) ? owner_ : nullptr;
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        // The dialog leaves the current folder where it was: a folder the user browsed to must not
        // become one that libraries are looked for in.
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (!GetOpenFileNameW(&ofn)) {
            // A false return with no extended error is the user cancelling; any error code is a
            // real failure.
            if (CommDlgExtendedError() != 0) throw Error("cannot show the Open dialog");
            return L"";  // the user cancelled
        }
        // The buffer is cut at the first null, leaving only the chosen path.
        file.resize(wcslen(file.c_str()));
        return file;
    });
}

}  // namespace lc::win32

namespace lc::win32 {

// These forward to the file modules. They pass Owner() as the parent where a window is needed, and
// each runs inside AsPlatformError like the rest.
bool Win32Services::RecycleFile(const platform::FileIdentity& file) {
    return AsPlatformError([&] { return win32::RecycleFile(Owner(), file); });
}

std::wstring Win32Services::AskFileName(const std::wstring& name) {
    return AsPlatformError([&] { return AskNewName(instance_, Owner(), name); });
}

void Win32Services::RenameFile(const platform::FileIdentity& file, const std::wstring& newName) {
    return AsPlatformError([&] { win32::RenameFile(file, newName); });
}

platform::TurnPlan Win32Services::PlanTurn(const platform::FileIdentity& file, int quarters) {
    return AsPlatformError([&] { return PlanJpegTurn(file, quarters); });
}

void Win32Services::SaveTurn(const platform::FileIdentity& file, int quarters, bool cutEdges) {
    return AsPlatformError([&] { SaveJpegTurn(file, quarters, cutEdges); });
}

void Win32Services::ForgetFile(const std::wstring& path) {
    // Passes the path to the loader, which holds the decoded pictures.
    return AsPlatformError([&] { loader_.Forget(path); });
}

void Win32Services::ClipboardSetText(const std::wstring& text) {
    return AsPlatformError([&] { SetClipboardText(Owner(), text); });
}

std::wstring Win32Services::PickFolder(const std::wstring& title, const std::wstring& folder) {
    return AsPlatformError([&] { return win32::PickFolder(Owner(), title, folder); });
}

platform::FileIdentity Win32Services::TransferFile(const platform::FileIdentity& file, const std::wstring& folder,
                                                   platform::Transfer how) {
    return AsPlatformError([&] { return win32::TransferFile(Owner(), file, folder, how); });
}

void Win32Services::MoveBack(const platform::FileIdentity& file, const std::wstring& path) {
    return AsPlatformError([&] { win32::MoveBack(file, path); });
}

void Win32Services::ShowInExplorer(const std::wstring& path) {
    return AsPlatformError([&] { win32::ShowInExplorer(path); });
}

}  // namespace lc::win32
