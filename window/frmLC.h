// The main window: its design, start-up and one handler per control event.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LC_Core.h"
#include "platform/FileKinds.h"
#include "platform/platform.h"
#include "window/FileCommands.h"
#include "window/FolderSteps.h"
#include "window/KeyTable.h"

namespace lc {

// The way the picture on show was opened, which says how its failure ends: the command line with
// an empty title, a drop (or the Open dialog) with a message, the list (or a step) silently.
enum class OpenRoute { CommandLine, Drop, List };

// Where the program can be re-entered: every handler runs on the one user-interface thread, but
// the message loop also runs inside a handler (the slide show's yields, message boxes, the popup
// menu), and the list's selection and the window's resize notifications run inside the calls that
// cause them. So a handler may start while another is in the middle of its steps.
class frmLC final : public platform::FormEvents {
public:
    explicit frmLC(platform::Services& services);

    // The window as designed: controls, layout and the popup tree.
    [[nodiscard]] static platform::FormDesign Design();
    // What the Open dialog offers besides the list's pattern: the formats the program reads that
    // the list does not show.
    static inline const std::wstring kDialogMorePictures = platform::MorePattern(&platform::FileKind::offered);
    // What the keys and the wheel step through besides the list's pattern: every other kind the
    // program opens.
    static inline const std::wstring kSteppedMorePictures = platform::MorePattern(&platform::FileKind::stepped);

    // Start-up: Form_Load, then the window is shown.
    void Start();

    void Form_Load();
    void Form_Resize() override;
    void imgVIEW_MouseDown(int button, int shift, float x, float y) override;
    void imgVIEW_OLEDragDrop(const platform::DropData& data) override;
    void lstFile_Click() override;
    void lstFile_FolderRead() override;
    void SlideShow_Timer() override;
    void Menu_Click(platform::MenuId item) override;
    void Form_KeyDown(int keyCode, int shift) override;
    void Form_MouseWheel(int notches) override;
    void Form_ContextMenu() override;
    void imgVIEW_DblClick() override;
    void imgVIEW_PictureFailed() override;

    void mnuINFO_Click();
    void mnuCLIPCOPY_Click();
    void mnuSETWALL_Click();
    void mnuHALF_Click();
    void mnuDOUBLE_Click();
    void mnuINSCREEN_Click();
    void mnuFULL_Click();
    void mnuCLONE_Click();
    void mnuSLIDESHOW_Click();
    void mnuBROWSE_Click();

    [[nodiscard]] LC_Core& core() { return core_; }
    [[nodiscard]] platform::Form& form() { return *form_; }

private:
    // Opens the picture whose path `takePath` sets, the route's way: true when it is on show.
    // Every route fails its own way (OpenRoute); `where` names the handler in the trace.
    bool OpenPicture(OpenRoute route, const std::function<void()>& takePath, const char* where = __builtin_FUNCTION());
    // A picture of the current folder that the list does not show, opened as a step opens it.
    void OpenByPath(const std::wstring& name);
    // The file on show opened again after a command changed it on disk.
    void OpenAgain(const std::wstring& path);
    // A key or a gesture of the pointer, as the table of keys has it; the wheel's `times` notches
    // step as many pictures.
    void RunKey(int key, int shift, int times = 1);
    void Run(KeyCommand command, int times);
    void ToggleFullScreen();
    // A size command or the file list needs the window itself: full screen ends first.
    void LeaveFullScreen();
    void OpenWithDialog();

    platform::Services& svc_;
    std::unique_ptr<platform::Form> form_;
    LC_Core core_;
    FolderSteps steps_;
    FileCommands files_;
    bool inTick_ = false;
    OpenRoute shownRoute_ = OpenRoute::CommandLine;  // how the picture on show was opened
};

// The popup's version item as designed for this build: "Lumicrest v1.03".
[[nodiscard]] std::wstring VersionCaption(int major, int minor);

// Every ending of the files the program opens (".jpg", ".heic", ...), in lower case, once each:
// what "Open with" is told the program takes.
[[nodiscard]] std::vector<std::wstring> PictureEndings();

// The bitmap file a picture is saved to for the wallpaper: the folder, the name up to its first
// dot, ".bmp". Fails for a name without a dot.
[[nodiscard]] std::wstring WallpaperBitmapPath(const std::wstring& dir, const std::wstring& name);

}  // namespace lc
