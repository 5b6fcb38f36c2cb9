#include "window/frmLC.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <optional>

#include "core/Steps.h"
#include "platform/FileNames.h"

namespace lc {

using platform::Error;
using platform::kFalse;
using platform::MenuId;
using platform::WindowState;

namespace {

const std::wstring kTitle = L"Lumicrest";
const std::wstring kBrowseOn = L"&Browse On";
const std::wstring kBrowseOff = L"&Browse Off";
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

// The slide show waits while a command asks the user something (the shell's question, the rename
// dialog, the question about edges): a tick meanwhile would open another picture under the
// question. It goes on once the command is done, from the entry then selected.
class PausedShow {
public:
    explicit PausedShow(platform::Timer& timer) : timer_(timer) {
        running_ = StepCondition([&] { return timer_.Enabled(); });
        if (running_) Step([&] { timer_.SetEnabled(false); });
    }
    ~PausedShow() { Resume(); }
    PausedShow(const PausedShow&) = delete;
    PausedShow& operator=(const PausedShow&) = delete;
    void Resume() {
        if (running_) Step([&] { timer_.SetEnabled(true); });
        running_ = false;
    }
    void Stop() { running_ = false; }

private:
    platform::Timer& timer_;
    bool running_ = false;
};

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

std::wstring UnquoteCommandLine(const std::wstring& text) {
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"' && text.find(L'"', 1) == text.size() - 1)
        return text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::wstring> PictureEndings() {
    const std::wstring patterns = frmLC::Design().listPattern + frmLC::kSteppedMorePictures + L";";
    std::vector<std::wstring> endings;
    std::size_t start = 0;
    for (std::size_t end = patterns.find(L';'); end != std::wstring::npos; end = patterns.find(L';', start = end + 1)) {
        std::wstring ending = patterns.substr(start, end - start);
        if (ending.starts_with(L"*")) ending.erase(0, 1);
        for (wchar_t& c : ending)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        if (ending.size() > 1 && std::find(endings.begin(), endings.end(), ending) == endings.end())
            endings.push_back(ending);
    }
    return endings;
}

std::wstring WallpaperBitmapPath(const std::wstring& dir, const std::wstring& name) {
    const auto dot = name.find(L'.');
    if (dot == std::wstring::npos) throw Error("the file name has no extension to replace");
    return dir + name.substr(0, dot) + L".bmp";
}

std::wstring VersionCaption(int major, int minor) {
    const std::wstring two = std::to_wstring(minor);
    return kTitle + L" v" + std::to_wstring(major) + L"." + (two.size() < 2 ? L"0" + two : two);
}

int SteppedIndex(int index, int count, ListStep step) {
    if (count <= 0) return -1;
    switch (step) {
        case ListStep::First: return 0;
        case ListStep::Last: return count - 1;
        case ListStep::Next: return index < 0 || index >= count - 1 ? 0 : index + 1;
        case ListStep::Previous: return index <= 0 || index >= count ? count - 1 : index - 1;
    }
    return -1;
}

frmLC::frmLC(platform::Services& services)
    : svc_(services), form_(services.CreateForm(Design(), *this)), core_(*form_, services) {}

platform::FormDesign frmLC::Design() {
    platform::FormDesign d;
    d.clientWidth = 5070;
    d.clientHeight = 4020;
    d.timerEnabled = false;
    d.timerInterval = 2000;
    d.list = {120, 3360, 2175, 225};
    d.listVisible = false;
    d.listPattern = L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO";
    d.view = {0, 0, 5055, 3735};
    d.viewStretch = false;
    d.fitMargin = LC_Core::kScreenMargin;
    d.popup = {
        {MenuId::mnuVER, VersionCaption(LC_VERSION_MAJOR, LC_VERSION_MINOR), false},
        {MenuId::mnuINFO, L"Fi&le Info"},
        {MenuId::mnuCLIPCOPY, L"C&opy to Clipboard"},
        {MenuId::mnuSETWALL, L"Set as &Wallpaper"},
        {MenuId::Z_sep4, L"-"},
        {MenuId::mnuHALF, L"&Half Size"},
        {MenuId::mnuDOUBLE, L"&Double Size"},
        {MenuId::Z_sep2, L"-"},
        {MenuId::mnuINSCREEN, L"&In-Screen Size"},
        {MenuId::mnuFULL, L"&Full Size"},
        {MenuId::Z_sep0, L"-"},
        {MenuId::mnuCLONE, L"&Clone Window"},
        {MenuId::Z_sep1, L"-"},
        {MenuId::mnuSLIDESHOW, L"&SlideShow"},
        {MenuId::mnuBROWSE, kBrowseOn},
    };
    return d;
}

void frmLC::Start() {
    Form_Load();
    form_->Show();
}

void frmLC::Form_Load() {
    try {
        form_->menu(MenuId::mnuVER)
            .SetCaption(kTitle + L" v" + std::to_wstring(svc_.AppMajor()) + L"." + svc_.Format(svc_.AppMinor(), L"00"));

        const std::wstring appPath = svc_.AppPath();
        if (svc_.Dir(appPath + L"\\Lumicrest.txt") == L"Lumicrest.txt") {
            form_->lstFile().SetFolder(appPath);
            // The list route puts the folder in front of the entry's name, so it must name the
            // program's folder, wherever the program was started from.
            core_.CurrentDir = appPath + L"\\";
            form_->lstFile().SetListIndex(0);
            form_->SlideShow().SetEnabled(true);
            core_.UpdateTitle();
            ReadAheadNext();
        }

        const std::wstring command = UnquoteCommandLine(svc_.Command());
        if (!command.empty()) {
            core_.CurrentPath = command;
            core_.SplitCurrentPath();
            core_.LoadCurrentPicture();
            shownRoute_ = OpenRoute::CommandLine;
            core_.FitInScreen();
            PrepareReadAhead();
        }
    } catch (const platform::Cancelled& e) {
        Caught(e);
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e);
        Step([&] { form_->window().SetTitle(L""); });
    }
    core_.Resizing = kFalse;
    form_->imgVIEW().SetVisible(true);
}

void frmLC::Form_Resize() {
    core_.FollowWindowSize();
}

void frmLC::imgVIEW_MouseDown(int button, int, float, float) {
    if (button == platform::kRightButton) form_->window().PopupMenu();
}

void frmLC::imgVIEW_OLEDragDrop(const platform::DropData& data) {
    try {
        core_.CurrentPath = data.File(0);
        core_.SplitCurrentPath();
        core_.LoadCurrentPicture();
        shownRoute_ = OpenRoute::Drop;
        core_.FitInScreen();
        PrepareReadAhead();
    } catch (const platform::Cancelled& e) {
        Caught(e);  // the user gave it up: nothing to say
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e);
        svc_.MsgBox(L"Unable to open the file: " + core_.CurrentPath, platform::kMbExclamation,
                    kTitle + L" File Viewing");
    }
}

void frmLC::lstFile_Click() {
    try {
        core_.CurrentName = form_->lstFile().FileName();
        core_.CurrentPath = core_.CurrentDir + core_.CurrentName;
        core_.LoadCurrentPicture();
        shownRoute_ = OpenRoute::List;
        core_.FitInScreen();
        // A step reads ahead in its own direction, and the slide show the next of its list.
        if (!stepping_ && !StepCondition([&] { return form_->SlideShow().Enabled(); })) PrepareReadAhead();
    } catch (const platform::Cancelled& e) {
        Caught(e);
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e);  // a picture of the list that cannot be opened is passed over without a word
    }
}

