// The general services over real Win32: numbers in the user's locale, files, text, processes,
// the command line, the 8-bit code page, the clipboard, the screen, the program's version and
// message boxes.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/picture/ViewModel.h"
#include "platform/platform.h"
#include "platform/win32/services/Win32Services.h"
#include "tests/win/TempDir.h"
#include "window/frmLC.h"

namespace {

using lc::test::TempDir;

using lc::platform::Error;
using lc::win32::Win32Picture;
using lc::win32::Win32Services;

// Writes the string's bytes unchanged into a new or truncated file. An empty text makes an empty
// file and skips WriteFile, so `put` stays 0 and the size check below still passes. Share mode 0
// keeps other opens out until the handle is closed.
void WriteText(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    if (!text.empty()) WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(f);
    // This is checked only after CloseHandle, so a short write fails the test without leaving the
    // file open.
    ASSERT_EQ(put, text.size());
}

// A null module handle names the process's own executable, so this is the full path of the running
// test program.
std::wstring ModuleFile() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Events nobody listens to: the clipboard only needs the window as its owner.
struct QuietEvents final : lc::platform::FormEvents {
    void Form_Resize() override {}
    void imgVIEW_MouseDown(int, int, float, float) override {}
    void imgVIEW_OLEDragDrop(const lc::platform::DropData&) override {}
    void lstFile_Click() override {}
    void SlideShow_Timer() override {}
    void Menu_Click(lc::platform::MenuId) override {}
    void Form_KeyDown(int, int) override {}
    void Form_MouseWheel(int) override {}
    void Form_ContextMenu() override {}
};

// A main window that closes asks the thread to quit; the next test's modal loops must not see
// that request.
void DropQuit() {
    // PM_REMOVE with a WM_QUIT-only filter takes one quit message per call, and the loop runs
    // until the queue holds none.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

class ServicesTest : public ::testing::Test {
protected:
    // Each test runs with OLE set up on its thread, because the clipboard and the form's drop
    // target need it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    // Queued quit messages are dropped before OLE is shut down, so the next test starts with a
    // queue free of them.
    void TearDown() override {
        DropQuit();
        OleUninitialize();
    }
    // The services get the test executable's own module handle, which is why AppPath and
    // AppEXEName below describe the test program.
    Win32Services svc_{GetModuleHandleW(nullptr)};
};

// The expectations are built from the separator the user's locale reports at run time, so they
// hold on any locale.
TEST_F(ServicesTest, FormatUsesTheUsersThousandsSeparator) {
    wchar_t sep[8] = {};
    // GetLocaleInfoEx returns the characters written, counting the terminating null, and 0 on
    // failure. Eight wide characters leave room for any separator.
    ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8), 0);
    const std::wstring s = sep;
    struct Case {
        double value;
        const wchar_t* pattern;
        std::wstring want;
    };
    // "0,000" pads to at least four digits and groups them, so 12 becomes "0" + separator + "012".
    // "00" pads to two digits with no grouping and never cuts digits off, so 123 stays "123".
    const Case cases[] = {
        {12, L"0,000", L"0" + s + L"012"},
        {999, L"0,000", L"0" + s + L"999"},
        {1234567, L"0,000", L"1" + s + L"234" + s + L"567"},
        {123456, L"0,000", L"123" + s + L"456"},
        {3, L"00", L"03"},
        {0, L"00", L"00"},
        {123, L"00", L"123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " as " << lc::win32::Utf8(c.pattern));
        EXPECT_EQ(svc_.Format(c.value, c.pattern), c.want);
    }
    // A pattern with '#' or '.' is refused with Error rather than formatted.
    EXPECT_THROW((void)svc_.Format(1, L"#.##"), Error);
}

// This changes the real user setting, so the guard below must put it back.
TEST_F(ServicesTest, FormatFollowsAChangedSeparator) {
    wchar_t old[8] = {};
    ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, old, 8), 0);
    // The user picks the Swiss apostrophe for a while.
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, L"'")) GTEST_SKIP() << "the separator cannot be set";
    // The destructor runs on every way out of the test, an early skip or a failed check included,
    // and writes the saved separator back.
    struct Restore {
        const wchar_t* old;
        ~Restore() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, old); }
    } restore{old};
    // svc_ was built before the separator changed, so Format has to read the locale at each call
    // instead of keeping a copy from construction.
    EXPECT_EQ(svc_.Format(1234567, L"0,000"), L"1'234'567");
    // With "00" and two digits there is no group to separate, so the apostrophe does not appear.
    EXPECT_EQ(svc_.Format(12, L"00"), L"12");
}

