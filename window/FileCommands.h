// The user's commands on the file of the picture on show: Del, F2, Ctrl+S and Ctrl+Shift+C. Each
// acts on the file as it was at its load, and a failure leaves it as it was and says why.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/LC_Core.h"
#include "platform/platform.h"

namespace lc {

// The last move, copy or rename made in this run: what Ctrl+Z takes back.
struct LastChange {
    enum class Kind { Move, Copy, Rename } kind;
    std::wstring from;          // the file's path before
    platform::FileIdentity to;  // the file as the change left it
};

class FileCommands {
public:
    // How the window opens a picture after a command changed the folder or the file.
    struct Opens {
        // A picture of the current folder, as a step by the keys opens it.
        std::function<void(const std::wstring& name)> inFolder;
        // The file on show, opened again after it changed on disk.
        std::function<void(const std::wstring& path)> again;
    };

    // `steppedMorePictures`: what the keys step through besides the list's pattern, where the next
    // picture after a deleted one comes from.
    FileCommands(platform::Services& services, platform::Form& form, LC_Core& core, const wchar_t* steppedMorePictures,
                 Opens opens);

    void Delete();
    void Rename();
    void SaveTurn();
    void CopyPath();
    // F7 / F8: to the folder chosen for that command in this run, or the one picked now.
    void Transfer(platform::Transfer how, bool askFolder);
    // Ctrl+Z: the last move, copy or rename goes back, only while nothing has changed since.
    void Undo();
    void ShowInExplorer();

private:
    // The file a command acts on: the one on show, as recorded at its load. Nothing, after a
    // message under `errorTitle` when its path cannot be acted on safely, or when none is on show.
    [[nodiscard]] std::optional<platform::FileIdentity> FileActedOn(const std::wstring& errorTitle,
                                                                    const std::wstring& errorLead);
    void ShowFileError(const std::wstring& title, const std::wstring& lead, const std::wstring& path,
                       const std::wstring& reason);
    // After the file on show was deleted: the list loses its entry, and the next picture opens
    // (the previous when it was the last), or the view empties when none is left.
    void OpenAfterDeleted(const std::wstring& path);
    void EmptyView();
    // The quarter-turns the view shows the picture turned by, clockwise.
    [[nodiscard]] int ViewTurn();

    platform::Services& svc_;
    platform::Form& form_;
    LC_Core& core_;
    const wchar_t* steppedMorePictures_;
    Opens opens_;
    std::wstring moveFolder_, copyFolder_;  // where F7 and F8 put files in this run
    std::optional<LastChange> lastChange_;
};

}  // namespace lc