void frmLC::SlideShow_Timer() {
    // A load slower than the interval leaves the next tick waiting at the yields below; it would
    // start a tick inside this one. It is skipped; the timer brings another.
    if (inTick_) return;
    inTick_ = true;
    struct Leave {
        bool& inTick;
        ~Leave() { inTick = false; }
    } leave{inTick_};
    svc_.DoEvents();
    if (form_->window().State() == WindowState::Minimized) return;
    auto& list = form_->lstFile();
    if (StepCondition([&] { return list.ListIndex() == list.ListCount() - 1; }))
        Step([&] { list.SetListIndex(0); });
    else
        Step([&] { list.SetListIndex(list.ListIndex() + 1); });
    Step([&] { svc_.DoEvents(); });
    Step([&] { core_.UpdateTitle(); });
    ReadAheadNext();
}

// While the show runs, the picture the next tick will open is read in the background, so that
// the tick shows it without waiting for a decode.
void frmLC::ReadAheadNext() {
    Step([&] {
        if (!form_->SlideShow().Enabled()) return;
        auto& list = form_->lstFile();
        const int count = list.ListCount();
        if (count <= 0) return;
        const int index = list.ListIndex();
        const int next = index == count - 1 ? 0 : index + 1;
        svc_.ReadAhead(core_.CurrentDir + list.List(next));
    });
}