TEST_F(ServicesTest, DirAndFileLenLookAtTheDisk) {
    TempDir dir;
    WriteText(dir / L"MixedCase.Txt", std::string(1234, 'x'));
    WriteText(dir / L"empty.bin", "");
    ASSERT_TRUE(CreateDirectoryW((dir / L"Folder").c_str(), nullptr));

    // Names are matched without regard to case, and the answer gives the spelling stored on disk.
    EXPECT_EQ(svc_.Dir(dir / L"mixedcase.txt"), L"MixedCase.Txt");  // the name as stored
    EXPECT_EQ(svc_.Dir(dir / L"MixedCase.Txt"), L"MixedCase.Txt");
    // An empty string stands for "not a file here": a missing file, a missing parent folder or a
    // folder all give it.
    EXPECT_EQ(svc_.Dir(dir / L"missing.txt"), L"");
    EXPECT_EQ(svc_.Dir(dir / L"nowhere\\MixedCase.Txt"), L"");
    EXPECT_EQ(svc_.Dir(dir / L"Folder"), L"");

    // The length comes from the disk whatever case the name is given in. A real empty file gives
    // 0.
    EXPECT_EQ(svc_.FileLen(dir / L"mixedcase.txt"), 1234);
    EXPECT_EQ(svc_.FileLen(dir / L"empty.bin"), 0);
    // A missing file or a folder throws instead of returning 0, so an empty file cannot be
    // mistaken for one that is absent.
    EXPECT_THROW((void)svc_.FileLen(dir / L"missing.txt"), Error);
    EXPECT_THROW((void)svc_.FileLen(dir / L"Folder"), Error);
}

// Lowering covers more than ASCII: accented Latin, Greek and Cyrillic capitals map to their small
// forms. Digits, blanks, '_' and '-' stay as they are.
TEST_F(ServicesTest, LCaseLowersEveryAlphabet) {
    EXPECT_EQ(svc_.LCase(L"Photo.JPG"), L"photo.jpg");
    EXPECT_EQ(svc_.LCase(L"\u00C0\u00C9\u00CE\u00D5\u00DC \u00C7A 12_-"),
              L"\u00E0\u00E9\u00EE\u00F5\u00FC \u00E7a 12_-");
    EXPECT_EQ(svc_.LCase(L"\u0391\u0392\u0393 \u0416\u0401"), L"\u03B1\u03B2\u03B3 \u0436\u0451");  // Greek, Cyrillic
    EXPECT_EQ(svc_.LCase(L""), L"");
}

TEST_F(ServicesTest, ShellStartsTheProgramWithItsCommandLine) {
    TempDir dir;
    const std::wstring program = ModuleFile();
    // The report's name holds a blank, so the child can only find it if the quoted argument
    // reaches it whole.
    const std::wstring report = dir / L"child report.xml";
    // This very test program, told to run nothing and to write its (empty) report.
    const std::wstring line =
        L"\"" + program + L"\" --gtest_filter=NoSuchSuite.NoSuchTest \"--gtest_output=xml:" + report + L"\"";
    // Shell returns the started process's identifier. 0 would mean that no process was started.
    const std::uint32_t id = svc_.Shell(program, line, SW_HIDE);
    ASSERT_NE(id, 0u);
    // The task identifier is the process's: wait for it to end, report written and closed.
    HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, id);
    // SYNCHRONIZE is all the access that WaitForSingleObject needs on the handle.
    ASSERT_NE(started, nullptr);
    // The child is given up to 30 seconds. It runs no tests but still writes its XML report before
    // it exits.
    EXPECT_EQ(WaitForSingleObject(started, 30000), WAIT_OBJECT_0);
    CloseHandle(started);
    // The report exists only if the child received its --gtest_output argument with the
    // blank-containing path intact.
    EXPECT_NE(GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the started program did not get its arguments";

    // A program that is not there makes Shell throw rather than return 0.
    EXPECT_THROW((void)svc_.Shell(dir / L"missing.exe", L"missing.exe", SW_SHOWNORMAL), Error);
}

