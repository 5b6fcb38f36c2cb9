// The general services over Win32.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/platform.h"
#include "platform/win32/services/Metrics.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class Win32Services final : public platform::Services {
public:
    // `command`: the picture named on the command line, as the program read it at its start.
    explicit Win32Services(HINSTANCE instance, std::wstring command = {});

    std::unique_ptr<platform::Form> CreateForm(const platform::FormDesign& design,
                                               platform::FormEvents& events) override;
    int MsgBox(const std::wstring& text, int flags, const std::wstring& title) override;
    void ClipboardClear() override;
    void ClipboardSetPicture(const platform::Picture& picture, int format, int quarters) override;
    platform::PicturePtr LoadPicture(const std::wstring& path) override;
    void ReadAhead(const std::wstring& path) override;
    void SavePicture(const platform::Picture& picture, const std::wstring& path) override;
    std::wstring Dir(const std::wstring& path) override;
    std::int64_t FileLen(const std::wstring& path) override;
    std::wstring Format(double value, const std::wstring& pattern) override;
    std::wstring LCase(const std::wstring& text) override;
    std::uint32_t Shell(const std::wstring& program, const std::wstring& commandLine, int windowStyle) override;
    std::wstring Command() override;
    std::wstring AppPath() override;
    std::wstring AppEXEName() override;
    int AppMajor() override;
    int AppMinor() override;
    float ScreenWidth() override;
    float ScreenHeight() override;
    float TwipsPerPixelX() override;
    float TwipsPerPixelY() override;
    void DoEvents() override;
    void SetDesktopWallpaper(const std::wstring& path) override;
    std::wstring OpenFileDialog(const std::wstring& pattern, const std::wstring& folder) override;
    bool RecycleFile(const platform::FileIdentity& file) override;
    std::wstring AskFileName(const std::wstring& name) override;
    void RenameFile(const platform::FileIdentity& file, const std::wstring& newName) override;
    platform::TurnPlan PlanTurn(const platform::FileIdentity& file, int quarters) override;
    void SaveTurn(const platform::FileIdentity& file, int quarters, bool cutEdges) override;
    void ForgetFile(const std::wstring& path) override;
    void ClipboardSetText(const std::wstring& text) override;
    std::wstring PickFolder(const std::wstring& title, const std::wstring& folder) override;
    platform::FileIdentity TransferFile(const platform::FileIdentity& file, const std::wstring& folder,
                                        platform::Transfer how) override;
    void MoveBack(const platform::FileIdentity& file, const std::wstring& path) override;
    void ShowInExplorer(const std::wstring& path) override;

    [[nodiscard]] PictureLoader& loader() { return loader_; }

private:
    std::wstring ModulePath();
    [[nodiscard]] HWND Owner() const { return owner_ && IsWindow(owner_) ? owner_ : nullptr; }
    DWORD FileVersionMS();
    HINSTANCE instance_;
    std::wstring command_;
    HWND owner_ = nullptr;  // the main window, once built
    Metrics metrics_;
    PictureLoader loader_;
    std::optional<DWORD> versionMS_;
};

// The argument text of a full Windows command line: what follows the program's name and the
// blanks after it.
[[nodiscard]] std::wstring ArgumentText(const wchar_t* commandLine);

// The system's wallpaper setting, in its 8-bit and wide forms (SystemParametersInfoA and W).
struct WallpaperSetters {
    using Setter = BOOL(WINAPI*)(UINT action, UINT parameter, PVOID value, UINT flags);
    Setter ansi = SystemParametersInfoA;
    Setter wide = SystemParametersInfoW;
};
// Hands the bitmap at `path` to the system as the desktop wallpaper, in the 8-bit code page where
// it can hold the name; fails when the system refuses it.
void SetWallpaperThrough(const std::wstring& path, const WallpaperSetters& set = {});

// The path in the system's 8-bit code page, or nothing when that code page cannot hold it.
[[nodiscard]] bool ToAnsiCodePage(const std::wstring& path, std::string& out);

}  // namespace lc::win32