void frmLC::Menu_Click(MenuId item) {
    switch (item) {
        case MenuId::mnuINFO: return mnuINFO_Click();
        case MenuId::mnuCLIPCOPY: return mnuCLIPCOPY_Click();
        case MenuId::mnuSETWALL: return mnuSETWALL_Click();
        case MenuId::mnuHALF: return mnuHALF_Click();
        case MenuId::mnuDOUBLE: return mnuDOUBLE_Click();
        case MenuId::mnuINSCREEN: return mnuINSCREEN_Click();
        case MenuId::mnuFULL: return mnuFULL_Click();
        case MenuId::mnuCLONE: return mnuCLONE_Click();
        case MenuId::mnuSLIDESHOW: return mnuSLIDESHOW_Click();
        case MenuId::mnuBROWSE: return mnuBROWSE_Click();
        default: return;
    }
}

// Keys and the wheel step through the folder as clicks in the file list do: the list's selection
// moves, and its notification opens the picture (and passes over one that cannot be opened).
const wchar_t* const frmLC::kKeysText =
    L"\u2192 / Page Down / Space / wheel down\tnext picture of the folder\r\n"
    L"\u2190 / Page Up / Backspace / wheel up\tprevious picture\r\n"
    L"Home / End\tfirst / last picture\r\n"
    L"Ctrl+wheel, + / \u2212\tzoom in / out\r\n"
    L"Ctrl+0\tback to the size before the zoom\r\n"
    L"Ctrl+1\t1:1 pixels\r\n"
    L"drag, Ctrl+arrows, Ctrl+Home / End\tmove a picture larger than the window\r\n"
    L"R / L\tturn a quarter clockwise / anticlockwise\r\n"
    L"F11 / Enter / double-click\tfull screen on or off\r\n"
    L"Esc\tleave full screen, or close the window\r\n"
    L"Ctrl+C\tcopy to the clipboard\r\n"
    L"Ctrl+O\topen a picture\r\n"
    L"Del\tsend the picture's file to the Recycle Bin\r\n"
    L"F2\trename the picture's file\r\n"
    L"Ctrl+S\tsave the turn into the JPEG file, losslessly\r\n"
    L"Ctrl+Shift+C\tcopy the file's path\r\n"
    L"F7 / F8\tmove / copy the file to the folder chosen for it\r\n"
    L"Shift+F7 / Shift+F8\tthe same, choosing the folder again\r\n"
    L"Ctrl+Z\ttake back the last move, copy or rename\r\n"
    L"Ctrl+E\tshow the file in Explorer\r\n"
    L"right-click / context-menu key / Shift+F10\tthe popup\r\n"
    L"F1\tthis list";

bool frmLC::ViewKey(int keyCode, int shift) {
    using namespace platform;
    std::optional<ZoomMove> zoom;
    if (keyCode == kKeyPlus || keyCode == kKeyAdd) zoom = ZoomMove::In;  // with any modifier
    if (keyCode == kKeyMinus || keyCode == kKeySubtract) zoom = ZoomMove::Out;
    if (shift == kCtrlKey && (keyCode == kKey0 || keyCode == kKeyPad0)) zoom = ZoomMove::End;
    if (shift == kCtrlKey && (keyCode == kKey1 || keyCode == kKeyPad1)) zoom = ZoomMove::Actual;
    if (zoom) {
        Step([&] { form_->imgVIEW().Zoom(*zoom); });
        return true;
    }
    if (shift == 0 && (keyCode == kKeyR || keyCode == kKeyL)) {
        Step([&] { core_.TurnPicture(keyCode == kKeyR ? 1 : -1); });
        return true;
    }
    if (shift == 0 && (keyCode == kKeyF11 || keyCode == kKeyReturn)) {
        ToggleFullScreen();
        return true;
    }
    if (shift == 0 && keyCode == kKeyEscape) {
        bool full = false;  // outside full screen (or when that cannot be told) Esc closes the window
        Step([&] { full = form_->window().FullScreen(); });
        if (full) LeaveFullScreen();
        return full;
    }
    if (shift == 0 && keyCode == kKeyF1) {
        Step([&] { svc_.MsgBox(kKeysText, kMbInformation, kTitle + L" Keys"); });
        return true;
    }
    return false;
}

