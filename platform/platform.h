// The services Lumicrest takes from the desktop: its window and controls, pictures, files, text,
// processes, the screen and the wallpaper. core/ and window/ see the desktop only through this
// header, so they build and are tested natively against a test double as well as over Win32.
//
// Lengths are twips (1/1440 inch). Every operation may fail; a failure is a platform::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace lc::platform {

// The one failure type of the program. Handlers catch it in the style their behaviour needs.
// Its message is UTF-8; Text() gives it as the wide text the program shows.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
    [[nodiscard]] std::wstring Text() const { return WidenUtf8(what()); }
};

// A load given up because its picture was no longer wanted: the user cancelled it (Esc, closing
// the window) or asked for another picture meanwhile. The routes that open pictures end silently.
class Cancelled : public Error {
public:
    Cancelled() : Error("the decode was cancelled") {}
};

// Leaves a line in the program's trace (for a debug viewer, never shown to the user): a failure
// that a handler caught, with where it was caught. Each platform defines it; it never fails.
void TraceCaught(const char* where, const Error& failure) noexcept;

// A 16-bit boolean as the program stores it: true is all bits set, false is 0.
using Flag = std::int16_t;
inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

// Message box flags and results the program uses.
inline constexpr int kMbExclamation = 48;       // exclamation icon, OK
inline constexpr int kMbInformation = 64;       // information icon, OK
inline constexpr int kMbQuestionOkCancel = 33;  // question icon, OK and Cancel
inline constexpr int kMbQuestionYesNo = 292;    // question icon, Yes and No, No the default
inline constexpr int kMbOk = 1;
inline constexpr int kMbCancel = 2;
inline constexpr int kMbYes = 6;
inline constexpr int kMbNo = 7;

inline constexpr int kClipboardBitmap = 2;

// Keys the window answers, as virtual-key codes, and the shift state that comes with them.
inline constexpr int kKeyBack = 0x08, kKeyEscape = 0x1B, kKeySpace = 0x20, kKeyPageUp = 0x21, kKeyPageDown = 0x22,
                     kKeyEnd = 0x23, kKeyHome = 0x24, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
                     kKeyDelete = 0x2E, kKeyF2 = 0x71, kKeyC = 'C', kKeyO = 'O', kKeyS = 'S';
// The view's keys: zoom (the main keyboard's + and - and the keypad's, Ctrl+0, Ctrl+1, with the
// keypad's digits too), turn, full screen and the keys' box.
inline constexpr int kKeyReturn = 0x0D, kKeyPlus = 0xBB, kKeyMinus = 0xBD, kKeyAdd = 0x6B, kKeySubtract = 0x6D,
                     kKey0 = '0', kKey1 = '1', kKeyPad0 = 0x60, kKeyPad1 = 0x61, kKeyR = 'R', kKeyL = 'L',
                     kKeyF1 = 0x70, kKeyF10 = 0x79, kKeyF11 = 0x7A;
// Sorting files into folders: move, copy, take back, show in Explorer.
inline constexpr int kKeyF7 = 0x76, kKeyF8 = 0x77, kKeyZ = 'Z', kKeyE = 'E';
inline constexpr int kShiftKey = 1, kCtrlKey = 2, kAltKey = 4;
// How a key's modifiers may be given besides exactly: with or without Shift, or whatever is held.
inline constexpr int kOrShift = 8, kAnyModifiers = 16;

// A key and the modifiers it is pressed with: exactly those (kShiftKey | kCtrlKey | kAltKey), those
// with or without Shift (| kOrShift), or any (kAnyModifiers).
struct KeyChord {
    int key = 0;
    int shift = 0;

    [[nodiscard]] constexpr bool Matches(int pressedKey, int pressedShift) const {
        if (pressedKey != key) return false;
        if (shift & kAnyModifiers) return true;
        const int exact = shift & ~kOrShift;
        return pressedShift == exact || ((shift & kOrShift) && pressedShift == (exact | kShiftKey));
    }
    // Whether it can be pressed without Ctrl or Alt, when the key also types a character.
    [[nodiscard]] constexpr bool Types() const { return (shift & kAnyModifiers) || !(shift & (kCtrlKey | kAltKey)); }
};

// The file a picture was opened from, as it was then: its absolute path, what makes it that file
// and no other (the volume and the file's index on it), its size and its last write. The user's
// commands on a file act on this, never on a path typed or dropped since.
struct FileIdentity {
    std::wstring path;
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    [[nodiscard]] bool Empty() const { return path.empty(); }
    bool operator==(const FileIdentity&) const = default;
};