TEST(ArgumentTextTest, IsWhatFollowsTheProgramName) {
    struct Case {
        const wchar_t* line;
        const wchar_t* want;
    };
    // A quoted program name ends at its closing quote, and an unquoted one at the first blank or
    // tab. Blanks and tabs between the name and the arguments are skipped, while trailing ones and
    // quotes inside the arguments are kept. An unclosed quote leaves no arguments.
    const Case cases[] = {
        {L"\"C:\\Program Files\\Lumicrest\\Lumicrest.exe\" C:\\a.jpg", L"C:\\a.jpg"},
        {L"\"C:\\Program Files\\Lumicrest.exe\" \"C:\\My Pictures\\a b.jpg\"", L"\"C:\\My Pictures\\a b.jpg\""},
        {L"Lumicrest.exe C:\\a.jpg", L"C:\\a.jpg"},
        {L"Lumicrest.exe   \t  C:\\a.jpg  ", L"C:\\a.jpg  "},  // blanks after the name only
        {L"Lumicrest.exe", L""},
        {L"\"C:\\Program Files\\Lumicrest.exe\"", L""},
        {L"\"C:\\Program Files\\Lumicrest.exe\"   ", L""},
        {L"Lumicrest.exe one \"two three\" four", L"one \"two three\" four"},
        {L"\"Lumi crest.exe\"x.jpg", L"x.jpg"},  // no blank after the closing quote
        {L"\"unterminated quote", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.line));
        EXPECT_EQ(lc::win32::ArgumentText(c.line), c.want);
    }
    // A null command line gives an empty string instead of failing.
    EXPECT_EQ(lc::win32::ArgumentText(nullptr), L"");
}

TEST(AnsiCodePageTest, TakesOnlyPathsTheCodePageCanHold) {
    std::string out;
    // A path made only of ASCII converts byte for byte on any code page, so this part runs
    // everywhere.
    EXPECT_TRUE(lc::win32::ToAnsiCodePage(L"C:\\Pictures\\a b.jpg", out));
    EXPECT_EQ(out, "C:\\Pictures\\a b.jpg");

    const UINT acp = GetACP();
    // The byte expected below for é is its value in code page 1252, so on other systems the
    // remaining checks would be wrong.
    if (acp != 1252) GTEST_SKIP() << "the rest expects the Western code page, this system has " << acp;
    // The preset text shows that a successful conversion replaces the output rather than appending
    // to it.
    out = "unchanged";
    EXPECT_TRUE(lc::win32::ToAnsiCodePage(L"C:\\caf\u00E9\\x.jpg", out));
    EXPECT_EQ(out, "C:\\caf\xE9\\x.jpg");
    // A character the code page lacks makes the call return false. The output's content after a
    // false return is not checked.
    EXPECT_FALSE(lc::win32::ToAnsiCodePage(L"C:\\\u56FE\u7247\\a.jpg", out));  // Chinese
    EXPECT_FALSE(lc::win32::ToAnsiCodePage(L"C:\\\u0101.jpg", out));           // a-macron: no look-alike stand-ins
}

// What the wallpaper setting was handed last, and whether it takes it.
struct WallpaperCall {
    // These are static so that the plain function pointers below, which can capture nothing, can
    // record into them.
    static inline std::string ansi;
    static inline std::wstring wide;
    static inline BOOL answer = TRUE;
    // A call is recorded only when it sets the wallpaper with exactly SPIF_UPDATEINIFILE. Any
    // other flags leave the string empty, and the comparison in the test then fails.
    static BOOL WINAPI Ansi(UINT action, UINT, PVOID value, UINT flags) {
        if (action == SPI_SETDESKWALLPAPER && flags == SPIF_UPDATEINIFILE) ansi = static_cast<const char*>(value);
        return answer;
    }
    static BOOL WINAPI Wide(UINT action, UINT, PVOID value, UINT flags) {
        if (action == SPI_SETDESKWALLPAPER && flags == SPIF_UPDATEINIFILE) wide = static_cast<const wchar_t*>(value);
        return answer;
    }
};