void frmLC::Form_KeyDown(int keyCode, int shift) {
    using namespace platform;
    if (ViewKey(keyCode, shift)) return;
    if (shift == kCtrlKey && keyCode == kKeyC) return mnuCLIPCOPY_Click();
    if (shift == (kCtrlKey | kShiftKey) && keyCode == kKeyC) return CopyShownPath();
    if (shift == kCtrlKey && keyCode == kKeyS) return SaveTurnOfShownFile();
    // Shift+Del deletes for good in Explorer; here it does what Del does: the Recycle Bin.
    if ((shift == 0 || shift == kShiftKey) && keyCode == kKeyDelete) return DeleteShownFile();
    if (shift == 0 && keyCode == kKeyF2) return RenameShownFile();
    if ((shift == 0 || shift == kShiftKey) && (keyCode == kKeyF7 || keyCode == kKeyF8))
        return TransferShownFile(keyCode == kKeyF7 ? Transfer::Move : Transfer::Copy, shift == kShiftKey);
    if (shift == kCtrlKey && keyCode == kKeyZ) return UndoLastChange();
    if (shift == kCtrlKey && keyCode == kKeyE) return ShowShownFileInExplorer();
    if (shift == kCtrlKey && keyCode == kKeyO) return OpenWithDialog();
    if (shift == kCtrlKey) {
        // Ctrl with the arrows and Home / End moves a picture larger than the window.
        std::optional<PanMove> move;
        switch (keyCode) {
            case kKeyLeft: move = PanMove::Left; break;
            case kKeyRight: move = PanMove::Right; break;
            case kKeyUp: move = PanMove::Up; break;
            case kKeyDown: move = PanMove::Down; break;
            case kKeyHome: move = PanMove::TopLeft; break;
            case kKeyEnd: move = PanMove::BottomRight; break;
            default: break;
        }
        if (move) Step([&] { form_->imgVIEW().Pan(*move); });
        return;
    }
    if (shift & (kCtrlKey | kAltKey)) return;
    switch (keyCode) {
        case kKeyRight:
        case kKeyPageDown:
        case kKeySpace: return StepInFolder(ListStep::Next);
        case kKeyLeft:
        case kKeyPageUp:
        case kKeyBack: return StepInFolder(ListStep::Previous);
        case kKeyHome: return StepInFolder(ListStep::First);
        case kKeyEnd: return StepInFolder(ListStep::Last);
        case kKeyEscape: Step([&] { form_->window().Close(); }); return;
        default: return;
    }
}

void frmLC::Form_MouseWheel(int notches) {
    if (notches > 0) StepInFolder(ListStep::Previous, notches);
    if (notches < 0) StepInFolder(ListStep::Next, -notches);
}

void frmLC::Form_ContextMenu() {
    Step([&] { form_->window().PopupMenuAtCentre(); });
}

void frmLC::StepInList(ListStep step, int times) {
    // Nothing to say when there is nowhere to go; the list route says nothing either.
    Step([&] {
        auto& list = form_->lstFile();
        const int count = list.ListCount();
        int index = list.ListIndex();
        for (int i = 0; i < times; ++i) index = SteppedIndex(index, count, step);
        if (index >= 0) list.SetListIndex(index);
    });
}

void frmLC::imgVIEW_DblClick() {
    ToggleFullScreen();
}

void frmLC::imgVIEW_PictureFailed() {
    // Only a thumbnail of the file was shown: the view lets it go, and no command acts on the
    // file, as after any open that failed.
    const std::wstring failed = core_.ShownFile.path;
    Step([&] { form_->imgVIEW().SetPicture(nullptr); });
    core_.ShownFile = {};
    // The open that failed is the thumbnail's: an open that failed silently since left its own
    // path current, and the title and the message must not name that file.
    if (!failed.empty() && failed != core_.CurrentPath) {
        core_.CurrentPath = failed;
        Step([&] { core_.SplitCurrentPath(); });
    }
    switch (shownRoute_) {
        case OpenRoute::CommandLine: Step([&] { form_->window().SetTitle(L""); }); return;
        case OpenRoute::List: Step([&] { form_->window().SetTitle(L"Loading..." + core_.CurrentName); }); return;
        case OpenRoute::Drop:
            Step([&] { form_->window().SetTitle(L"Loading..." + core_.CurrentName); });
            Step([&] {
                svc_.MsgBox(L"Unable to open the file: " + core_.CurrentPath, platform::kMbExclamation,
                            kTitle + L" File Viewing");
            });
            return;
    }
}

