// The state of the picture on show and every rule that loads, titles and sizes it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace lc {

class LC_Core {
public:
    LC_Core(platform::Form& form, platform::Services& services) : form_(form), svc_(services) {}

    // The current picture, as the open routes leave it.
    std::wstring CurrentPath;  // exactly as handed in
    std::wstring CurrentName;  // after the last backslash
    std::wstring CurrentDir;   // up to and including the last backslash
    float PictureWidth = 0;    // the view measured after the last good load, twips, border included
    float PictureHeight = 0;
    platform::Flag Resizing = platform::kFalse;  // true while the program sizes the window itself
    // The file of the picture on show, as it was at its last good load: what the user's commands
    // on a file act on. After a failed open the old picture stays on show, and so does its file.
    platform::FileIdentity ShownFile;

    // Fixed margins, twips.
    static constexpr float kFrameWidth = 120;
    static constexpr float kFrameHeight = 400;
    static constexpr float kListOffset = 750;
    static constexpr float kScreenMargin = 1000;

    // The current picture's path changes only through these verbs.
    // A path handed in (the command line, a drop, a step): split, and the list shows its folder.
    void SetCurrentPath(const std::wstring& path);
    // An entry of the file list, in the folder already current.
    void SetCurrentName(const std::wstring& name);
    // The file on show under its own path, the file list left as it is.
    void SetCurrentFile(const std::wstring& path);
    void SetCurrentDir(const std::wstring& dir);
    // The file on show took another name: the picture stays, its name follows.
    void ShownFileRenamed(const std::wstring& path);
    // No command may act on the picture on show any more.
    void ForgetShownFile();
    // Nothing on show: no current picture, no file.
    void ClearCurrent();

    void SplitCurrentPath();
    void LoadCurrentPicture();
    // The user gave up the load LoadCurrentPicture waited for (Esc, another picture asked for
    // meanwhile): the picture on show stays, and the title and the current path are its own again.
    void LoadCancelled();
    void UpdateTitle();
    void SelectFileInList(std::wstring& name);

    void FollowWindowSize();
    void ShowFullSize();
    void FitInScreen();
    // Turns the picture on show by quarters clockwise: the title shows the turned size and the
    // window follows it as at an open.
    void TurnPicture(int quarters);

    void SetWallpaper(std::wstring& path);

private:
    void FitSteps();
    void ResizeWindowAroundView();

    platform::Form& form_;
    platform::Services& svc_;
};

}  // namespace lc