// How a file goes to another folder: moved out of its own, or copied, the file staying.
enum class Transfer { Move, Copy };

// A decoded picture. Opaque to the program; the services know what it holds. Its size is the
// picture's natural size, whatever pixels the services keep for it.
class Picture {
public:
    virtual ~Picture() = default;
    [[nodiscard]] virtual int PixelWidth() const = 0;
    [[nodiscard]] virtual int PixelHeight() const = 0;
    // Whether it was loaded from the file that `path` names.
    [[nodiscard]] virtual bool CameFrom(const std::wstring& path) const = 0;
    // The file it was decoded from, as the decoder found it open: the file the user's commands act
    // on while it is on show, whatever its name leads to since. Empty for a picture from no file.
    [[nodiscard]] virtual FileIdentity File() const = 0;
};
using PicturePtr = std::shared_ptr<const Picture>;

// What a drop hands over: the dropped file paths in order. Asking for a file that is not there
// (dropped text holds none) fails.
class DropData {
public:
    DropData() = default;
    explicit DropData(std::vector<std::wstring> files) : files_(std::move(files)) {}
    [[nodiscard]] const std::wstring& File(std::size_t index) const {
        if (index >= files_.size()) throw Error("the dropped data holds no file at that position");
        return files_[index];
    }
    [[nodiscard]] std::size_t FileCount() const { return files_.size(); }

private:
    std::vector<std::wstring> files_;
};

// What a lossless turn of a JPEG file would do: whether the file is a JPEG at all, and how many
// pixels each edge of the picture as the user sees it turned would lose, because the picture is
// not made of whole blocks.
struct TurnPlan {
    bool jpeg = false;
    int cutLeft = 0, cutTop = 0, cutRight = 0, cutBottom = 0;
    [[nodiscard]] bool Cuts() const { return cutLeft > 0 || cutTop > 0 || cutRight > 0 || cutBottom > 0; }
};

// ---- Controls -------------------------------------------------------------------------------

class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual float Left() const = 0;
    [[nodiscard]] virtual float Top() const = 0;
    [[nodiscard]] virtual float Width() const = 0;  // outer size
    [[nodiscard]] virtual float Height() const = 0;
    // Moving or sizing raises the resize notification before it returns. Negative sizes fail.
    virtual void Move(float left, float top, float width, float height) = 0;
    [[nodiscard]] virtual WindowState State() const = 0;
    [[nodiscard]] virtual std::wstring Title() const = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
    // Shows the popup menu at the mouse; its items raise their click handlers.
    virtual void PopupMenu() = 0;
    // The same, at the middle of the window (the keyboard's way to the popup).
    virtual void PopupMenuAtCentre() = 0;
    // Asks the window to close, as the user's close button does; it closes once the handler that
    // asked has returned.
    virtual void Close() = 0;
    // Full screen: the window covers the whole monitor that holds most of it, with no caption,
    // border or file list, the picture fitted into it on black. While it is on, the place, size and
    // state the program reads and sets are the window's as it will be when full screen ends: a
    // move is kept for then, and the state reads normal. Leaving restores the window as it was
    // (place, size, maximized or not, file list shown or not), or where the program moved it
    // meanwhile.
    [[nodiscard]] virtual bool FullScreen() const = 0;
    virtual void SetFullScreen(bool on) = 0;
};

// Where a pan of a picture larger than its view goes: a tenth of the part seen, or a corner.
enum class PanMove { Left, Right, Up, Down, TopLeft, BottomRight };

// How a zoom goes: a step in or out about the middle of the view, 1:1 pixels about the middle, or
// back to what the sizing rules give.
enum class ZoomMove { In, Out, Actual, End };