void frmLC::ToggleFullScreen() {
    Step([&] { form_->window().SetFullScreen(!form_->window().FullScreen()); });
}

void frmLC::LeaveFullScreen() {
    Step([&] {
        if (form_->window().FullScreen()) form_->window().SetFullScreen(false);
    });
}

void frmLC::StepInFolder(ListStep step, int times) {
    auto& list = form_->lstFile();
    std::vector<std::wstring> names;
    try {
        names = list.FolderNames(list.Pattern() + kSteppedMorePictures);
    } catch (const Error& e) {
        Caught(e);
        return StepInList(step, times);  // the list's own entries, as before
    }
    std::wstring name;
    Step([&] {
        // The picture on show is where the step starts from when it is a file of this folder.
        int index = -1;
        if (!core_.CurrentPath.empty()) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameName(names[i], core_.CurrentName)) {
                    index = static_cast<int>(i);
                    break;
                }
        }
        if (index < 0 && !list.FileName().empty())
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameName(names[i], list.FileName())) {
                    index = static_cast<int>(i);
                    break;
                }
        const int count = static_cast<int>(names.size());
        for (int i = 0; i < times; ++i) index = SteppedIndex(index, count, step);
        if (index >= 0) name = names[static_cast<std::size_t>(index)];
        if (!core_.CurrentPath.empty() && SameName(name, core_.CurrentName)) name.clear();  // nowhere else to go
    });
    if (name.empty()) return;
    aheadAfterOpen_ = false;  // this step reads ahead in its own direction
    {
        stepping_ = true;
        struct Done {
            bool& stepping;
            ~Done() { stepping = false; }
        } done{stepping_};
        OpenStepped(name);
    }
    // The next picture in the direction of travel is read while this one is looked at, so that
    // the next step shows it at once; the one just left is kept for a step back.
    if (StepCondition([&] { return SameName(core_.CurrentName, name); }))  // else it could not be opened
        ReadAheadFrom(names, name, step == ListStep::Previous || step == ListStep::Last);
}

bool frmLC::SameName(const std::wstring& a, const std::wstring& b) const {
    return svc_.LCase(a) == svc_.LCase(b);
}

void frmLC::ReadAheadFrom(const std::vector<std::wstring>& names, const std::wstring& name, bool back) {
    Step([&] {
        const auto at =
            std::find_if(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, name); });
        if (at == names.end()) return;
        const int next = SteppedIndex(static_cast<int>(at - names.begin()), static_cast<int>(names.size()),
                                      back ? ListStep::Previous : ListStep::Next);
        if (next >= 0 && !SameName(names[static_cast<std::size_t>(next)], name))
            svc_.ReadAhead(core_.CurrentDir + names[static_cast<std::size_t>(next)]);
    });
}

// A picture opened by a drop, the command line, the Open dialog or the list is looked at before
// the user steps on: the folder's names are read beside the window meanwhile, and then the
// picture a step forward shows is read ahead, as a step reads the next in its direction.
void frmLC::PrepareReadAhead() {
    aheadAfterOpen_ = false;
    Step([&] {
        auto& list = form_->lstFile();
        list.PrepareFolderNames(list.Pattern() + kSteppedMorePictures);
        aheadAfterOpen_ = true;
    });
}

void frmLC::lstFile_FolderRead() {
    if (!std::exchange(aheadAfterOpen_, false)) return;  // a step or another open came first
    if (StepCondition([&] { return form_->SlideShow().Enabled() || core_.CurrentPath.empty(); })) return;
    std::vector<std::wstring> names;
    Step([&] {
        auto& list = form_->lstFile();
        names = list.FolderNames(list.Pattern() + kSteppedMorePictures);
    });
    ReadAheadFrom(names, core_.CurrentName, false);
}

