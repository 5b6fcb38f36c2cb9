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
    : svc_(services),
      form_(services.CreateForm(Design(), *this)),
      core_(*form_, services),
      files_(services, *form_, core_, kSteppedMorePictures,
             {.inFolder = [this](const std::wstring& name) { OpenStepped(name); },
              .again = [this](const std::wstring& path) { OpenAgain(path); }}) {}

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
    d.listKeys = ListKeys();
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
    if (button == platform::kRightButton) RunKey(kRightClick, 0);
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

void frmLC::Form_KeyDown(int keyCode, int shift) {
    RunKey(keyCode, shift);
}

void frmLC::Form_MouseWheel(int notches) {
    if (notches > 0) RunKey(kWheelUp, 0, notches);
    if (notches < 0) RunKey(kWheelDown, 0, -notches);
}

void frmLC::Form_ContextMenu() {
    RunKey(kContextMenuKey, 0);
}

void frmLC::imgVIEW_DblClick() {
    RunKey(kDoubleClick, 0);
}

void frmLC::RunKey(int key, int shift, int times) {
    auto command = FindKeyCommand(key, shift, kInView);
    const auto inFullScreen = FindKeyCommand(key, shift, kInFullScreen);
    if (inFullScreen != command) {
        // Only a key that does something else in full screen (Esc) asks which it is; when that
        // cannot be told, the key does what it does in the window (Esc closes it).
        bool full = false;
        Step([&] { full = form_->window().FullScreen(); });
        if (full) command = inFullScreen;
    }
    if (command) Run(*command, times);
}

// Keys and the wheel step through the folder as clicks in the file list do: the list's selection
// moves, and its notification opens the picture (and passes over one that cannot be opened).
void frmLC::Run(KeyCommand command, int times) {
    using platform::PanMove;
    using platform::ZoomMove;
    const auto zoom = [&](ZoomMove move) { Step([&] { form_->imgVIEW().Zoom(move); }); };
    const auto pan = [&](PanMove move) { Step([&] { form_->imgVIEW().Pan(move); }); };
    switch (command) {
        case KeyCommand::NextPicture: return StepInFolder(ListStep::Next, times);
        case KeyCommand::PreviousPicture: return StepInFolder(ListStep::Previous, times);
        case KeyCommand::FirstPicture: return StepInFolder(ListStep::First, times);
        case KeyCommand::LastPicture: return StepInFolder(ListStep::Last, times);
        case KeyCommand::ZoomIn: return zoom(ZoomMove::In);
        case KeyCommand::ZoomOut: return zoom(ZoomMove::Out);
        case KeyCommand::ZoomBack: return zoom(ZoomMove::End);
        case KeyCommand::ZoomActual: return zoom(ZoomMove::Actual);
        case KeyCommand::PanLeft: return pan(PanMove::Left);
        case KeyCommand::PanRight: return pan(PanMove::Right);
        case KeyCommand::PanUp: return pan(PanMove::Up);
        case KeyCommand::PanDown: return pan(PanMove::Down);
        case KeyCommand::PanTopLeft: return pan(PanMove::TopLeft);
        case KeyCommand::PanBottomRight: return pan(PanMove::BottomRight);
        case KeyCommand::TurnClockwise: return Step([&] { core_.TurnPicture(1); });
        case KeyCommand::TurnAnticlockwise: return Step([&] { core_.TurnPicture(-1); });
        case KeyCommand::ToggleFullScreen: return ToggleFullScreen();
        case KeyCommand::LeaveFullScreen: return LeaveFullScreen();
        case KeyCommand::Close: return Step([&] { form_->window().Close(); });
        case KeyCommand::CopyPicture: return mnuCLIPCOPY_Click();
        case KeyCommand::OpenDialog: return OpenWithDialog();
        case KeyCommand::DeleteFile: return files_.Delete();
        case KeyCommand::RenameFile: return files_.Rename();
        case KeyCommand::SaveTurn: return files_.SaveTurn();
        case KeyCommand::CopyPath: return files_.CopyPath();
        case KeyCommand::MoveFile: return files_.Transfer(platform::Transfer::Move, false);
        case KeyCommand::MoveFileAsking: return files_.Transfer(platform::Transfer::Move, true);
        case KeyCommand::CopyFile: return files_.Transfer(platform::Transfer::Copy, false);
        case KeyCommand::CopyFileAsking: return files_.Transfer(platform::Transfer::Copy, true);
        case KeyCommand::Undo: return files_.Undo();
        case KeyCommand::ShowInExplorer: return files_.ShowInExplorer();
        case KeyCommand::Popup: return form_->window().PopupMenu();
        case KeyCommand::PopupAtCentre: return Step([&] { form_->window().PopupMenuAtCentre(); });
        case KeyCommand::ShowKeys:
            return Step([&] { svc_.MsgBox(KeysHelpText(), platform::kMbInformation, kTitle + L" Keys"); });
    }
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

void frmLC::OpenAgain(const std::wstring& path) {
    try {
        core_.CurrentPath = path;
        core_.CurrentName = platform::NameOfPath(path);
        core_.CurrentDir = platform::FolderOfPath(path);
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
