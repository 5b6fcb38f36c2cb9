// The main window: its design, start-up and one handler per control event.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LC_Core.h"
#include "platform/platform.h"
#include "window/FileCommands.h"
#include "window/KeyTable.h"

namespace lc {

// Where stepping through the folder goes from the file list's selected entry.
enum class ListStep { Next, Previous, First, Last };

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
    static constexpr const wchar_t* kDialogMorePictures =
        L";*.PNG;*.WEBP;*.HEIC;*.HEIF;*.AVIF;*.JXL;*.DNG;*.CR2;*.CR3;*.NEF;*.ARW;*.RAF;*.ORF;*.RW2";
    // What the keys and the wheel step through besides the list's pattern: every other kind the
    // program opens.
    static constexpr const wchar_t* kSteppedMorePictures =
        L";*.PNG;*.WEBP;*.HEIC;*.HEIF;*.AVIF;*.JXL;*.TIF;*.TIFF;*.DNG;*.CR2;*.CR3;*.NEF;*.ARW;*.RAF;*.ORF;*.RW2";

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
    void ReadAheadNext();
    // Moves the file list's selection `times` steps; the list route opens the picture.
    void StepInList(ListStep step, int times = 1);
    // The same over every file of the folder the program can open, in the list's order: one the
    // list shows is reached through the list, any other is opened by its path.
    void StepInFolder(ListStep step, int times = 1);
    void OpenStepped(const std::wstring& name);
    // After an open: the folder's names are read beside the window, and then the picture a step
    // forward would show is read ahead (lstFile_FolderRead).
    void PrepareReadAhead();
    // Reads ahead the picture after `name` among `names`, going back or forward.
    void ReadAheadFrom(const std::vector<std::wstring>& names, const std::wstring& name, bool back);
    [[nodiscard]] bool SameName(const std::wstring& a, const std::wstring& b) const;
    // A key or a gesture of the pointer, as the table of keys has it; the wheel's `times` notches
    // step as many pictures.
    void RunKey(int key, int shift, int times = 1);
    void Run(KeyCommand command, int times);
    void ToggleFullScreen();
    // A size command or the file list needs the window itself: full screen ends first.
    void LeaveFullScreen();
    void OpenWithDialog();
    // The file on show opened again after a command changed it on disk, as a drop opens it.
    void OpenAgain(const std::wstring& path);

    platform::Services& svc_;
    std::unique_ptr<platform::Form> form_;
    LC_Core core_;
    FileCommands files_;
    bool inTick_ = false;
    bool stepping_ = false;                          // a step by keys or the wheel is opening its picture
    bool aheadAfterOpen_ = false;                    // an open waits for the folder's names to read ahead
    OpenRoute shownRoute_ = OpenRoute::CommandLine;  // how the picture on show was opened
};

// The entry a step lands on from the selected `index` (-1: none) in a list of `count` entries,
// wrapping at the ends as the slide show does; -1 when the list is empty. With nothing selected
// (no picture open, or one the list does not hold) the next entry is the first.
[[nodiscard]] int SteppedIndex(int index, int count, ListStep step);

// The popup's version item as designed for this build: "Lumicrest v1.03".
[[nodiscard]] std::wstring VersionCaption(int major, int minor);

// Windows hands a path with spaces over in one pair of double quotes; when the whole text is
// exactly one quoted path, that pair is removed. Anything else is returned unchanged.
[[nodiscard]] std::wstring UnquoteCommandLine(const std::wstring& text);

// Every ending of the files the program opens (".jpg", ".heic", ...), in lower case, once each.
[[nodiscard]] std::vector<std::wstring> PictureEndings();

// The bitmap file a picture is saved to for the wallpaper: the folder, the name up to its first
// dot, ".bmp". Fails for a name without a dot.
[[nodiscard]] std::wstring WallpaperBitmapPath(const std::wstring& dir, const std::wstring& name);

}  // namespace lc