TEST(WallpaperTest, AWallpaperTheSystemRefusesFails) {
    // Both setters share the SystemParametersInfo signature: the first takes a char path, the
    // second a wchar_t path.
    const lc::win32::WallpaperSetters set{WallpaperCall::Ansi, WallpaperCall::Wide};
    for (const BOOL answer : {TRUE, FALSE}) {
        WallpaperCall::answer = answer;
        // The comma operator clears both records in one statement before each pass.
        WallpaperCall::ansi.clear(), WallpaperCall::wide.clear();
        const auto hand = [&](const std::wstring& path) { lc::win32::SetWallpaperThrough(path, set); };
        if (answer) {
            EXPECT_NO_THROW(hand(L"C:\\pics\\a.bmp"));
            // A path the 8-bit code page can hold reaches the char setter, converted to bytes.
            EXPECT_EQ(WallpaperCall::ansi, "C:\\pics\\a.bmp");
            EXPECT_NO_THROW(hand(L"C:\\\u56FE\\a.bmp"));  // beyond the 8-bit code page: the wide form
            EXPECT_EQ(WallpaperCall::wide, L"C:\\\u56FE\\a.bmp");
        } else {
            // When the setter answers FALSE, SetWallpaperThrough throws for both kinds of path.
            EXPECT_THROW(hand(L"C:\\pics\\a.bmp"), Error);
            EXPECT_THROW(hand(L"C:\\\u56FE\\a.bmp"), Error);
        }
    }
}

TEST_F(ServicesTest, ClipboardTakesThePictureAsABitmap) {
    QuietEvents events;
    // The form must exist while the clipboard is used, and the named variable keeps it alive until
    // the test ends.
    const auto form = svc_.CreateForm(lc::frmLC::Design(), events);
    // A width of 37 gives rows of 111 bytes, which is not a multiple of 4, so row padding is
    // exercised. That is why pixels are reached through stride() and not width * 3.
    const auto pic = Win32Picture::Create(37, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
            // Bytes are stored blue, green, red, so each pixel holds 50, 100, 200.
            std::uint8_t* p = pic->bits() + y * pic->stride() + x * 3;
            p[0] = 50, p[1] = 100, p[2] = 200;
        }

    svc_.ClipboardClear();
    // Clearing first proves that the bitmap found next was put there by ClipboardSetPicture.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    svc_.ClipboardSetPicture(*pic, lc::platform::kClipboardBitmap, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));  // offered to others as a DIB as well

    // The clipboard is opened with no owner, only to read what the services placed on it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    BITMAP info{};
    // GetObjectW returns the number of bytes it filled, so a full BITMAP means the handle is a
    // live bitmap.
    const bool haveBitmap = bitmap && GetObjectW(bitmap, sizeof info, &info) == sizeof info;
    const HANDLE dib = GetClipboardData(CF_DIB);
    std::uint32_t colour = 0;
    int depth = 0;
    // The pixels start after the header, after three DWORD masks when the compression is
    // BI_BITFIELDS, and after biClrUsed palette entries. A plain 40-byte BI_RGB header with no
    // palette puts them at offset 40.
    if (const auto* head = dib ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr) {
        depth = head->biBitCount;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(head) + head->biSize +
                            (head->biCompression == BI_BITFIELDS ? 12 : 0) + head->biClrUsed * 4;
        // The first three bytes are the first stored pixel's blue, green and red, combined low
        // byte first, so 50 | 100 << 8 | 200 << 16.
        colour = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);  // every pixel is the same
        GlobalUnlock(dib);
    }
    // The clipboard is closed before any ASSERT can end the test, so a failure does not leave it
    // open for the tests after this one.
    CloseClipboard();
    ASSERT_TRUE(haveBitmap);
    EXPECT_EQ(info.bmWidth, 37);
    EXPECT_EQ(info.bmHeight, 21);
    // At 24 or 32 bits the first three bytes belong to one pixel. A lower depth would put other
    // data there, which is why this check is fatal.
    ASSERT_GE(depth, 24);
    EXPECT_EQ(colour, 0xC86432u);  // blue 50, green 100, red 200 in memory order

    svc_.ClipboardClear();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    // Each of these format numbers is refused with Error. The clipboard was cleared just before,
    // and it must still hold no bitmap afterwards.
    for (const int format : {0, 1, 8, 3})
        EXPECT_THROW(svc_.ClipboardSetPicture(*pic, format, 0), Error) << "format " << format;
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
}

