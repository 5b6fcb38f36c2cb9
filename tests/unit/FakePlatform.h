// A scriptable test double of the platform services. It keeps the semantics the real services
// keep: twips, synchronous resize and selection notifications, a view that takes the picture's
// natural size plus its border while stretching is off, failures as platform::Error. Any
// operation can be made to fail by name ("Window.Move", "Services.LoadPicture", ...), and every
// operation is logged in order.
#pragma once

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lc::test {

using namespace lc::platform;

class FakePlatform;

struct FakePicture final : Picture {
    FakePicture(std::wstring p, int w, int h, FileIdentity f = {})
        : path(std::move(p)), w(w), h(h), file(std::move(f)) {}
    int PixelWidth() const override { return w; }
    int PixelHeight() const override { return h; }
    // The same file whatever the letters' case, as on Windows.
    bool CameFrom(const std::wstring& other) const override {
        return std::equal(path.begin(), path.end(), other.begin(), other.end(),
                          [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
    }
    FileIdentity File() const override { return file; }
    std::wstring path;
    int w, h;
    FileIdentity file;  // the file as it was when the picture was decoded
};

struct Box {
    std::wstring text;
    int flags;
    std::wstring title;
};

class FakePlatform final : public Services {
public:
    FakePlatform();
    ~FakePlatform() override;

    // ---- scripting ----
    std::set<std::string> failing;      // operation names that fail
    std::set<std::wstring> cancelled;   // pictures whose load the user gives up (Esc) before it ends
    std::vector<std::string> log;       // operations in the order they ran
    void Check(const std::string& op);  // logs and fails when asked to

    float tpp = 15;  // twips per pixel
    int screenPxW = 1280, screenPxH = 1024;
    std::map<std::wstring, std::pair<int, int>> pictures;       // path -> pixel size
    std::map<std::wstring, std::vector<std::wstring>> folders;  // folder -> entries in list order
    // folder -> every file the program can open, in list order (the list's entries when none)
    std::map<std::wstring, std::vector<std::wstring>> openable;
    std::map<std::wstring, std::wstring> dirNames;  // path -> name as stored on disk
    std::map<std::wstring, std::int64_t> fileLengths;
    std::wstring thousands = L",";
    std::wstring command, appPath = L"C:\\Apps", exeName = L"Lumicrest";
    int major = 1, minor = 0;
    std::uint32_t nextTask = 4242;
    std::vector<int> msgBoxAnswers;  // answers handed out in turn; OK when none is left
    std::function<void()> onDoEvents;
    std::function<void()> duringMsgBox;  // runs inside a message box, as its message loop would run handlers
    std::wstring openDialogAnswer;       // the path the Open dialog gives; empty: the user cancels
    // Files on disk are the pictures' paths: a picture's file has an identity while it is in
    // `pictures`. `changed` files are there but differ from what was recorded at their load.
    std::set<std::wstring> changed;
    // path -> the index of the file the name leads to now, when a test moves files about; others
    // have an index of their own, made from their path.
    std::map<std::wstring, std::uint64_t> fileIndex;
    // path -> the index of the file a picture held from an earlier load was decoded from: handed
    // out again for the name without a decode, as a loader that keeps pictures does.
    std::map<std::wstring, std::uint64_t> held;
    [[nodiscard]] FileIdentity IdentityOf(const std::wstring& path) const;
    std::function<void()> duringFileCommand;     // runs inside the shell's question and the rename dialog
    bool recycleAnswer = true;                   // the user's answer to the shell's question
    std::wstring renameAnswer;                   // the name typed in the rename dialog; empty: cancelled
    std::map<std::wstring, TurnPlan> turnPlans;  // path -> what a turn would cut; others are no JPEG
    std::wstring folderAnswer;                   // the folder dialog's choice; empty: cancelled
    bool clashCancelled = false;                 // the user cancels the question about a name taken

    // ---- what happened ----
    std::vector<Box> boxes;
    int decodes = 0;
    bool clipboardCleared = false;
    const Picture* clipboardPicture = nullptr;
    int clipboardFormat = 0;
    int clipboardQuarters = 0;
    std::vector<std::pair<std::wstring, std::wstring>> started;  // program, command line
    std::vector<std::wstring> saved;                             // paths of saved bitmaps
    std::vector<std::wstring> savedFrom;                         // the file each saved picture came from
    std::vector<std::wstring> wallpapers;
    std::vector<std::wstring> readAhead;
    std::vector<std::wstring> titles;  // every title set, in order
    std::vector<std::string> traces;   // "<where>: <what>" of every failure a handler caught
    std::vector<std::pair<std::wstring, std::wstring>> openDialogs;  // pattern and folder of each
    std::vector<std::wstring> recycled, forgotten, renameAsked;
    std::vector<std::pair<std::wstring, std::wstring>> renamed;  // old path, new name
    std::vector<std::pair<std::wstring, int>> turnsSaved;        // path, quarter-turns
    std::vector<bool> turnsCut;
    std::wstring clipboardText;
    std::vector<std::pair<std::wstring, std::wstring>> folderDialogs;  // title and starting folder of each
    struct Transferred {
        std::wstring path, folder;
        Transfer how;
    };
    std::vector<Transferred> transfers;
    std::vector<std::pair<std::wstring, std::wstring>> movedBack;  // from, to
    std::vector<std::wstring> explored;                            // paths shown in Explorer

    // ---- the built form ----
    class FakeForm& form();
    FormEvents* events = nullptr;

    // Services
    std::unique_ptr<Form> CreateForm(const FormDesign& design, FormEvents& events) override;
    int MsgBox(const std::wstring& text, int flags, const std::wstring& title) override;
    void ClipboardClear() override;
    void ClipboardSetPicture(const Picture& picture, int format, int quarters) override;
    PicturePtr LoadPicture(const std::wstring& path) override;
    void ReadAhead(const std::wstring& path) override;
    void SavePicture(const Picture& picture, const std::wstring& path) override;
    std::wstring Dir(const std::wstring& path) override;
    std::int64_t FileLen(const std::wstring& path) override;
    std::wstring Format(double value, const std::wstring& pattern) override;
    std::wstring LCase(const std::wstring& text) override;
    std::uint32_t Shell(const std::wstring& program, const std::wstring& commandLine, int style) override;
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
    bool RecycleFile(const FileIdentity& file) override;
    std::wstring AskFileName(const std::wstring& name) override;
    void RenameFile(const FileIdentity& file, const std::wstring& newName) override;
    TurnPlan PlanTurn(const FileIdentity& file, int quarters) override;
    void SaveTurn(const FileIdentity& file, int quarters, bool cutEdges) override;
    void ForgetFile(const std::wstring& path) override;
    void ClipboardSetText(const std::wstring& text) override;
    std::wstring PickFolder(const std::wstring& title, const std::wstring& folder) override;
    FileIdentity TransferFile(const FileIdentity& file, const std::wstring& folder, Transfer how) override;
    void MoveBack(const FileIdentity& file, const std::wstring& path) override;
    void ShowInExplorer(const std::wstring& path) override;

    // A file's name goes from one place on disk to another, its folder's entries with it.
    void Relocate(const std::wstring& from, const std::wstring& to, bool keep);

    // Fails as the services do when the path no longer leads to the file as recorded.
    void CheckSame(const FileIdentity& file);

private:
    class FakeForm* form_ = nullptr;
};

class FakeWindow final : public Window {
public:
    explicit FakeWindow(FakePlatform& p) : p_(p) {}
    float Left() const override;
    float Top() const override;
    float Width() const override;
    float Height() const override;
    void Move(float left, float top, float width, float height) override;
    WindowState State() const override;
    std::wstring Title() const override;
    void SetTitle(const std::wstring& title) override;
    void PopupMenu() override;
    void PopupMenuAtCentre() override;
    void Close() override;
    bool FullScreen() const override;
    void SetFullScreen(bool on) override;

    // The user's side: drag the frame, maximize, minimize, restore.
    void UserResize(float width, float height);
    void UserSetState(WindowState state);

    float left = 1200, top = 900, width = 0, height = 0;
    WindowState state = WindowState::Normal;
    std::wstring title;
    int popups = 0, centredPopups = 0;
    bool closeAsked = false;
    bool fullScreen = false;
    float normalWidth = 0, normalHeight = 0;

private:
    FakePlatform& p_;
};

class FakeView final : public PictureView {
public:
    explicit FakeView(FakePlatform& p) : p_(p) {}
    void SetPicture(PicturePtr picture) override;
    PicturePtr GetPicture() const override;
    bool Stretch() const override;
    void SetStretch(bool on) override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Left() const override;
    float Top() const override;
    float Width() const override;
    float Height() const override;
    void SetWidth(float width) override;
    void SetHeight(float height) override;
    void Move(float left, float top, float width, float height) override;
    void Pan(PanMove move) override;
    void Zoom(ZoomMove move) override;
    void Turn(int quarters) override;
    int Quarters() const override;
    void ShowNote(const std::wstring& text) override;

    PicturePtr picture;
    std::vector<std::wstring> notes;
    std::vector<ZoomMove> zooms;
    int quarters = 0;
    bool stretch = false, visible = true;
    float left = 0, top = 0, width = 0, height = 0;
    std::vector<PanMove> pans;

private:
    FakePlatform& p_;
};

class FakeList final : public FileList {
public:
    explicit FakeList(FakePlatform& p) : p_(p) {}
    void SetFolder(const std::wstring& folder) override;
    std::wstring Folder() const override;
    std::wstring Pattern() const override;
    int ListCount() const override;
    std::wstring List(int index) const override;
    int ListIndex() const override;
    void SetListIndex(int index) override;
    std::wstring FileName() const override;
    void RemoveName(const std::wstring& name) override;
    void RenameEntry(const std::wstring& from, const std::wstring& to) override;
    std::vector<std::wstring> FolderNames(const std::wstring& wildcards) const override;
    // Remembered; the test raises lstFile_FolderRead when it wants the names at hand.
    void PrepareFolderNames(const std::wstring& wildcards) override;
    void SelectName(const std::wstring& name) override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Top() const override;
    void SetTop(float top) override;

    // The user clicks an entry.
    void UserClick(int index);

    std::wstring folder, pattern;
    std::vector<std::wstring> entries;
    int index = -1;
    bool visible = false;
    float top = 0;
    int notifications = 0;
    int prepared = 0;  // PrepareFolderNames calls

private:
    FakePlatform& p_;
};

class FakeTimer final : public Timer {
public:
    explicit FakeTimer(FakePlatform& p) : p_(p) {}
    bool Enabled() const override;
    void SetEnabled(bool on) override;
    int Interval() const override;
    // Fires the tick when the timer runs.
    void Tick();

    bool enabled = false;
    int interval = 0;

private:
    FakePlatform& p_;
};

class FakeMenuItem final : public MenuItem {
public:
    FakeMenuItem(FakePlatform& p, std::string name) : p_(p), name_(std::move(name)) {}
    std::wstring Caption() const override;
    void SetCaption(const std::wstring& caption) override;
    std::wstring caption;
    bool enabled = true;

private:
    FakePlatform& p_;
    std::string name_;
};

class FakeForm final : public Form {
public:
    FakeForm(FakePlatform& p, const FormDesign& d);
    Window& window() override { return win; }
    PictureView& imgVIEW() override { return view; }
    FileList& lstFile() override { return list; }
    Timer& SlideShow() override { return timer; }
    MenuItem& menu(MenuId id) override;
    void Show() override { shown = true; }

    FakeWindow win;
    FakeView view;
    FakeList list;
    FakeTimer timer;
    std::map<MenuId, std::unique_ptr<FakeMenuItem>> items;
    std::vector<MenuId> order;
    bool shown = false;
    std::vector<KeyChord> listKeys;  // the keys the list hands to the window
};

}  // namespace lc::test
