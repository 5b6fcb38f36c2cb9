#include "window/FileCommands.h"

#include <algorithm>
#include <utility>

#include "core/Steps.h"
#include "platform/FileNames.h"
#include "window/PausedShow.h"

namespace lc {

using platform::Error;

namespace {

const std::wstring kTitle = L"Lumicrest";
const std::wstring kDeleteError = kTitle + L" Delete Error";
const std::wstring kRenameError = kTitle + L" Rename Error";
const std::wstring kSaveError = kTitle + L" Save Error";
const std::wstring kSaveTitle = kTitle + L" Save";
const std::wstring kDeleteLead = L"Unable to delete the file: ";
const std::wstring kRenameLead = L"Unable to rename the file: ";
const std::wstring kSaveLead = L"Unable to save the turned picture: ";
const std::wstring kMoveError = kTitle + L" Move Error";
const std::wstring kCopyError = kTitle + L" Copy Error";
const std::wstring kUndoError = kTitle + L" Undo Error";
const std::wstring kExplorerError = kTitle + L" Explorer Error";
const std::wstring kMoveLead = L"Unable to move the file: ";
const std::wstring kCopyLead = L"Unable to copy the file: ";
const std::wstring kExplorerLead = L"Unable to show the file in Explorer: ";

// The list's order, as the file list sorts names: regardless of case, letter by letter.
int CompareNames(const std::wstring& a, const std::wstring& b) {
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const wchar_t x = upper(a[i]), y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

FileCommands::FileCommands(platform::Services& services, platform::Form& form, LC_Core& core,
                           const wchar_t* steppedMorePictures, Opens opens)
    : svc_(services), form_(form), core_(core), steppedMorePictures_(steppedMorePictures), opens_(std::move(opens)) {}

std::optional<platform::FileIdentity> FileCommands::FileActedOn(const std::wstring& errorTitle,
                                                                const std::wstring& errorLead) {
    // The picture on show, whatever CurrentPath names: after a failed open it names the file that
    // failed, and at a marker start a bare name.
    platform::FileIdentity file = core_.ShownFile;
    if (file.Empty()) return std::nullopt;
    if (platform::HasWildcard(file.path)) {
        ShowFileError(errorTitle, errorLead, file.path,
                      L"Its path holds * or ?, which the system would take as a pattern of many files.");
        return std::nullopt;
    }
    return file;
}

void FileCommands::ShowFileError(const std::wstring& title, const std::wstring& lead, const std::wstring& path,
                                 const std::wstring& reason) {
    std::wstring text = lead + path;
    if (!reason.empty()) {
        text += L"\r\n\r\n" + reason;
        if (text.back() != L'.') text += L'.';
    }
    Step([&] { svc_.MsgBox(text, platform::kMbExclamation, title); });
}

int FileCommands::ViewTurn() {
    int quarters = 0;
    Step([&] { quarters = form_.imgVIEW().Quarters(); });
    return quarters;
}

void FileCommands::CopyPath() {
    Step([&] {
        if (core_.ShownFile.Empty()) throw Error("no picture on show");
        svc_.ClipboardSetText(core_.ShownFile.path);
    });
}

void FileCommands::Delete() {
    const auto file = FileActedOn(kDeleteError, kDeleteLead);
    if (!file) return;
    PausedShow pause(form_.SlideShow());
    try {
        if (!svc_.RecycleFile(*file)) return;  // the user said no: nothing changed
    } catch (const Error& e) {
        Caught(e);
        ShowFileError(kDeleteError, kDeleteLead, file->path, e.Text());
        return;
    }
    lastChange_.reset();  // the last change is now a delete, which only the Recycle Bin takes back
    Step([&] { svc_.ForgetFile(file->path); });
    if (core_.ShownFile == *file) core_.ForgetShownFile();
    pause.Resume();
    OpenAfterDeleted(file->path);
}

void FileCommands::OpenAfterDeleted(const std::wstring& path) {
    auto& list = form_.lstFile();
    const std::wstring dir = platform::FolderOfPath(path), name = platform::NameOfPath(path);
    std::vector<std::wstring> names;
    int next = -1;
    Step([&] {
        // After a failed open elsewhere the list shows that other folder: it is brought back to the
        // deleted file's own, which the next picture comes from.
        const std::wstring folder = list.Folder();
        if (svc_.LCase(folder + (folder.ends_with(L'\\') ? L"" : L"\\")) != svc_.LCase(dir)) list.SetFolder(dir);
        core_.SetCurrentDir(dir);
        list.RemoveName(name);
        // The order the arrow keys step through: every picture of the folder the program opens.
        try {
            names = list.FolderNames(list.Pattern() + steppedMorePictures_);
        } catch (const Error& e) {
            Caught(e);
            names.clear();
            const int count = list.ListCount();
            for (int i = 0; i < count; ++i) names.push_back(list.List(i));
        }
        const std::wstring lower = svc_.LCase(name);
        int at = -1;
        for (std::size_t i = 0; i < names.size() && at < 0; ++i)
            if (svc_.LCase(names[i]) == lower) at = static_cast<int>(i);
        if (at >= 0) {
            names.erase(names.begin() + at);  // read before the file had gone
        } else {
            at = 0;
            while (at < static_cast<int>(names.size()) && CompareNames(names[static_cast<std::size_t>(at)], name) < 0)
                ++at;
        }
        // The one after it, or the one before when it was the last.
        if (!names.empty()) next = std::min(at, static_cast<int>(names.size()) - 1);
    });
    if (next < 0) return EmptyView();
    opens_.inFolder(names[static_cast<std::size_t>(next)]);
    // The next picture would not open: the deleted one must not stay on show.
    if (core_.ShownFile.Empty()) EmptyView();
}

void FileCommands::EmptyView() {
    Step([&] { form_.imgVIEW().SetPicture(nullptr); });
    core_.ClearCurrent();
    // Nothing left to show: the show ends, and the title is the one of a start without a picture.
    Step([&] { form_.SlideShow().SetEnabled(false); });
    Step([&] { form_.window().SetTitle(L""); });
}

void FileCommands::Rename() {
    const auto file = FileActedOn(kRenameError, kRenameLead);
    if (!file) return;
    const std::wstring dir = platform::FolderOfPath(file->path), oldName = platform::NameOfPath(file->path);
    PausedShow pause(form_.SlideShow());
    std::wstring newName;
    try {
        newName = svc_.AskFileName(oldName);
    } catch (const Error& e) {
        Caught(e);
        return ShowFileError(kRenameError, kRenameLead, file->path, e.Text());
    }
    if (newName.empty() || newName == oldName) return;
    if (const auto why = platform::RefusedFileName(newName))
        return ShowFileError(kRenameError, kRenameLead, file->path,
                             L"\"" + newName + L"\" cannot be a file's name: " + platform::WidenUtf8(*why) + L".");
    const std::wstring oldExt = platform::ExtensionOf(oldName), newExt = platform::ExtensionOf(newName);
    bool sameExt = true;
    Step([&] { sameExt = svc_.LCase(oldExt) == svc_.LCase(newExt); });
    if (!sameExt) {
        int answer = platform::kMbNo;
        Step([&] {
            answer = svc_.MsgBox(L"Change the extension from \"" + oldExt + L"\" to \"" + newExt +
                                     L"\"?\r\n\r\nThe file may then open in another program, or not at all.",
                                 platform::kMbQuestionYesNo, kTitle + L" Rename");
        });
        if (answer != platform::kMbYes) return;
    }
    try {
        svc_.RenameFile(*file, newName);
    } catch (const Error& e) {
        Caught(e);
        return ShowFileError(kRenameError, kRenameLead, file->path, e.Text());
    }
    Step([&] { svc_.ForgetFile(file->path); });
    const std::wstring newPath = dir + newName;
    platform::FileIdentity renamed = *file;
    renamed.path = newPath;
    lastChange_ = LastChange{LastChange::Kind::Rename, file->path, renamed};
    // The picture stays on show as it is (turn, zoom and pan too); only its name changes.
    if (!(core_.ShownFile == *file)) return;
    core_.ShownFileRenamed(newPath);
    core_.UpdateTitle();
    Step([&] {
        auto& list = form_.lstFile();
        if (svc_.LCase(list.Folder() + (list.Folder().ends_with(L'\\') ? L"" : L"\\")) == svc_.LCase(dir))
            list.RenameEntry(oldName, newName);
    });
}

void FileCommands::SaveTurn() {
    const auto onlyTurnedJpeg = [&] {
        Step([&] {
            svc_.MsgBox(L"Only a turned JPEG picture can be saved this way: turn it with R or L, then press Ctrl+S.",
                        platform::kMbInformation, kSaveTitle);
        });
    };
    const int quarters = ((ViewTurn() % 4) + 4) % 4;
    if (core_.ShownFile.Empty() || quarters == 0) return onlyTurnedJpeg();
    const auto file = FileActedOn(kSaveError, kSaveLead);
    if (!file) return;
    PausedShow pause(form_.SlideShow());
    platform::TurnPlan plan;
    try {
        plan = svc_.PlanTurn(*file, quarters);
    } catch (const Error& e) {
        Caught(e);
        return ShowFileError(kSaveError, kSaveLead, file->path, e.Text());
    }
    if (!plan.jpeg) return onlyTurnedJpeg();
    if (plan.Cuts()) {
        std::wstring cut;
        const auto edge = [&](int pixels, const wchar_t* side) {
            if (pixels <= 0) return;
            if (!cut.empty()) cut += L" and ";
            cut += std::to_wstring(pixels) + (pixels == 1 ? L" pixel" : L" pixels") + L" off the " + side + L" edge";
        };
        edge(plan.cutLeft, L"left");
        edge(plan.cutTop, L"top");
        edge(plan.cutRight, L"right");
        edge(plan.cutBottom, L"bottom");
        int answer = platform::kMbNo;
        Step([&] {
            answer = svc_.MsgBox(
                L"This picture's sides are not whole blocks of 8 or 16 pixels, so it cannot be turned "
                L"without losing its edges: the saved picture would lose " +
                    cut + L".\r\n\r\nSave it all the same?",
                platform::kMbQuestionYesNo, kSaveTitle);
        });
        if (answer != platform::kMbYes) return;
    }
    try {
        svc_.SaveTurn(*file, quarters, plan.Cuts());
    } catch (const Error& e) {
        Caught(e);
        return ShowFileError(kSaveError, kSaveLead, file->path, e.Text());
    }
    lastChange_.reset();  // a save is not taken back: what came before it is no longer the last change
    Step([&] { svc_.ForgetFile(file->path); });
    pause.Resume();
    if (!(core_.ShownFile == *file)) return;
    // The file now holds what the view showed: it opens again, upright and unturned, in its place.
    opens_.again(file->path);
}

void FileCommands::Transfer(platform::Transfer how, bool askFolder) {
    const bool move = how == platform::Transfer::Move;
    const std::wstring& title = move ? kMoveError : kCopyError;
    const std::wstring& lead = move ? kMoveLead : kCopyLead;
    const auto file = FileActedOn(title, lead);
    if (!file) return;
    PausedShow pause(form_.SlideShow());
    std::wstring& kept = move ? moveFolder_ : copyFolder_;
    if (kept.empty() || askFolder) {
        std::wstring chosen;
        try {
            const std::wstring& other = move ? copyFolder_ : moveFolder_;
            const std::wstring start = !kept.empty()    ? kept
                                       : !other.empty() ? other
                                                        : platform::FolderOfPath(file->path);
            chosen = svc_.PickFolder(move ? L"Move to Folder" : L"Copy to Folder", start);
        } catch (const Error& e) {
            Caught(e);
            return ShowFileError(title, lead, file->path, e.Text());
        }
        if (chosen.empty()) return;  // cancelled: the folder kept stays
        kept = chosen;
    }
    const std::wstring folder = kept;
    // Nothing the program holds may keep the file open while it goes (a read-ahead, a sharper decode).
    if (move) Step([&] { svc_.ForgetFile(file->path); });
    platform::FileIdentity placed;
    try {
        placed = svc_.TransferFile(*file, folder, how);
    } catch (const Error& e) {
        Caught(e);
        return ShowFileError(title, lead, file->path, e.Text());
    }
    if (placed.Empty()) return;  // the user cancelled: both files as they were
    lastChange_ = LastChange{move ? LastChange::Kind::Move : LastChange::Kind::Copy, file->path, placed};
    const std::wstring note = (move ? L"Moved to " : L"Copied to ") + folder;
    if (move) {
        // Gone from here, as after Del: the next picture opens.
        if (core_.ShownFile == *file) core_.ShownFile = {};
        pause.Resume();
        OpenAfterDeleted(file->path);
    }
    Step([&] { form_.imgVIEW().ShowNote(note); });
}

void FileCommands::Undo() {
    if (!lastChange_) {
        Step([&] {
            svc_.MsgBox(
                L"There is nothing to take back: Ctrl+Z takes back the last move, copy or rename made since "
                L"Lumicrest started. A deleted file is in the Recycle Bin, where Explorer restores it.",
                platform::kMbInformation, kTitle + L" Undo");
        });
        return;
    }
    const LastChange change = *lastChange_;
    PausedShow pause(form_.SlideShow());
    // Nothing held of the file may keep it open while it goes back.
    Step([&] { svc_.ForgetFile(change.to.path); });
    try {
        switch (change.kind) {
            case LastChange::Kind::Move: svc_.MoveBack(change.to, change.from); break;
            case LastChange::Kind::Rename: svc_.RenameFile(change.to, platform::NameOfPath(change.from)); break;
            case LastChange::Kind::Copy:
                if (!svc_.RecycleFile(change.to)) return;  // the user said no: nothing changed
                break;
        }
    } catch (const Error& e) {
        Caught(e);
        const std::wstring what = change.kind == LastChange::Kind::Move     ? L"move"
                                  : change.kind == LastChange::Kind::Rename ? L"rename"
                                                                            : L"copy";
        return ShowFileError(kUndoError, L"Unable to take back the " + what + L" of the file: ", change.to.path,
                             e.Text());
    }
    lastChange_.reset();
    pause.Resume();
    if (change.kind == LastChange::Kind::Copy) {
        // The copy went; the picture on show stays, unless the copy itself was on show.
        if (core_.ShownFile == change.to) {
            core_.ShownFile = {};
            OpenAfterDeleted(change.to.path);
        }
        return;
    }
    // The file is back: its folder is read again, so that the list has its entry, and it opens.
    const std::wstring dir = platform::FolderOfPath(change.from);
    Step([&] { form_.lstFile().SetFolder(dir); });
    opens_.again(change.from);
}

void FileCommands::ShowInExplorer() {
    const auto file = FileActedOn(kExplorerError, kExplorerLead);
    if (!file) return;
    try {
        svc_.ShowInExplorer(file->path);
    } catch (const Error& e) {
        Caught(e);
        ShowFileError(kExplorerError, kExplorerLead, file->path, e.Text());
    }
}

}  // namespace lc