class PictureView {
public:
    virtual ~PictureView() = default;
    // With stretch off, setting a picture gives the view the picture's natural size plus its
    // border; with stretch on the view keeps its size and the picture is scaled to it.
    virtual void SetPicture(PicturePtr picture) = 0;
    [[nodiscard]] virtual PicturePtr GetPicture() const = 0;
    [[nodiscard]] virtual bool Stretch() const = 0;
    virtual void SetStretch(bool on) = 0;
    [[nodiscard]] virtual bool Visible() const = 0;
    virtual void SetVisible(bool on) = 0;
    [[nodiscard]] virtual float Left() const = 0;
    [[nodiscard]] virtual float Top() const = 0;
    [[nodiscard]] virtual float Width() const = 0;  // outer size, border included
    [[nodiscard]] virtual float Height() const = 0;
    // Negative sizes fail.
    virtual void SetWidth(float width) = 0;
    virtual void SetHeight(float height) = 0;
    virtual void Move(float left, float top, float width, float height) = 0;
    // Moves a picture that is larger than the part of the view that can be seen, never beyond its
    // edges; the view keeps its size and place. Nothing happens when the whole picture is seen.
    virtual void Pan(PanMove move) = 0;
    // Zooms the picture; the view keeps its size and place. A size given to the view, or another
    // picture, ends the zoom. Nothing happens without a picture.
    virtual void Zoom(ZoomMove move) = 0;
    // Shows a short note (what a command did) in the view's corner for a moment, as a zoom shows
    // its percentage.
    virtual void ShowNote(const std::wstring& text) = 0;
    // Turns the picture on show by quarters clockwise (negative: anticlockwise) on top of its own
    // orientation, ending zoom and pan; its natural size is then the turned one, and with stretch
    // off the view takes it plus its border, as when a picture is set. Another picture starts
    // unturned.
    virtual void Turn(int quarters) = 0;
    // How many quarters clockwise (0 to 3) the picture on show is turned by the user.
    [[nodiscard]] virtual int Quarters() const = 0;
};

class FileList {
public:
    virtual ~FileList() = default;
    // Setting the folder re-reads it with the pattern; a folder that cannot be read fails.
    virtual void SetFolder(const std::wstring& folder) = 0;
    [[nodiscard]] virtual std::wstring Folder() const = 0;
    [[nodiscard]] virtual std::wstring Pattern() const = 0;
    [[nodiscard]] virtual int ListCount() const = 0;
    [[nodiscard]] virtual std::wstring List(int index) const = 0;
    [[nodiscard]] virtual int ListIndex() const = 0;  // -1 = none
    // Raises the selection notification before it returns when the index changes, and not when
    // the same index is set again. An index that does not exist fails.
    virtual void SetListIndex(int index) = 0;
    [[nodiscard]] virtual std::wstring FileName() const = 0;  // the selected entry
    // The entry equal to `name` regardless of case leaves the list at once (its file was deleted),
    // and with it the selection when it was selected. No notification is raised.
    virtual void RemoveName(const std::wstring& name) = 0;
    // The entry equal to `from` regardless of case becomes `to`, in its place in the list's order,
    // and is selected, without the notification: the picture it names is on show already. A name
    // the pattern does not match leaves the list.
    virtual void RenameEntry(const std::wstring& from, const std::wstring& to) = 0;
    // The names of the list's folder's files that match `wildcards` ("*.JPG;*.PNG"), whether the
    // list shows them or not, sorted as the list sorts its entries. Fails when the folder cannot
    // be read.
    [[nodiscard]] virtual std::vector<std::wstring> FolderNames(const std::wstring& wildcards) const = 0;
    // Reads the same names beside the window, without waiting: lstFile_FolderRead follows once
    // FolderNames(wildcards) has them at hand, after what the window has to paint.
    virtual void PrepareFolderNames(const std::wstring& wildcards) = 0;
    // Selects the first entry equal to `name` regardless of case (their lower-case forms are the
    // same), raising the notification as SetListIndex does; with no such entry the selection stays.
    // A list still reading its folder may find the entry without waiting for the rest of it.
    virtual void SelectName(const std::wstring& name) = 0;
    [[nodiscard]] virtual bool Visible() const = 0;
    virtual void SetVisible(bool on) = 0;
    [[nodiscard]] virtual float Top() const = 0;
    virtual void SetTop(float top) = 0;
};

class Timer {
public:
    virtual ~Timer() = default;
    [[nodiscard]] virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool on) = 0;
    [[nodiscard]] virtual int Interval() const = 0;
};

class MenuItem {
public:
    virtual ~MenuItem() = default;
    [[nodiscard]] virtual std::wstring Caption() const = 0;
    virtual void SetCaption(const std::wstring& caption) = 0;
};

// ---- The window's design, handed to the toolkit that builds it ------------------------------

enum class MenuId {
    mnuVER,
    mnuINFO,
    mnuCLIPCOPY,
    mnuSETWALL,
    Z_sep4,
    mnuHALF,
    mnuDOUBLE,
    Z_sep2,
    mnuINSCREEN,
    mnuFULL,
    Z_sep0,
    mnuCLONE,
    Z_sep1,
    mnuSLIDESHOW,
    mnuBROWSE,
};