void frmLC::OpenStepped(const std::wstring& name) {
    auto& list = form_->lstFile();
    std::optional<int> entry;
    Step([&] {
        const int count = list.ListCount();
        for (int i = 0; i < count; ++i)
            if (list.List(i) == name) {
                entry = i;
                break;
            }
    });
    if (entry) {
        // Through the list, which opens it; selected already (the picture on show is another
        // file the list does not show), its route is taken as the list's click takes it.
        bool selected = false;
        Step([&] { selected = list.ListIndex() == *entry; });
        if (selected)
            lstFile_Click();
        else
            Step([&] { list.SetListIndex(*entry); });
        return;
    }
    // A file the list does not show is opened by its path, as a dropped one; one that cannot be
    // opened is passed over without a word, as the list's are.
    try {
        core_.CurrentPath = core_.CurrentDir + name;
        core_.SplitCurrentPath();
        core_.LoadCurrentPicture();
        shownRoute_ = OpenRoute::List;
        core_.FitInScreen();
    } catch (const platform::Cancelled& e) {
        Caught(e);
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e);
    }
}

// A picture chosen in the Open dialog is opened as a dropped file is, its message included. The
// dialog offers every format the program reads; the list keeps its own pattern.
void frmLC::OpenWithDialog() {
    std::wstring path;
    Step([&] { path = svc_.OpenFileDialog(form_->lstFile().Pattern() + kDialogMorePictures, core_.CurrentDir); });
    if (!path.empty()) imgVIEW_OLEDragDrop(platform::DropData({path}));
}