// The view's turn goes with the picture to the clipboard: a quarter clockwise puts the left
// column on top, read from the bottom up.
TEST_F(ServicesTest, ClipboardTakesThePictureTurned) {
    QuietEvents events;
    const auto form = svc_.CreateForm(lc::frmLC::Design(), events);
    // Each pixel encodes where it came from: blue is x * 40, green is y * 80, red is always 7.
    const auto pic = Win32Picture::Create(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = pic->bits() + y * pic->stride() + x * 3;
            p[0] = static_cast<std::uint8_t>(x * 40), p[1] = static_cast<std::uint8_t>(y * 80), p[2] = 7;
        }
    // -1 is included to show that a quarter turn anticlockwise is handled like three turns
    // clockwise.
    for (const int quarters : {1, 2, 3, -1}) {
        svc_.ClipboardSetPicture(*pic, lc::platform::kClipboardBitmap, quarters);
        ASSERT_TRUE(OpenClipboard(nullptr));
        const auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
        BITMAP info{};
        ASSERT_TRUE(bitmap && GetObjectW(bitmap, sizeof info, &info) == sizeof info);
        const int w = info.bmWidth, h = info.bmHeight;
        BITMAPINFO bi{};
        // A negative height requests top-down rows of 32-bit pixels, so px[y * w + x] is column x
        // of row y counted from the top, read as 0x00RRGGBB.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
        HDC screen = GetDC(nullptr);
        // GetDIBits copies the clipboard's device bitmap into the layout requested in bi.
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        CloseClipboard();
        // This brings any count into 0..3: for -1, ((-1 % 4) + 4) % 4 = 3.
        const int q = ((quarters % 4) + 4) % 4;
        // An odd number of quarters swaps the sides, so 5 × 3 becomes 3 × 5.
        EXPECT_EQ(w, q % 2 ? 3 : 5) << quarters;
        EXPECT_EQ(h, q % 2 ? 5 : 3) << quarters;
        // The stored top-left pixel (blue 0, green 0) lands at the turned place of (0, 0).
        const lc::platform::PixelPoint at = lc::platform::TurnedPoint({0, 0}, {5, 3}, quarters);
        // The stored corner (4, 2) has blue 160 (0xA0), green 160 (0xA0) and red 7, which reads as
        // 0x07A0A0. The corner (0, 0) reads as 0x070000.
        const lc::platform::PixelPoint corner = lc::platform::TurnedPoint({4, 2}, {5, 3}, quarters);
        // The top byte of each 32-bit pixel is masked off because it carries no colour.
        EXPECT_EQ(px[static_cast<std::size_t>(at.y * w + at.x)] & 0xFFFFFF, 0x070000u) << quarters;
        EXPECT_EQ(px[static_cast<std::size_t>(corner.y * w + corner.x)] & 0xFFFFFF, 0x07A0A0u) << quarters;
    }
}

// A twip is 1/1440 inch. At 96 pixels per inch that gives 15 twips per pixel, so a 1920-pixel-wide
// screen is 28800 twips.
TEST_F(ServicesTest, ScreenIsMeasuredInTwips) {
    HDC dc = GetDC(nullptr);
    const int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    EXPECT_FLOAT_EQ(svc_.TwipsPerPixelX(), 1440.0f / dx);
    EXPECT_FLOAT_EQ(svc_.TwipsPerPixelY(), 1440.0f / dy);
    EXPECT_FLOAT_EQ(svc_.ScreenWidth(), GetSystemMetrics(SM_CXSCREEN) * 1440.0f / dx);
    EXPECT_FLOAT_EQ(svc_.ScreenHeight(), GetSystemMetrics(SM_CYSCREEN) * 1440.0f / dy);
}