struct MenuItemDesign {
    MenuId id;
    std::wstring caption;  // "-" is a separator
    bool enabled = true;
};

struct Rect {
    float left, top, width, height;  // twips
};

struct FormDesign {
    float clientWidth;  // twips
    float clientHeight;
    bool timerEnabled;
    int timerInterval;  // milliseconds
    Rect list;
    bool listVisible;
    std::wstring listPattern;  // "*.JPG;*.BMP;..."
    Rect view;
    bool viewStretch;
    std::vector<MenuItemDesign> popup;
    // How much less than the screen a picture fitted into it takes (twips): the most of a picture
    // a window shows right after it opens, so the most pixels worth decoding at first.
    float fitMargin = 0;
    // The keys the file list hands to the window while it has the focus, rather than take them
    // itself (to jump to an entry, or not at all); nor does it take the characters they type.
    std::vector<KeyChord> listKeys;
};

// The window's events, raised by the toolkit on the user-interface thread.
class FormEvents {
public:
    virtual ~FormEvents() = default;
    virtual void Form_Resize() = 0;
    virtual void imgVIEW_MouseDown(int button, int shift, float x, float y) = 0;
    virtual void imgVIEW_OLEDragDrop(const DropData& data) = 0;
    virtual void lstFile_Click() = 0;
    virtual void SlideShow_Timer() = 0;
    virtual void Menu_Click(MenuId item) = 0;
    // A key pressed while the window itself has the focus (the file list answers its own keys):
    // its virtual-key code and the shift state (kShiftKey, kCtrlKey, kAltKey).
    virtual void Form_KeyDown(int keyCode, int shift) = 0;
    // The mouse wheel turned by whole notches: positive away from the user (up), negative towards.
    virtual void Form_MouseWheel(int notches) = 0;
    // The context-menu key, or Shift+F10.
    virtual void Form_ContextMenu() = 0;
    // A double-click of the left button on the picture.
    virtual void imgVIEW_DblClick() {}
    // The names asked for by FileList::PrepareFolderNames are at hand.
    virtual void lstFile_FolderRead() {}
    // The picture on show was a first look (a thumbnail the file keeps) and the picture itself
    // would not decode: the open that showed it has failed after all.
    virtual void imgVIEW_PictureFailed() {}
};

inline constexpr int kRightButton = 2;

// The built window with its controls.
class Form {
public:
    virtual ~Form() = default;
    [[nodiscard]] virtual Window& window() = 0;
    [[nodiscard]] virtual PictureView& imgVIEW() = 0;
    [[nodiscard]] virtual FileList& lstFile() = 0;
    [[nodiscard]] virtual Timer& SlideShow() = 0;
    [[nodiscard]] virtual MenuItem& menu(MenuId id) = 0;
    // Shows the window once start-up is done.
    virtual void Show() = 0;
};

// ---- General services -----------------------------------------------------------------------

class Services {
public:
    virtual ~Services() = default;

    // Builds the window from its design; events go to `events`, which must outlive the form.
    virtual std::unique_ptr<Form> CreateForm(const FormDesign& design, FormEvents& events) = 0;

    // Message box: returns the button chosen (kMbOk, kMbCancel).
    virtual int MsgBox(const std::wstring& text, int flags, const std::wstring& title) = 0;

    virtual void ClipboardClear() = 0;
    // The picture as the view shows it: turned by `quarters` clockwise.
    virtual void ClipboardSetPicture(const Picture& picture, int format, int quarters) = 0;

    virtual PicturePtr LoadPicture(const std::wstring& path) = 0;
    // A hint that the picture at `path` is likely to be loaded next: it may be read now, in the
    // background, so that the load finds it ready. Has no visible effect.
    virtual void ReadAhead(const std::wstring& path) = 0;
    virtual void SavePicture(const Picture& picture, const std::wstring& path) = 0;

    // The file's name as stored on disk, or empty text when there is none.
    [[nodiscard]] virtual std::wstring Dir(const std::wstring& path) = 0;
    [[nodiscard]] virtual std::int64_t FileLen(const std::wstring& path) = 0;

    // Patterns "00" and "0,000" (the user's thousands separator).
    [[nodiscard]] virtual std::wstring Format(double value, const std::wstring& pattern) = 0;
    [[nodiscard]] virtual std::wstring LCase(const std::wstring& text) = 0;