std::optional<platform::FileIdentity> frmLC::FileActedOn(const std::wstring& errorTitle,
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

void frmLC::ShowFileError(const std::wstring& title, const std::wstring& lead, const std::wstring& path,
                          const std::wstring& reason) {
    std::wstring text = lead + path;
    if (!reason.empty()) {
        text += L"\r\n\r\n" + reason;
        if (text.back() != L'.') text += L'.';
    }
    Step([&] { svc_.MsgBox(text, platform::kMbExclamation, title); });
}

int frmLC::ViewTurn() {
    int quarters = 0;
    Step([&] { quarters = form_->imgVIEW().Quarters(); });
    return quarters;
}

void frmLC::CopyShownPath() {
    Step([&] {
        if (core_.ShownFile.Empty()) throw Error("no picture on show");
        svc_.ClipboardSetText(core_.ShownFile.path);
    });
}

void frmLC::DeleteShownFile() {
    const auto file = FileActedOn(kDeleteError, kDeleteLead);
    if (!file) return;
    PausedShow pause(form_->SlideShow());
    try {
        if (!svc_.RecycleFile(*file)) return;  // the user said no: nothing changed
    } catch (const Error& e) {
        Caught(e);
        ShowFileError(kDeleteError, kDeleteLead, file->path, e.Text());
        return;
    }
    Step([&] { svc_.ForgetFile(file->path); });
    if (core_.ShownFile == *file) core_.ShownFile = {};
    pause.Resume();
    OpenAfterDeleted(file->path);
}

void frmLC::OpenAfterDeleted(const std::wstring& path) {
    auto& list = form_->lstFile();
    const std::wstring dir = platform::FolderOfPath(path), name = platform::NameOfPath(path);
    std::vector<std::wstring> names;
    int next = -1;
    Step([&] {
        // After a failed open elsewhere the list shows that other folder: it is brought back to the
        // deleted file's own, which the next picture comes from.
        const std::wstring folder = list.Folder();
        if (svc_.LCase(folder + (folder.ends_with(L'\\') ? L"" : L"\\")) != svc_.LCase(dir)) list.SetFolder(dir);
        core_.CurrentDir = dir;
        list.RemoveName(name);
        // The order the arrow keys step through: every picture of the folder the program opens.
        try {
            names = list.FolderNames(list.Pattern() + kSteppedMorePictures);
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
    OpenStepped(names[static_cast<std::size_t>(next)]);
    // The next picture would not open: the deleted one must not stay on show.
    if (core_.ShownFile.Empty()) EmptyView();
}

void frmLC::EmptyView() {
    Step([&] { form_->imgVIEW().SetPicture(nullptr); });
    core_.CurrentPath.clear();
    core_.CurrentName.clear();
    core_.ShownFile = {};
    // Nothing left to show: the show ends, and the title is the one of a start without a picture.
    Step([&] { form_->SlideShow().SetEnabled(false); });
    Step([&] { form_->window().SetTitle(L""); });
}

void frmLC::RenameShownFile() {
    const auto file = FileActedOn(kRenameError, kRenameLead);
    if (!file) return;
    const std::wstring dir = platform::FolderOfPath(file->path), oldName = platform::NameOfPath(file->path);
    PausedShow pause(form_->SlideShow());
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
    core_.ShownFile.path = newPath;
    core_.CurrentPath = newPath;
    core_.CurrentName = newName;
    core_.CurrentDir = dir;
    core_.UpdateTitle();
    Step([&] {
        auto& list = form_->lstFile();
        if (svc_.LCase(list.Folder() + (list.Folder().ends_with(L'\\') ? L"" : L"\\")) == svc_.LCase(dir))
            list.RenameEntry(oldName, newName);
    });
}

void frmLC::TransferShownFile(platform::Transfer how, bool askFolder) {
    const bool move = how == platform::Transfer::Move;
    const std::wstring& title = move ? kMoveError : kCopyError;
    const std::wstring& lead = move ? kMoveLead : kCopyLead;
    const auto file = FileActedOn(title, lead);
    if (!file) return;
    PausedShow pause(form_->SlideShow());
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
    Step([&] { form_->imgVIEW().ShowNote(note); });
}

void frmLC::UndoLastChange() {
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
    PausedShow pause(form_->SlideShow());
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
    OpenAgain(change.from);
}

void frmLC::OpenAgain(const std::wstring& path) {
    try {
        core_.CurrentPath = path;
        core_.SplitCurrentPath();  // the folder is read again: the list has the entry back
        core_.LoadCurrentPicture();
        shownRoute_ = OpenRoute::Drop;
        core_.FitInScreen();
        PrepareReadAhead();
    } catch (const platform::Cancelled& e) {
        Caught(e);
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e);
        Step([&] {
            svc_.MsgBox(L"Unable to open the file: " + core_.CurrentPath, platform::kMbExclamation,
                        kTitle + L" File Viewing");
        });
    }
}

void frmLC::ShowShownFileInExplorer() {
    const auto file = FileActedOn(kExplorerError, kExplorerLead);
    if (!file) return;
    try {
        svc_.ShowInExplorer(file->path);
    } catch (const Error& e) {
        Caught(e);
        ShowFileError(kExplorerError, kExplorerLead, file->path, e.Text());
    }
}

void frmLC::SaveTurnOfShownFile() {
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
    PausedShow pause(form_->SlideShow());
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
    Step([&] { svc_.ForgetFile(file->path); });
    pause.Resume();
    if (!(core_.ShownFile == *file)) return;
    // The file now holds what the view showed: it opens again, upright and unturned, in its place.
    try {
        core_.CurrentPath = file->path;
        core_.CurrentName = platform::NameOfPath(file->path);
        core_.CurrentDir = platform::FolderOfPath(file->path);
        core_.LoadCurrentPicture();
        shownRoute_ = OpenRoute::Drop;
        core_.FitInScreen();
    } catch (const Error& e) {
        Caught(e);
        Step([&] {
            svc_.MsgBox(L"Unable to open the file: " + core_.CurrentPath, platform::kMbExclamation,
                        kTitle + L" File Viewing");
        });
    }
}

void frmLC::mnuINFO_Click() {
    if (core_.CurrentPath.empty()) return;
    // The length is read from disk each time; when the file has gone there is nothing to show.
    Step([&] {
        const std::wstring size = svc_.Format(static_cast<double>(svc_.FileLen(core_.CurrentPath)), L"0,000");
        svc_.MsgBox(
            L"File Name: " + core_.CurrentName + L"\r\nDirectory: " + core_.CurrentDir + L"\r\nSize: " + size + L" b",
            platform::kMbInformation, kTitle + L" File Info");
    });
}

void frmLC::mnuCLIPCOPY_Click() {
    Step([&] { svc_.ClipboardClear(); });
    Step([&] {
        const auto picture = form_->imgVIEW().GetPicture();
        if (!picture) throw Error("no picture on show");
        // as the user sees it: turned
        svc_.ClipboardSetPicture(*picture, platform::kClipboardBitmap, form_->imgVIEW().Quarters());
    });
}

void frmLC::mnuSETWALL_Click() {
    // What the command works on is taken now: the question box runs the message loop, where a
    // slide-show tick may open the next picture before the user answers.
    const std::wstring path = core_.CurrentPath, dir = core_.CurrentDir, name = core_.CurrentName;
    platform::PicturePtr picture;
    std::wstring target;
    try {
        const std::wstring tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
        if (svc_.LCase(tail) == L"bmp") {
            std::wstring bitmap = path;
            core_.SetWallpaper(bitmap);
            return;
        }
        picture = form_->imgVIEW().GetPicture();
        const int answer = svc_.MsgBox(
            L"The image is not a Windows Bitmap (BMP).\r\n\r\nSave the Image as Bitmap and set it as Desktop "
            L"wallpaper?",
            platform::kMbQuestionOkCancel, L"Set Wallpaper");
        if (answer == platform::kMbCancel) return;
        if (path.empty()) throw Error("no picture is open");
        target = WallpaperBitmapPath(dir, name);
        if (!picture) throw Error("no picture is on show");
        // After a failed open the view still shows the previous picture: saving that under the
        // failed file's name would replace a bitmap that may be another picture of the user's.
        if (!picture->CameFrom(path)) throw Error("the picture on show is not this file");
        svc_.SavePicture(*picture, target);
        core_.SetWallpaper(target);
    } catch (const Error& e) {
        Caught(e);
        Step([&] {
            svc_.MsgBox(L"Unable to set the wallpaper: " + e.Text() + L".\r\n" + (target.empty() ? path : target),
                        platform::kMbExclamation, kTitle + L" Wallpaper Error");
        });
    }
}

void frmLC::mnuHALF_Click() {
    LeaveFullScreen();
    Step([&] {
        auto& w = form_->window();
        w.Move(w.Left(), w.Top(), core_.PictureWidth / 2 + LC_Core::kFrameWidth,
               core_.PictureHeight / 2 + LC_Core::kFrameHeight);
    });
}

void frmLC::mnuDOUBLE_Click() {
    LeaveFullScreen();
    Step([&] {
        auto& w = form_->window();
        w.Move(w.Left(), w.Top(), core_.PictureWidth * 2 + LC_Core::kFrameWidth,
               core_.PictureHeight * 2 + LC_Core::kFrameHeight);
    });
}

void frmLC::mnuINSCREEN_Click() {
    LeaveFullScreen();
    Step([&] { core_.FitInScreen(); });
}

void frmLC::mnuFULL_Click() {
    LeaveFullScreen();
    Step([&] {
        auto& v = form_->imgVIEW();
        v.Move(v.Left(), v.Top(), core_.PictureWidth, core_.PictureHeight);
    });
    Step([&] { core_.ShowFullSize(); });
}

void frmLC::mnuCLONE_Click() {
    std::uint32_t task = 0;
    Step([&] {
        // The program is named explicitly and quoted, so a folder with spaces cannot make
        // Windows start something else; the argument is the current path unchanged.
        const std::wstring program = svc_.AppPath() + L"\\" + svc_.AppEXEName() + L".exe";
        task = svc_.Shell(program, L"\"" + program + L"\" " + core_.CurrentPath, 1);
    });
    if (task == 0)
        Step([&] {
            svc_.MsgBox(L"Unable to duplicate the current window", platform::kMbExclamation,
                        kTitle + L" Cloning Error");
        });
}

void frmLC::mnuSLIDESHOW_Click() {
    auto& timer = form_->SlideShow();
    if (StepCondition([&] { return timer.Enabled(); }))
        Step([&] { timer.SetEnabled(false); });
    else
        Step([&] { timer.SetEnabled(true); });
    Step([&] { core_.UpdateTitle(); });
    ReadAheadNext();
}

void frmLC::mnuBROWSE_Click() {
    LeaveFullScreen();
    auto& item = form_->menu(MenuId::mnuBROWSE);
    std::optional<std::wstring> caption;
    Step([&] { caption = item.Caption(); });
    if (!caption || *caption == kBrowseOn) {
        Step([&] { item.SetCaption(kBrowseOff); });
        Step([&] { form_->lstFile().SetVisible(true); });
    } else if (*caption == kBrowseOff) {
        Step([&] { item.SetCaption(kBrowseOn); });
        Step([&] { form_->lstFile().SetVisible(false); });
    }
}

}  // namespace lc