TEST_F(ServicesTest, ProgramNameAndVersion) {
    const std::wstring file = ModuleFile();
    // AppPath is the executable's folder without its trailing backslash, and the next check makes
    // sure no backslash is left.
    EXPECT_EQ(svc_.AppPath(), file.substr(0, file.rfind(L'\\')));
    EXPECT_NE(svc_.AppPath().back(), L'\\');
    // The expected name is the executable's file name without its extension.
    EXPECT_EQ(svc_.AppEXEName(), L"lc_win_tests");
    // The test program carries no version resource.
    EXPECT_THROW((void)svc_.AppMajor(), Error);
    EXPECT_THROW((void)svc_.AppMinor(), Error);
}

// Waits for a message box of the title, reads its text and clicks one of its buttons.
class BoxAnswerer {
public:
    // The thread starts in the constructor, before MsgBox is called, because MsgBox blocks the
    // test thread in its modal loop until a button is pressed.
    BoxAnswerer(std::wstring title, int button)
        : thread_([this, title = std::move(title), button] {
              // There are 200 tries 50 ms apart, so after about 10 seconds it gives up and Found()
              // stays false.
              for (int i = 0; i < 200; ++i) {
                  // Only once it is shown is the box complete: text, buttons and all.
                  HWND box = FindWindowW(L"#32770", title.c_str());
                  if (box && IsWindowVisible(box)) {
                      wchar_t text[512] = {};
                      GetDlgItemTextW(box, 0xFFFF, text, 512);
                      text_ = text;
                      // PostMessageW is used so that this thread does not wait on the box's
                      // thread. WM_COMMAND with BN_CLICKED and the button's id works like a click.
                      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
                      found_ = true;
                      return;
                  }
                  Sleep(50);
              }
          }) {}
    // The thread is joined here if Text() did not already join it, so it never outlives the
    // members it writes.
    ~BoxAnswerer() {
        if (thread_.joinable()) thread_.join();
    }
    // Joining first ensures the thread has finished writing text_ before it is read. After the
    // join the destructor finds nothing left to join.
    std::wstring Text() {
        thread_.join();
        return text_;
    }
    bool Found() const { return found_; }

private:
    std::wstring text_;
    // found_ is atomic because the answering thread writes it. text_ is plain and is only read
    // after the join.
    std::atomic<bool> found_{false};
    // thread_ is declared last, so it is built after text_ and found_, which its lambda writes as
    // soon as it starts.
    std::thread thread_;
};

TEST_F(ServicesTest, MsgBoxReturnsTheButtonChosen) {
    QuietEvents events;
    const auto form = svc_.CreateForm(lc::frmLC::Design(), events);
    struct Case {
        int flags, press, want;
    };
    const Case cases[] = {
        {lc::platform::kMbQuestionOkCancel, IDCANCEL, lc::platform::kMbCancel},
        {lc::platform::kMbQuestionOkCancel, IDOK, lc::platform::kMbOk},
        {lc::platform::kMbInformation, IDOK, lc::platform::kMbOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", pressing " << c.press);
        // The answerer is made before MsgBox is called, so it is already watching when the box
        // appears.
        BoxAnswerer answer(L"Lumicrest Test Box", c.press);
        // The button pressed, IDCANCEL or IDOK, must come back as the program's own constant,
        // kMbCancel or kMbOk.
        EXPECT_EQ(svc_.MsgBox(L"First line\r\nSecond line", c.flags, L"Lumicrest Test Box"), c.want);
        // The text, with its CR LF line break, must reach the box unchanged.
        EXPECT_EQ(answer.Text(), L"First line\r\nSecond line");
        EXPECT_TRUE(answer.Found());
    }
}

}  // namespace
