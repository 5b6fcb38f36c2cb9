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

std::vector<std::wstring> PictureEndings() {
    std::vector<std::wstring> endings;
    for (const platform::FileKind& kind : platform::kFileKinds) {
        if (!kind.offered) continue;
        std::wstring_view rest = kind.endings;
        while (!rest.empty()) {
            const std::size_t cut = std::min(rest.find(L';'), rest.size());
            std::wstring ending = L"." + std::wstring(rest.substr(0, cut));
            for (wchar_t& c : ending)
                if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
            if (std::find(endings.begin(), endings.end(), ending) == endings.end()) endings.push_back(ending);
            rest.remove_prefix(std::min(cut + 1, rest.size()));
        }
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

frmLC::frmLC(platform::Services& services)
    : svc_(services),
      form_(services.CreateForm(Design(), *this)),
      core_(*form_, services),
      steps_(services, *form_, core_, *this, kSteppedMorePictures.c_str(),
             [this](const std::wstring& name) { OpenByPath(name); }),
      files_(services, *form_, core_, kSteppedMorePictures.c_str(),
             {.inFolder = [this](const std::wstring& name) { steps_.OpenStepped(name); },
              .again = [this](const std::wstring& path) { OpenAgain(path); }}) {}

platform::FormDesign frmLC::Design() {
    platform::FormDesign d;
    d.clientWidth = 5070;
    d.clientHeight = 4020;
    d.timerEnabled = false;
    d.timerInterval = 2000;
    d.list = {120, 3360, 2175, 225};
    d.listVisible = false;
    d.listPattern = platform::ListPattern();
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
            core_.SetCurrentDir(appPath + L"\\");
            form_->lstFile().SetListIndex(0);
            form_->SlideShow().SetEnabled(true);
            core_.UpdateTitle();
            steps_.ReadAheadNext();
        }

        const std::wstring command = svc_.Command();
        if (!command.empty() && OpenPicture(OpenRoute::CommandLine, [&] { core_.SetCurrentPath(command); }))
            steps_.PrepareReadAhead();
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
    if (OpenPicture(OpenRoute::Drop, [&] { core_.SetCurrentPath(data.File(0)); })) steps_.PrepareReadAhead();
}

void frmLC::lstFile_Click() {
    // The list's entry is a name of the folder already current: no split, no new folder.
    if (!OpenPicture(OpenRoute::List, [&] { core_.SetCurrentName(form_->lstFile().FileName()); })) return;
    // A step reads ahead in its own direction, and the slide show the next of its list.
    if (!steps_.Stepping() && !StepCondition([&] { return form_->SlideShow().Enabled(); })) steps_.PrepareReadAhead();
}

bool frmLC::OpenPicture(OpenRoute route, const std::function<void()>& takePath, const char* where) {
    try {
        takePath();
        core_.LoadCurrentPicture();
        shownRoute_ = route;
        core_.FitInScreen();
        return true;
    } catch (const platform::Cancelled& e) {
        Caught(e, where);  // the user gave it up: nothing to say
        core_.LoadCancelled();
    } catch (const Error& e) {
        Caught(e, where);
        switch (route) {
            case OpenRoute::CommandLine: Step([&] { form_->window().SetTitle(L""); }); break;
            case OpenRoute::Drop:
                svc_.MsgBox(L"Unable to open the file: " + core_.CurrentPath, platform::kMbExclamation,
                            kTitle + L" File Viewing");
                break;
            case OpenRoute::List: break;  // a picture of the folder that cannot be opened is passed over
        }
    }
    return false;
}

// A file of the folder the list does not show is opened by its path, as a dropped one; one that
// cannot be opened is passed over without a word, as the list's are.
void frmLC::OpenByPath(const std::wstring& name) {
    OpenPicture(OpenRoute::List, [&] { core_.SetCurrentPath(core_.CurrentDir + name); });
}

// The file now holds what the view showed: it opens again, upright and unturned, in its place.
void frmLC::OpenAgain(const std::wstring& path) {
    OpenPicture(OpenRoute::Drop, [&] { core_.SetCurrentFile(path); });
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
    steps_.ReadAheadNext();
}

void frmLC::lstFile_FolderRead() {
    steps_.FolderRead();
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
        case KeyCommand::NextPicture: return steps_.StepInFolder(ListStep::Next, times);
        case KeyCommand::PreviousPicture: return steps_.StepInFolder(ListStep::Previous, times);
        case KeyCommand::FirstPicture: return steps_.StepInFolder(ListStep::First, times);
        case KeyCommand::LastPicture: return steps_.StepInFolder(ListStep::Last, times);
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

void frmLC::imgVIEW_PictureFailed() {
    // Only a thumbnail of the file was shown: the view lets it go, and no command acts on the
    // file, as after any open that failed.
    const std::wstring failed = core_.ShownFile.path;
    Step([&] { form_->imgVIEW().SetPicture(nullptr); });
    core_.ForgetShownFile();
    // The open that failed is the thumbnail's: an open that failed silently since left its own
    // path current, and the title and the message must not name that file.
    if (!failed.empty() && failed != core_.CurrentPath) Step([&] { core_.SetCurrentPath(failed); });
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

// A picture chosen in the Open dialog is opened as a dropped file is, its message included. The
// dialog offers every format the program reads; the list keeps its own pattern.
void frmLC::OpenWithDialog() {
    std::wstring path;
    Step([&] { path = svc_.OpenFileDialog(form_->lstFile().Pattern() + kDialogMorePictures, core_.CurrentDir); });
    if (!path.empty()) imgVIEW_OLEDragDrop(platform::DropData({path}));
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
    steps_.ReadAheadNext();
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