    // Starts a process; returns its nonzero task identifier. `program` is the file to run,
    // `commandLine` the full command line it receives.
    virtual std::uint32_t Shell(const std::wstring& program, const std::wstring& commandLine, int windowStyle) = 0;

    // The picture named on the command line: the text after the program, one quoted path
    // unquoted (UnquoteCommandLine).
    [[nodiscard]] virtual std::wstring Command() = 0;
    [[nodiscard]] virtual std::wstring AppPath() = 0;     // no trailing backslash
    [[nodiscard]] virtual std::wstring AppEXEName() = 0;  // without extension
    [[nodiscard]] virtual int AppMajor() = 0;
    [[nodiscard]] virtual int AppMinor() = 0;

    [[nodiscard]] virtual float ScreenWidth() = 0;  // twips
    [[nodiscard]] virtual float ScreenHeight() = 0;
    [[nodiscard]] virtual float TwipsPerPixelX() = 0;
    [[nodiscard]] virtual float TwipsPerPixelY() = 0;

    // Runs the pending user-interface events, then returns.
    virtual void DoEvents() = 0;

    // Sets the desktop wallpaper to a bitmap file and writes the setting to the user profile.
    virtual void SetDesktopWallpaper(const std::wstring& path) = 0;

    // ---- The user's commands on the file of the picture on show ----
    // Each one acts only while `file.path` still leads to that same, unchanged file, and fails
    // saying why (in a sentence the program shows) when it does not, or when the system refuses.

    // Asks the user, checks the file again, then sends it to the Recycle Bin through the shell
    // (which warns when the file cannot go to a bin). False when the user said no and nothing
    // changed.
    virtual bool RecycleFile(const FileIdentity& file) = 0;
    // The rename dialog over the window, holding `name`: the name the user gave, or empty text
    // when they cancelled.
    [[nodiscard]] virtual std::wstring AskFileName(const std::wstring& name) = 0;
    // Renames the file within its folder to `newName`, never replacing another file.
    virtual void RenameFile(const FileIdentity& file, const std::wstring& newName) = 0;
    // What turning the picture of a JPEG file by `quarters` quarter-turns clockwise, on top of its
    // own orientation, would lose; not a JPEG when it is none.
    [[nodiscard]] virtual TurnPlan PlanTurn(const FileIdentity& file, int quarters) = 0;
    // Writes the turn into the JPEG file without decoding its pixels again; with `cutEdges` the
    // partial blocks at the edges are dropped, otherwise a file that has any is refused. Every
    // failure leaves the file as it was.
    virtual void SaveTurn(const FileIdentity& file, int quarters, bool cutEdges) = 0;
    // Drops every copy of the file that the services hold (a read-ahead, the picture just left):
    // it was deleted, renamed or rewritten.
    virtual void ForgetFile(const std::wstring& path) = 0;
    // Puts the text on the clipboard as Unicode text.
    virtual void ClipboardSetText(const std::wstring& text) = 0;
    // The system's folder dialog, titled `title`, starting in `folder`: the folder chosen, ending
    // in a backslash, or empty text when the user cancelled.
    [[nodiscard]] virtual std::wstring PickFolder(const std::wstring& title, const std::wstring& folder) = 0;
    // Moves or copies the file into `folder`. A file of its name there is never replaced without
    // the program's own question: Replace sends that file to the Recycle Bin first, Keep both gives
    // this one a free name ("name (2).jpg"). The window goes on painting meanwhile, and no other
    // command starts. The file where it now is; empty when the user cancelled and nothing changed.
    // A move into the file's own folder, a folder that is gone or cannot be written to and a file
    // in use are refused, each saying why, the file left where it was.
    virtual FileIdentity TransferFile(const FileIdentity& file, const std::wstring& folder, Transfer how) = 0;
    // Moves the file back to `path`, where it was moved from: only while it is unchanged where it
    // went and no file has taken `path` since. Fails saying why, nothing moved.
    virtual void MoveBack(const FileIdentity& file, const std::wstring& path) = 0;
    // Opens the file's folder in Explorer, the file selected.
    virtual void ShowInExplorer(const std::wstring& path) = 0;

    // The system's Open dialog, starting in `folder`, offering the files of `pattern`
    // ("*.JPG;*.BMP;...") and all files. The path chosen, or empty text when the user cancelled.
    [[nodiscard]] virtual std::wstring OpenFileDialog(const std::wstring& pattern, const std::wstring& folder) = 0;
};

}  // namespace lc::platform
