// The main window built from its design over real Win32: the popup menu, the file list, the
// window and picture view sizes, the timer, and the events each of them raises.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/windows/Win32Form.h"
#include "platform/win32/Win32Services.h"
#include "tests/win/TempDir.h"
#include "window/frmLC.h"

namespace {

using lc::test::TempDir;

using lc::platform::Error;
using lc::platform::MenuId;
using lc::platform::WindowState;
using lc::win32::Win32Form;
using lc::win32::Win32Picture;

// Every event as it arrives, with what the form showed at that moment.
struct Recorder final : lc::platform::FormEvents {
    // One mouse-down as the view reported it: button, modifier flags, and position in twips.
    struct Mouse {
        int button, shift;
        float x, y;
    };
    // Set by Build, so handlers can read what the form shows at the moment each event arrives;
    // null until a form is built.
    lc::platform::Form* form = nullptr;
    int resizes = 0, timers = 0;
    // Stays -1 until the first resize event.
    float widthAtResize = -1;
    // When set, the resize handler throws, to show that a failing handler does not break the move
    // that raised it.
    bool throwOnResize = false;
    std::vector<std::wstring> clicks;  // the list's file name at each click
    std::vector<MenuId> menus;
    std::vector<Mouse> mice;
    std::vector<std::vector<std::wstring>> drops;
    // Each pair holds the key code and its modifier flags, in the order the events came.
    std::vector<std::pair<int, int>> keys;
    // Whole notches per wheel event; a turn smaller than a notch adds nothing.
    std::vector<int> wheel;
    int contextMenus = 0;

    void Form_Resize() override {
        ++resizes;
        // Read during the event, so a test can check that the window already has its new size when
        // it is told.
        if (form) widthAtResize = form->window().Width();
        if (throwOnResize) throw Error("a handler that fails");
    }
    void imgVIEW_MouseDown(int button, int shift, float x, float y) override { mice.push_back({button, shift, x, y}); }
    void imgVIEW_OLEDragDrop(const lc::platform::DropData& data) override {
        std::vector<std::wstring> files;
        for (std::size_t i = 0; i < data.FileCount(); ++i) files.push_back(data.File(i));
        drops.push_back(files);
    }
    // "?" marks a click that came before any form was attached.
    void lstFile_Click() override { clicks.push_back(form ? form->lstFile().FileName() : L"?"); }
    void SlideShow_Timer() override { ++timers; }
    void Menu_Click(MenuId item) override { menus.push_back(item); }
    void Form_KeyDown(int key, int shift) override { keys.emplace_back(key, shift); }
    void Form_MouseWheel(int notches) override { wheel.push_back(notches); }
    void Form_ContextMenu() override { ++contextMenus; }
    void imgVIEW_DblClick() override { ++doubleClicks; }
    void lstFile_FolderRead() override {
        ++foldersRead;
        // Read inside the event, to show the prepared names are already available when it is
        // raised.
        if (form) namesWhenRead = form->lstFile().FolderNames(L"*.PNG;*.JPEG");
    }
    int doubleClicks = 0;
    int foldersRead = 0;
    std::vector<std::wstring> namesWhenRead;
};

// Runs the window's messages until `done` holds or the time is up.
template <class Done>
bool PumpUntil(Done done, DWORD ms) {
    // The unsigned subtraction at the time check keeps the elapsed time right even if the tick
    // count wraps around.
    const DWORD start = GetTickCount();
    MSG msg;
    for (;;) {
        // Drains every waiting message before testing `done`, so an event that one of them raises
        // is seen in the same round.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        // Sleeps at most 10 ms, waking early when input arrives, instead of spinning on
        // PeekMessageW.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
void Pump(DWORD ms) {
    // `done` never holds, so this always runs messages for the full time.
    PumpUntil([] { return false; }, ms);
}

// A main window that closes asks the thread to quit; the next test's modal loops must not see
// that request.
void DropQuit() {
    MSG msg;
    // Only WM_QUIT is removed; other queued messages stay.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

class FormTest : public ::testing::Test {
protected:
    // OLE is initialized on the test thread before any form is built.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    // The form is destroyed first, while OLE is still initialized; the quit its window posted is
    // then removed before the next test runs.
    void TearDown() override {
        form_.reset();
        DropQuit();
        OleUninitialize();
    }

    // Replaces any earlier form, which the unique_ptr then destroys; the cast throws std::bad_cast
    // if the services built some other kind of form.
    Win32Form& Build(const lc::platform::FormDesign& design = lc::frmLC::Design()) {
        form_ = svc_.CreateForm(design, events_);
        events_.form = form_.get();
        return dynamic_cast<Win32Form&>(*form_);
    }
    // Tests give sizes in pixels and the form works in twips; if TwipsPerPixelX gives 15, Tx(10)
    // is 150.
    [[nodiscard]] float Tx(int px) { return static_cast<float>(px) * svc_.TwipsPerPixelX(); }
    [[nodiscard]] float Ty(int px) { return static_cast<float>(px) * svc_.TwipsPerPixelY(); }

    lc::win32::Win32Services svc_{GetModuleHandleW(nullptr)};
    Recorder events_;
    std::unique_ptr<lc::platform::Form> form_;
};

// ---- popup menu -----------------------------------------------------------------------------

struct ReadItem {
    bool separator = false, enabled = false;
    UINT id = 0;
    std::wstring text;
};
// Reads the item at `position` (TRUE means by position, not by id) into a 256-character buffer.
ReadItem ReadMenuItem(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    MENUITEMINFOW mi{sizeof mi};
    mi.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE | MIIM_ID;
    mi.dwTypeData = text;
    mi.cch = 256;
    ReadItem item;
    // A failed read gives a default item: not a separator, disabled, id 0, no text.
    if (!GetMenuItemInfoW(menu, position, TRUE, &mi)) return item;
    item.separator = (mi.fType & MFT_SEPARATOR) != 0;
    // An item counts as enabled only if it is neither disabled nor grayed.
    item.enabled = !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
    item.id = mi.wID;
    // Separators carry no text, so whatever the buffer holds is ignored.
    item.text = item.separator ? L"" : text;
    return item;
}

// A window whose handling of one message fails.
class FailingWindow final : public lc::win32::BaseWindow {
public:
    // A 10x10 popup with no parent, created as soon as the object is.
    FailingWindow() {
        Create(GetModuleHandleW(nullptr), L"LumicrestFailingTest", 0, 0, WS_POPUP, 0, 0, 10, 10, nullptr);
    }
    ~FailingWindow() override { Destroy(); }

private:
    // Throws three kinds of thing: a standard exception, the platform's Error, and a bare int that
    // derives from no exception class.
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_APP) throw std::bad_alloc();
        if (msg == WM_APP + 1) throw Error("failed");
        if (msg == WM_GETTEXTLENGTH) throw 42;
        return BaseWindow::OnMessage(msg, wp, lp);
    }
};

TEST(WindowProcedureTest, AFailingMessageGetsTheDefaultAndTheWindowGoesOn) {
    FailingWindow w;
    ASSERT_TRUE(IsWindow(w.hwnd()));
    // Nothing unwinds through the system's code: each call returns what the default gives.
    EXPECT_EQ(SendMessageW(w.hwnd(), WM_APP, 0, 0), 0);
    // Both failing messages return 0 instead of letting the throw escape.
    EXPECT_EQ(SendMessageW(w.hwnd(), WM_APP + 1, 0, 0), 0);
    // The default for WM_GETTEXTLENGTH on a window with no text is 0.
    EXPECT_EQ(GetWindowTextLengthW(w.hwnd()), 0);
    EXPECT_TRUE(SetWindowTextW(w.hwnd(), L"still here"));
    wchar_t text[32] = {};
    // InternalGetWindowText reads the text without sending a message; "still here" has 10
    // characters, so a count of 10 shows the window went on working after the failures.
    EXPECT_EQ(InternalGetWindowText(w.hwnd(), text, 32), 10);
}

TEST_F(FormTest, PopupHoldsEveryItemOfTheDesignInOrder) {
    const Win32Form& f = Build();
    const auto design = lc::frmLC::Design().popup;
    const HMENU popup = f.popup();
    ASSERT_NE(popup, nullptr);
    // One menu item for each entry of the design, separators included.
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(design.size()));
    for (UINT i = 0; i < design.size(); ++i) {
        const auto& want = design[i];
        SCOPED_TRACE(::testing::Message() << "item " << i);
        const ReadItem got = ReadMenuItem(popup, i);
        // A caption of "-" in the design stands for a separator.
        EXPECT_EQ(got.separator, want.caption == L"-");
        if (!got.separator) {
            EXPECT_EQ(got.text, want.caption);
            EXPECT_EQ(got.enabled, want.enabled);
        }
        // Each design id must also lead to a menu object with the same caption.
        EXPECT_EQ(form_->menu(want.id).Caption(), want.caption);
    }
}

TEST_F(FormTest, ChoosingAnItemByItsAccessKeyRaisesItsClick) {
    Win32Form& f = Build();
    form_->Show();
    std::vector<MenuId> want;
    for (const auto& item : lc::frmLC::Design().popup) {
        const auto amp = item.caption.find(L'&');
        // Only enabled items with an access key can be chosen this way.
        if (amp == std::wstring::npos || !item.enabled) continue;
        // The key waits in the queue for the popup's own loop, as a key the user presses does.
        PostMessageW(f.hwnd(), WM_CHAR, static_cast<WPARAM>(towlower(item.caption[amp + 1])), 0);
        // PopupMenu runs the popup's own loop, which takes the posted character, chooses the item
        // and closes, so each click is raised before the next key is posted.
        form_->window().PopupMenu();
        want.push_back(item.id);
    }
    // The default design holds ten such items.
    EXPECT_EQ(want.size(), 10u);
    EXPECT_EQ(events_.menus, want);

    // Escape closes the popup and nothing is chosen.
    PostMessageW(f.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    // With only Escape queued, the popup closes and the list of chosen items stays as it was.
    form_->window().PopupMenu();
    EXPECT_EQ(events_.menus, want);
}

TEST_F(FormTest, CaptionsCanBeChanged) {
    Win32Form& f = Build();
    form_->menu(MenuId::mnuBROWSE).SetCaption(L"&Browse Off");
    form_->menu(MenuId::mnuVER).SetCaption(L"Lumicrest v2.05");
    EXPECT_EQ(form_->menu(MenuId::mnuBROWSE).Caption(), L"&Browse Off");
    // mnuBROWSE is the design's last popup item, so its new caption is read at position size - 1.
    EXPECT_EQ(ReadMenuItem(f.popup(), static_cast<UINT>(lc::frmLC::Design().popup.size() - 1)).text, L"&Browse Off");
    // Position 0 holds mnuVER, which the design leaves disabled.
    const ReadItem ver = ReadMenuItem(f.popup(), 0);
    EXPECT_EQ(ver.text, L"Lumicrest v2.05");
    EXPECT_FALSE(ver.enabled);  // a new caption leaves the item as it was
    EXPECT_EQ(GetMenuItemCount(f.popup()), static_cast<int>(lc::frmLC::Design().popup.size()));

    // An item the design does not hold is not there to change.
    auto design = lc::frmLC::Design();
    // Drops the last popup item, mnuBROWSE, so the second form never has it.
    design.popup.pop_back();
    const auto other = svc_.CreateForm(design, events_);
    // The second form shares events_ but is not attached to it, so events_.form still points to
    // the first form.
    EXPECT_THROW((void)other->menu(MenuId::mnuBROWSE), Error);
}

// ---- file list ------------------------------------------------------------------------------

class FileListTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // CREATE_NEW fails on any name that already exists, so the folder starts with exactly
        // these ten files.
        for (const wchar_t* name :
             {L"a.JPG", L"b.bmp", L"C.gif", L"d.wmf", L"e.emf", L"f.ico", L"g.png", L"h.txt", L"Z.jpg", L"y.JPEG"}) {
            HANDLE h = CreateFileW((dir_ / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        // A folder whose name matches *.JPG must still never be listed.
        ASSERT_TRUE(CreateDirectoryW((dir_ / L"x.jpg").c_str(), nullptr));
        f_ = &Build();
    }
    // Reads the entries through the list's own interface, which works whether or not the Win32
    // list box has been filled.
    std::vector<std::wstring> Entries() {
        std::vector<std::wstring> names;
        for (int i = 0; i < form_->lstFile().ListCount(); ++i) names.push_back(form_->lstFile().List(i));
        return names;
    }
    // Reads the Win32 list box itself, which shows what the user sees and can lag behind Entries()
    // while the list is hidden.
    std::vector<std::wstring> BoxEntries() {
        std::vector<std::wstring> names;
        const int n = static_cast<int>(SendMessageW(f_->listHwnd(), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            wchar_t text[MAX_PATH] = {};
            SendMessageW(f_->listHwnd(), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            names.emplace_back(text);
        }
        return names;
    }
    int BoxSelection() { return static_cast<int>(SendMessageW(f_->listHwnd(), LB_GETCURSEL, 0, 0)); }

    // The files in the folder that match the list's pattern, in case-insensitive order: g.png,
    // h.txt, y.JPEG and the folder x.jpg are left out, and Z sorts after f.
    const std::vector<std::wstring> kListed{L"a.JPG", L"b.bmp", L"C.gif", L"d.wmf", L"e.emf", L"f.ico", L"Z.jpg"};
    TempDir dir_;
    Win32Form* f_ = nullptr;
};

TEST_F(FileListTest, FolderListsItsPicturesSortedRegardlessOfCase) {
    auto& list = form_->lstFile();
    EXPECT_EQ(list.Pattern(), L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO");
    // The same folder with and without a trailing backslash must give the same listing, and
    // Folder() hands back the text exactly as it was given.
    for (const std::wstring& folder : {dir_.path(), dir_.path() + L"\\"}) {
        SCOPED_TRACE(lc::win32::Utf8(folder));
        list.SetFolder(folder);
        list.SetVisible(true);  // the first time round, the box is filled as it is shown
        EXPECT_EQ(list.Folder(), folder);
        EXPECT_EQ(Entries(), kListed);
        EXPECT_EQ(BoxEntries(), kListed);
        EXPECT_EQ(list.ListIndex(), -1);
        EXPECT_EQ(list.FileName(), L"");
        EXPECT_EQ(BoxSelection(), -1);
        list.SetListIndex(3);  // the next folder starts unselected again
    }
    // Seven entries leave 0 to 6 as the valid indices.
    EXPECT_THROW((void)list.List(7), Error);
    EXPECT_THROW((void)list.List(-1), Error);
}

TEST_F(FileListTest, FolderThatCannotBeReadFails) {
    auto& list = form_->lstFile();
    list.SetFolder(dir_.path());
    // Both calls fail, a missing folder and a path that leads to a file.
    EXPECT_THROW(list.SetFolder(dir_ / L"missing"), Error);
    EXPECT_THROW(list.SetFolder(dir_ / L"a.JPG"), Error);  // a file, not a folder
    EXPECT_EQ(Entries(), kListed);                         // the old listing stays
}

TEST_F(FileListTest, NamesPreparedBesideTheWindowAreAtHandWhenTheEventComes) {
    auto& list = form_->lstFile();
    list.SetFolder(dir_.path());
    // Once as the folder is read on a thread, once more as its names are at hand already; again
    // in full after a file came.
    for (const bool added : {false, false, true}) {
        // The first pass reads on a thread; the second finds the names already prepared; the third
        // comes after a new file and a SetFolder, so the names are read again.
        SCOPED_TRACE(added ? "after a file came" : "the folder as it was");
        if (added) {
            HANDLE h = CreateFileW((dir_ / L"b.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
            list.SetFolder(dir_.path());
        }
        const int before = events_.foldersRead;
        // The event is raised later through the message queue, never from inside this call.
        list.PrepareFolderNames(L"*.PNG;*.JPEG");
        EXPECT_EQ(events_.foldersRead, before) << "never raised inside the call";
        ASSERT_TRUE(PumpUntil([&] { return events_.foldersRead > before; }, 10000));
        // Only the names matching the second pattern, in the same case-insensitive order; b.png
        // shows up only after it has been created.
        const std::vector<std::wstring> want = added ? std::vector<std::wstring>{L"b.png", L"g.png", L"y.JPEG"}
                                                     : std::vector<std::wstring>{L"g.png", L"y.JPEG"};
        EXPECT_EQ(events_.namesWhenRead, want);
    }
}

TEST_F(FileListTest, SettingTheIndexRaisesTheClickOnlyOnAChange) {
    auto& list = form_->lstFile();
    list.SetFolder(dir_.path());
    list.SetVisible(true);
    struct Step {
        int index;
        bool fails;
        std::vector<std::wstring> clicks;  // all clicks so far, each with the file shown then
    };
    // Seven entries, so 7 and -2 are out of range; -1 is allowed, clears the selection and raises
    // a click whose file name is empty; setting the same index again raises nothing.
    const Step steps[] = {
        {2, false, {L"C.gif"}},
        {2, false, {L"C.gif"}},
        {0, false, {L"C.gif", L"a.JPG"}},
        {7, true, {L"C.gif", L"a.JPG"}},
        {-2, true, {L"C.gif", L"a.JPG"}},
        {6, false, {L"C.gif", L"a.JPG", L"Z.jpg"}},
        {-1, false, {L"C.gif", L"a.JPG", L"Z.jpg", L""}},
        {-1, false, {L"C.gif", L"a.JPG", L"Z.jpg", L""}},
    };
    // What the index should be; a failing step leaves it unchanged.
    int index = -1;
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << "SetListIndex(" << s.index << ")");
        if (s.fails) {
            EXPECT_THROW(list.SetListIndex(s.index), Error);
        } else {
            list.SetListIndex(s.index);
            index = s.index;
        }
        EXPECT_EQ(events_.clicks, s.clicks);
        EXPECT_EQ(list.ListIndex(), index);
        EXPECT_EQ(BoxSelection(), index);
    }
}

TEST_F(FileListTest, UserSelectionRaisesTheClick) {
    auto& list = form_->lstFile();
    list.SetFolder(dir_.path());
    list.SetVisible(true);
    EXPECT_TRUE(list.Visible());
    const HWND box = f_->listHwnd();
    // LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE that a user's choice produces
    // is sent by hand.
    const auto choose = [&](int i) {
        SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessageW(f_->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(box));
    };
    choose(3);
    EXPECT_EQ(events_.clicks, std::vector<std::wstring>{L"d.wmf"});
    EXPECT_EQ(list.ListIndex(), 3);
    // The same entry chosen again raises no click.
    choose(3);  // the same entry again
    EXPECT_EQ(events_.clicks.size(), 1u);

    // A click with the mouse on the fifth entry: the list box tells its parent by itself.
    RECT r{};
    // Entry 4 is e.emf; the click goes to the middle of its rectangle.
    ASSERT_NE(SendMessageW(box, LB_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r)), LB_ERR);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(box, WM_LBUTTONUP, 0, at);
    // Runs anything the list box posted in response to the clicks.
    Pump(50);
    EXPECT_EQ(events_.clicks, (std::vector<std::wstring>{L"d.wmf", L"e.emf"}));
    EXPECT_EQ(list.ListIndex(), 4);

    list.SetTop(Ty(10));
    EXPECT_FLOAT_EQ(list.Top(), Ty(10));
    list.SetVisible(false);
    EXPECT_FALSE(list.Visible());
}

// An open selects its picture by name: while the folder is still being read (the entry is looked
// up alone), and once it has been read (the entry is found in the list), with the same outcome.
TEST_F(FileListTest, SelectingByNameFindsTheEntryWhetherTheFolderIsReadOrNot) {
    struct Case {
        const wchar_t* name;
        const wchar_t* selected;  // the entry, as stored; nullptr: none, the selection stays
    };
    // Lookups are case-insensitive but must give the entry as stored; names outside the pattern, a
    // folder, missing files, wildcards, a trailing dot, a relative path and the empty name select
    // nothing and leave e.emf selected.
    const Case cases[] = {
        {L"c.GIF", L"C.gif"}, {L"Z.jpg", L"Z.jpg"}, {L"A.jpg", L"a.JPG"},    {L"g.png", nullptr},
        {L"h.txt", nullptr},  {L"y.JPEG", nullptr}, {L"x.jpg", nullptr},     {L"missing.jpg", nullptr},
        {L"*.JPG", nullptr},  {L"a.JPG.", nullptr}, {L"..\\a.JPG", nullptr}, {L"", nullptr},
    };
    TempDir other;
    auto& list = form_->lstFile();
    for (const bool read : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << lc::win32::Utf8(c.name) << (read ? ", folder read" : ", while reading"));
            // Moving to another folder and back makes the list read dir_ anew each time.
            list.SetFolder(other.path());
            list.SetFolder(dir_.path());  // another folder: read anew, in the background
            if (read) {
                // Asking for the count first lets the folder be read in full before SelectName;
                // without it the entry is looked up while the folder is still being read.
                EXPECT_EQ(list.ListCount(), static_cast<int>(kListed.size()));
            }
            events_.clicks.clear();
            // Every case starts from e.emf selected, which raises one click.
            list.SelectName(L"E.EMF");  // what an open selected before
            list.SelectName(c.name);
            list.SelectName(c.name);  // found selected: nothing more
            // When nothing is found, the earlier selection, e.emf, stays.
            const std::wstring selected = c.selected ? c.selected : L"e.emf";
            std::vector<std::wstring> clicks{L"e.emf"};
            if (c.selected) clicks.push_back(selected);
            EXPECT_EQ(events_.clicks, clicks);
            EXPECT_EQ(list.FileName(), selected);
            const auto at = std::find(kListed.begin(), kListed.end(), selected);
            // Where the selected entry sits in the full listing: e.emf is at 4, C.gif at 2.
            EXPECT_EQ(list.ListIndex(), at - kListed.begin());
            EXPECT_EQ(Entries(), kListed);
            EXPECT_EQ(events_.clicks, clicks) << "reading the rest of the folder selects nothing else";
        }
    }
    // Shown at once after an open: the box shows the picture's entry selected.
    list.SetFolder(other.path());
    list.SetFolder(dir_.path());
    list.SelectName(L"d.WMF");
    list.SetVisible(true);
    EXPECT_EQ(BoxEntries(), kListed);
    // d.wmf is the fourth entry, index 3.
    EXPECT_EQ(BoxSelection(), 3);
}

// Wildcards as the system's own search matches them, one search a wildcard: the long name or the
// short one, regardless of case, folders left out; sorted regardless of case, each file once.
std::vector<std::wstring> SystemSearch(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    // Walks the ';'-separated wildcards: for "*.JPG;*.BMP" (11 characters) the first part ends at
    // 5 and `from` moves to 6; the second part ends at the string's end and `from` becomes 12,
    // which ends the loop.
    for (std::size_t from = 0; from <= pattern.size();) {
        const std::size_t to = std::min(pattern.find(L';', from), pattern.size());
        const std::wstring wild = pattern.substr(from, to - from);
        from = to + 1;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"\\" + wild).c_str(), &fd);
        // A wildcard that matches nothing adds no names.
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            // Folders are left out, even where their names match.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // Case-insensitive ordinal order; names equal regardless of case fall back to exact order, so
    // the sort result does not depend on the order in which the searches found the names.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int c = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
        return c == CSTR_EQUAL ? a < b : c == CSTR_LESS_THAN;
    });
    // A file found by two wildcards appears twice, and the sort puts the two copies next to each
    // other, so one pass of unique keeps one.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST_F(FileListTest, ListsWhatTheSystemsSearchFindsForThePattern) {
    enum Listed { kNo, kYes, kAsTheSystemSays };  // the last hang on short names and the system's case table
    struct Name {
        const wchar_t* name;
        bool folder;
        Listed listed;
    };
    // kAsTheSystemSays names are left out of the checks one by one but still count in the
    // comparison with SystemSearch.
    const Name names[] = {
        {L".jpg", false, kYes},
        {L"a.jpg.txt", false, kNo},
        {L"x.jpeg", false, kNo},
        {L"x.jpgx", false, kAsTheSystemSays},
        {L"ab.bmpbmp", false, kAsTheSystemSays},
        {L"d.jpg", true, kNo},
        {L"e.GIF", true, kNo},
        {L"a.b.c.GIF", false, kYes},
        {L"two..bmp", false, kYes},
        {L"Mixed.JpG", false, kYes},
        {L"UPPER.EMF", false, kYes},
        {L"photo.jpg.wmf", false, kYes},
        {L"noext", false, kNo},
        {L"ico", false, kNo},
        {L"ab.jp", false, kNo},
        {L"é.jpg", false, kYes},
        {L"Été.bmp", false, kYes},
        {L"ete.bmp", false, kYes},
        {L"x.\u0131co", false, kAsTheSystemSays},
        {L"_under.gif", false, kYes},
        {L"10.jpg", false, kYes},
        {L"2.JPG", false, kYes},
        {L"1.jpg", false, kYes},
        {L"with spaces.ico", false, kYes},
        {L"z.txt", false, kNo},
    };
    TempDir folder;
    for (const auto& n : names) {
        if (n.folder) {
            ASSERT_TRUE(CreateDirectoryW((folder / n.name).c_str(), nullptr));
        } else {
            // Été.bmp and ete.bmp differ by more than case, so both can be created side by side.
            HANDLE h = CreateFileW((folder / n.name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << lc::win32::Utf8(n.name);
            CloseHandle(h);
        }
    }
    auto& list = form_->lstFile();
    list.SetFolder(folder.path());
    const std::vector<std::wstring> listed = Entries();
    // The list must give exactly what the system's own search gives for its pattern, in the same
    // order.
    EXPECT_EQ(listed, SystemSearch(folder.path(), list.Pattern()));
    for (const auto& n : names) {
        // Skipped because whether these match depends on short names and the system's case table.
        if (n.listed == kAsTheSystemSays) continue;
        SCOPED_TRACE(lc::win32::Utf8(n.name));
        EXPECT_EQ(std::count(listed.begin(), listed.end(), n.name), n.listed == kYes ? 1 : 0);
    }
}

// The folder's last-write time is put back after each change, so that only the folder's change
// notification can tell; the last step swaps in another folder, whose notification never fires.
// Each step opens a picture of the folder, as an open by path does: with the list shown (read at
// once), and hidden (read in the background while the picture's entry is looked up alone).
TEST_F(FileListTest, ReopeningListsTheFolderAsItIsNow) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "list shown" : "list hidden");
        TempDir place;
        const std::wstring pics = place / L"pics", other = place / L"other";
        const auto make = [](const std::wstring& path) {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        };
        ASSERT_TRUE(CreateDirectoryW(pics.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
        for (const wchar_t* name : {L"a.jpg", L"b.bmp", L"C.gif", L"d.wmf", L"h.txt"}) make(pics + L"\\" + name);
        make(other + L"\\o.ico");
        // Saves the folder's last-write time, makes the change, then writes the time back, so only
        // a change notification can reveal the change.
        const auto sameWriteTime = [&](const auto& change) {
            // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
            HANDLE dir = CreateFileW(pics.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            ASSERT_NE(dir, INVALID_HANDLE_VALUE);
            FILETIME written{};
            ASSERT_TRUE(GetFileTime(dir, nullptr, nullptr, &written));
            change();
            EXPECT_TRUE(SetFileTime(dir, nullptr, nullptr, &written));
            CloseHandle(dir);
        };
        const auto move = [&](const wchar_t* from, const wchar_t* to) {
            ASSERT_TRUE(MoveFileW((pics + L"\\" + from).c_str(), (pics + L"\\" + to).c_str()));
        };
        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<std::wstring> listed;
            const wchar_t* open;    // the picture opened, by a name in another case
            const wchar_t* opened;  // its entry
        };
        // Each step's expected listing is what the folder holds after that step and every step
        // before it, in case-insensitive order.
        const Step steps[] = {
            {"nothing changed", [] {}, {L"a.jpg", L"b.bmp", L"C.gif", L"d.wmf"}, L"B.BMP", L"b.bmp"},
            {"a file added",
             [&] { sameWriteTime([&] { make(pics + L"\\m.gif"); }); },
             {L"a.jpg", L"b.bmp", L"C.gif", L"d.wmf", L"m.gif"},
             L"M.GIF",
             L"m.gif"},
            {"a file removed",
             [&] { sameWriteTime([&] { ASSERT_TRUE(DeleteFileW((pics + L"\\b.bmp").c_str())); }); },
             {L"a.jpg", L"C.gif", L"d.wmf", L"m.gif"},
             L"m.GIF",
             L"m.gif"},
            {"a file renamed",
             [&] { sameWriteTime([&] { move(L"C.gif", L"n.JPG"); }); },
             {L"a.jpg", L"d.wmf", L"m.gif", L"n.JPG"},
             L"N.jpg",
             L"n.JPG"},
            {"a file renamed out of the pattern",
             [&] { sameWriteTime([&] { move(L"d.wmf", L"d.txt"); }); },
             {L"a.jpg", L"m.gif", L"n.JPG"},
             L"a.jpg",
             L"a.jpg"},
            {"a file renamed into the pattern",
             [&] { sameWriteTime([&] { move(L"h.txt", L"h.ico"); }); },
             {L"a.jpg", L"h.ico", L"m.gif", L"n.JPG"},
             L"H.ico",
             L"h.ico"},
            {"the folder replaced by another",
             [&] {
                 // The watched folder is moved aside and the other one takes its path, so a watch
                 // on the old folder never sees the change.
                 ASSERT_TRUE(MoveFileW(pics.c_str(), (place / L"old").c_str()));
                 ASSERT_TRUE(MoveFileW(other.c_str(), pics.c_str()));
             },
             {L"o.ico"},
             L"O.ICO",
             L"o.ico"},
        };
        auto& list = form_->lstFile();
        list.SetVisible(shown);
        list.SetFolder(pics);  // the first open; the folder is watched from the second on
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            // The same path again, so the listing can only come out right if the list notices the
            // change.
            list.SetFolder(pics);
            EXPECT_EQ(list.FileName(), L"") << "a folder opened anew starts with nothing selected";
            if (shown) {
                EXPECT_EQ(BoxSelection(), -1);
            }
            events_.clicks.clear();
            list.SelectName(step.open);
            EXPECT_EQ(events_.clicks, std::vector<std::wstring>{step.opened});
            EXPECT_EQ(Entries(), step.listed);
            // The opened entry's position in the step's listing is the index the list must report.
            const auto at = std::find(step.listed.begin(), step.listed.end(), step.opened);
            EXPECT_EQ(list.ListIndex(), at - step.listed.begin());
            // Showing the list for a moment checks that its box agrees with the entries; the list
            // is then returned to how the pass had it.
            list.SetVisible(true);
            EXPECT_EQ(BoxEntries(), step.listed);
            EXPECT_EQ(BoxSelection(), list.ListIndex());
            list.SetVisible(shown);
        }
        list.SetFolder(place.path());  // let go of the folder before it is removed
        // `place` holds only folders, so nothing is listed.
        EXPECT_EQ(list.ListCount(), 0);
    }
}

TEST_F(FileListTest, AHiddenListFillsItsBoxWhenShown) {
    auto& list = form_->lstFile();
    list.SetFolder(dir_.path());
    // Set while the box is still empty; the box picks up the selection when it is shown.
    list.SetListIndex(4);
    list.SetVisible(true);
    EXPECT_EQ(BoxEntries(), kListed);
    EXPECT_EQ(BoxSelection(), 4);

    // A change while hidden reaches the box when it is shown again.
    list.SetVisible(false);
    ASSERT_TRUE(DeleteFileW((dir_ / L"a.JPG").c_str()));
    list.SetFolder(dir_.path());
    // With a.JPG gone, index 0 is b.bmp.
    list.SetListIndex(0);
    list.SetVisible(true);
    const std::vector<std::wstring> rest(kListed.begin() + 1, kListed.end());
    EXPECT_EQ(Entries(), rest);
    EXPECT_EQ(BoxEntries(), rest);
    EXPECT_EQ(BoxSelection(), 0);
    EXPECT_EQ(list.FileName(), L"b.bmp");
}

// ---- window ---------------------------------------------------------------------------------

TEST_F(FormTest, MoveResizesBeforeItReturns) {
    Win32Form& f = Build();
    auto& w = form_->window();
    // Move raises the resize event before it returns, so the count has already grown when Move is
    // done.
    const int before = events_.resizes;
    w.Move(Tx(30), Ty(40), Tx(400), Ty(300));
    EXPECT_GT(events_.resizes, before);
    EXPECT_FLOAT_EQ(events_.widthAtResize, Tx(400));  // already the new size when told
    EXPECT_FLOAT_EQ(w.Left(), Tx(30));
    EXPECT_FLOAT_EQ(w.Top(), Ty(40));
    EXPECT_FLOAT_EQ(w.Width(), Tx(400));
    EXPECT_FLOAT_EQ(w.Height(), Ty(300));
    RECT r{};
    GetWindowRect(f.hwnd(), &r);
    // GetWindowRect gives pixels, so the width of Tx(400) twips is 400.
    EXPECT_EQ(r.right - r.left, 400);

    // A handler that fails does not break the move.
    events_.throwOnResize = true;
    // The resize handler's throw does not escape Move, and the new width still takes effect.
    EXPECT_NO_THROW(w.Move(Tx(30), Ty(40), Tx(420), Ty(310)));
    EXPECT_FLOAT_EQ(w.Width(), Tx(420));
    events_.throwOnResize = false;

    // Negative sizes are refused, and the width stays at 420 pixels' worth of twips.
    EXPECT_THROW(w.Move(0, 0, -Tx(1), Ty(300)), Error);
    EXPECT_THROW(w.Move(0, 0, Tx(300), -Ty(1)), Error);
    EXPECT_FLOAT_EQ(w.Width(), Tx(420));
}

TEST_F(FormTest, MaximizedOrMinimizedWindowCannotBeMoved) {
    Win32Form& f = Build();
    auto& w = form_->window();
    EXPECT_EQ(w.State(), WindowState::Normal);
    struct Case {
        int show;
        WindowState state;
    };
    for (const Case c : {Case{SW_MAXIMIZE, WindowState::Maximized}, Case{SW_MINIMIZE, WindowState::Minimized}}) {
        SCOPED_TRACE(::testing::Message() << "ShowWindow " << c.show);
        // The state is changed through Win32 directly, and the form must report it.
        ShowWindow(f.hwnd(), c.show);
        // Runs the messages that the state change produced.
        Pump(50);
        EXPECT_EQ(w.State(), c.state);
        // A maximized or minimized window refuses any move.
        EXPECT_THROW(w.Move(0, 0, Tx(300), Ty(200)), Error);
        ShowWindow(f.hwnd(), SW_RESTORE);
        Pump(50);
        EXPECT_EQ(w.State(), WindowState::Normal);
    }
    // Once the window is restored, moves work again.
    w.Move(0, 0, Tx(300), Ty(200));
    EXPECT_FLOAT_EQ(w.Width(), Tx(300));
}

TEST_F(FormTest, TitleAndShow) {
    Win32Form& f = Build();
    auto& w = form_->window();
    // A new form has an empty title and a hidden window until Show.
    EXPECT_EQ(w.Title(), L"");
    w.SetTitle(L"a.jpg - Lumicrest \u00E9\u56FE");
    EXPECT_EQ(w.Title(), L"a.jpg - Lumicrest \u00E9\u56FE");
    EXPECT_FALSE(IsWindowVisible(f.hwnd()));
    form_->Show();
    EXPECT_TRUE(IsWindowVisible(f.hwnd()));

    // Once the form is gone so is its window.
    const HWND hwnd = f.hwnd();
    // Destroying the form destroys its window.
    form_.reset();
    EXPECT_FALSE(IsWindow(hwnd));
}

// ---- picture view ---------------------------------------------------------------------------

std::shared_ptr<Win32Picture> SolidPicture(int w, int h, COLORREF colour) {
    // Pixels are three bytes in blue, green, red order; rows start `stride()` bytes apart, which
    // may be more than w * 3.
    auto pic = Win32Picture::Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pic->bits() + y * pic->stride() + x * 3;
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    return pic;
}

// A picture that Win32Picture did not make, which the view must refuse.
struct ForeignPicture final : lc::platform::Picture {
    int PixelWidth() const override { return 1; }
    int PixelHeight() const override { return 1; }
    bool CameFrom(const std::wstring&) const override { return false; }
    lc::platform::FileIdentity File() const override { return {}; }
};

TEST_F(FormTest, ViewTakesThePicturesSizeUnlessStretched) {
    Build();
    auto& view = form_->imgVIEW();
    EXPECT_FALSE(view.Stretch());
    const auto pic = SolidPicture(50, 30, RGB(1, 2, 3));
    view.SetPicture(pic);
    EXPECT_EQ(view.GetPicture(), pic);
    EXPECT_FLOAT_EQ(view.Width(), Tx(54));  // the picture and a border of two pixels each side
    EXPECT_FLOAT_EQ(view.Height(), Ty(34));

    view.SetStretch(true);
    EXPECT_TRUE(view.Stretch());
    // Once stretched, Move sets the view's size as well as its place.
    view.Move(Tx(5), Ty(6), Tx(200), Ty(100));
    EXPECT_FLOAT_EQ(view.Left(), Tx(5));
    EXPECT_FLOAT_EQ(view.Top(), Ty(6));
    // A stretched view keeps its size when the picture changes.
    view.SetPicture(SolidPicture(20, 10, RGB(1, 2, 3)));
    EXPECT_FLOAT_EQ(view.Width(), Tx(200));
    EXPECT_FLOAT_EQ(view.Height(), Ty(100));

    view.SetWidth(Tx(123));
    view.SetHeight(Ty(45));
    EXPECT_FLOAT_EQ(view.Width(), Tx(123));
    EXPECT_FLOAT_EQ(view.Height(), Ty(45));
    EXPECT_FLOAT_EQ(view.Left(), Tx(5));  // sizing keeps the place
    // Negative sizes are refused, and the size set before them stays.
    EXPECT_THROW(view.SetWidth(-Tx(1)), Error);
    EXPECT_THROW(view.SetHeight(-Ty(1)), Error);
    EXPECT_THROW(view.Move(0, 0, -Tx(1), Ty(10)), Error);
    EXPECT_FLOAT_EQ(view.Width(), Tx(123));

    EXPECT_THROW(view.SetPicture(std::make_shared<ForeignPicture>()), Error);
    // A null picture empties the view.
    view.SetPicture(nullptr);
    EXPECT_EQ(view.GetPicture(), nullptr);

    EXPECT_FALSE(view.Visible());
    view.SetVisible(true);
    EXPECT_TRUE(view.Visible());
}

// The client area of a window as the screen shows it, row by row.
std::vector<COLORREF> Capture(HWND hwnd, int w, int h) {
    // One COLORREF per pixel, w * h in all, row 0 at the top.
    std::vector<COLORREF> px(static_cast<std::size_t>(w * h));
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi{};
    // A negative height makes a top-down DIB, so row 0 holds the top row of the window; 32 bits
    // per pixel gives one uint32 per pixel.
    bi.bmiHeader = {sizeof bi.bmiHeader, w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP shot = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, shot);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // Waits for GDI to finish the copy before the bits are read.
    GdiFlush();
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t v = static_cast<const std::uint32_t*>(bits)[i];
        // In a 32-bit DIB blue is the low byte and red is bits 16 to 23; RGB puts them back into
        // COLORREF order.
        px[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    SelectObject(mem, old);
    DeleteObject(shot);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return px;
}

TEST_F(FormTest, ViewPaintsThePicture) {
    Win32Form& f = Build();
    auto& view = form_->imgVIEW();
    // Left half red, right half blue.
    auto pic = SolidPicture(40, 20, RGB(255, 0, 0));
    // Bytes are blue, green, red, so 255, 0, 0 paints the right half blue.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) {
            std::uint8_t* p = pic->bits() + y * pic->stride() + x * 3;
            p[0] = 255, p[1] = 0, p[2] = 0;
        }
    view.SetVisible(true);
    form_->Show();
    struct Case {
        bool stretch;
        int width, height;  // of the client area
    };
    // At natural size the client area is the picture's 40x20; stretched, the view is 124x54
    // twips-converted pixels, its border taking 2 pixels each side, which leaves 120x50.
    for (const Case c : {Case{false, 40, 20}, Case{true, 120, 50}}) {
        SCOPED_TRACE(c.stretch ? "stretched" : "natural size");
        view.SetStretch(c.stretch);
        if (c.stretch) view.Move(0, 0, Tx(c.width + 4), Ty(c.height + 4));
        view.SetPicture(pic);
        // Paints at once, so the screen holds the new picture before it is captured.
        RedrawWindow(f.viewHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump(50);
        RECT client{};
        GetClientRect(f.viewHwnd(), &client);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        // Every pixel of the view, copied off the screen: red left, blue right, with a narrow
        // blend where the halves meet once scaled.
        const std::vector<COLORREF> shown = Capture(f.viewHwnd(), c.width, c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Skips the pixels near the middle, where scaling blends the halves: with width
                // 120, |2x + 1 - 120| <= 8 covers x = 56 to 63.
                if (c.stretch && std::abs(2 * x + 1 - c.width) <= 8) continue;
                // Left of the middle must be red, right of it blue.
                const COLORREF want = 2 * x < c.width ? RGB(255, 0, 0) : RGB(0, 0, 255);
                // Only the first five wrong pixels are reported; all of them are counted.
                if (shown[static_cast<std::size_t>(y * c.width + x)] != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex
                                  << shown[static_cast<std::size_t>(y * c.width + x)];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// ---- mouse, drops, timer --------------------------------------------------------------------

TEST_F(FormTest, MouseButtonsOnTheViewArriveInTwips) {
    Win32Form& f = Build();
    struct Case {
        UINT message;
        WPARAM keys;
        int button, shift;
    };
    // Buttons come as 1 left, 2 right, 4 middle; modifiers as 1 Shift, 2 Ctrl, 3 both.
    const Case cases[] = {
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, 2, 1},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 1, 2},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT | MK_CONTROL, 4, 3},
    };
    // The messages are posted, so they only arrive while the queue is pumped.
    for (const auto& c : cases) PostMessageW(f.viewHwnd(), c.message, c.keys, MAKELPARAM(10, 20));
    ASSERT_TRUE(PumpUntil([&] { return events_.mice.size() == std::size(cases); }, 2000));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(::testing::Message() << "message " << cases[i].message);
        EXPECT_EQ(events_.mice[i].button, cases[i].button);
        EXPECT_EQ(events_.mice[i].shift, cases[i].shift);
        // The position (10, 20) in pixels arrives in twips.
        EXPECT_FLOAT_EQ(events_.mice[i].x, Tx(10));
        EXPECT_FLOAT_EQ(events_.mice[i].y, Ty(20));
    }
}

TEST_F(FormTest, KeysTheWheelAndTheContextMenuKeyReachTheProgram) {
    Win32Form& f = Build();
    // Win32 key codes reach the program as the platform's key constants.
    SendMessageW(f.hwnd(), WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(f.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(events_.keys,
              (std::vector<std::pair<int, int>>{{lc::platform::kKeyRight, 0}, {lc::platform::kKeyEscape, 0}}));
    // Fine-grained wheels turn by less than a notch at a time; whole notches reach the program.
    for (const int delta : {-WHEEL_DELTA, 60, 60, 2 * WHEEL_DELTA, -40})
        SendMessageW(f.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    // Deltas -120, 60, 60, 240, -40 give -1, then nothing, then 1 once the two 60s add up to a
    // notch, then 2; the -40 is left over and raises nothing.
    EXPECT_EQ(events_.wheel, (std::vector<int>{-1, 1, 2}));
    // From the keyboard the context menu comes with no point; after a right-click it has one, and
    // the popup is already showing.
    SendMessageW(f.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(f.hwnd()), -1);
    SendMessageW(f.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(f.hwnd()), MAKELPARAM(40, 50));
    // Only the first call, from the keyboard (lParam -1), raises the event; the one with a point
    // comes after a right-click that already shows the popup.
    EXPECT_EQ(events_.contextMenus, 1);
}

// Two monitors side by side, each with a taskbar at its bottom; the window belongs to the one
// holding most of it, as MonitorFromWindow says.
const RECT kMonitors[2] = {{0, 0, 1920, 1080}, {1920, -100, 3200, 924}};
// Gives the monitor sharing the most area with the window's rectangle; on equal areas the first
// monitor wins, and a window off both monitors gets the first because its area of 0 still beats
// -1.
HMONITOR WINAPI MonitorHoldingMost(HWND window, DWORD) {
    RECT w{};
    GetWindowRect(window, &w);
    long best = -1;
    int index = 0;
    for (int i = 0; i < 2; ++i) {
        RECT common{};
        const long area =
            IntersectRect(&common, &w, &kMonitors[i]) ? (common.right - common.left) * (common.bottom - common.top) : 0;
        if (area > best) best = area, index = i;
    }
    // The handles are just 1 and 2, which MonitorInfo turns back into indices.
    return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(index + 1));
}
BOOL WINAPI MonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
    const auto i = reinterpret_cast<std::intptr_t>(monitor) - 1;
    // Any other handle, or a structure of the wrong size, fails as the system call would.
    if (i < 0 || i > 1 || info->cbSize != sizeof(MONITORINFO)) return FALSE;
    info->rcMonitor = kMonitors[i];
    info->rcWork = kMonitors[i];
    // The work area leaves out a 40-pixel taskbar at the bottom; full screen must use the whole
    // monitor instead.
    info->rcWork.bottom -= 40;
    return TRUE;
}

TEST_F(FormTest, FullScreenTakesTheWholeMonitorThatHoldsMostOfTheWindow) {
    Win32Form& f = Build();
    const lc::win32::MainWindow::MonitorCalls calls{MonitorHoldingMost, MonitorInfo};
    // The second window has 120 pixels on the first monitor and 380 on the second; the third has
    // 220 and 180.
    struct Case {
        RECT window;
        RECT area;
    } cases[] = {
        {{100, 100, 500, 400}, kMonitors[0]},
        {{1800, 100, 2300, 400}, kMonitors[1]},  // more of it on the second
        {{1700, 100, 2100, 400}, kMonitors[0]},  // more of it on the first
    };
    for (const auto& c : cases) {
        SetWindowPos(f.hwnd(), nullptr, c.window.left, c.window.top, c.window.right - c.window.left,
                     c.window.bottom - c.window.top, SWP_NOZORDER | SWP_NOACTIVATE);
        const RECT area = lc::win32::MainWindow::FullScreenArea(f.hwnd(), calls);
        EXPECT_TRUE(EqualRect(&area, &c.area))
            << c.window.left << ": " << area.left << "," << area.top << " " << area.right << "," << area.bottom;
    }
    const auto none = [](HWND, DWORD) -> HMONITOR { return nullptr; };
    // `+none` turns the lambda into a plain function pointer; with no monitor at all,
    // FullScreenArea fails.
    EXPECT_THROW((void)lc::win32::MainWindow::FullScreenArea(f.hwnd(), {+none, MonitorInfo}), Error);
}

TEST_F(FormTest, FullScreenKeepsTheProgramsMovesForWhenItEnds) {
    Win32Form& f = Build();
    f.Show();
    auto& w = form_->window();
    w.Move(Tx(30), Ty(40), Tx(400), Ty(300));
    // A visible list, to check that full screen hides it and that ending full screen brings it
    // back.
    form_->lstFile().SetFolder(L".");
    form_->lstFile().SetVisible(true);
    RECT before{};
    GetWindowRect(f.hwnd(), &before);
    w.SetFullScreen(true);
    EXPECT_TRUE(w.FullScreen());
    RECT full{}, view{};
    GetWindowRect(f.hwnd(), &full);
    // With the system's own monitor calls this time.
    const RECT area = lc::win32::MainWindow::FullScreenArea(f.hwnd());
    EXPECT_TRUE(EqualRect(&full, &area));
    GetClientRect(f.viewHwnd(), &view);  // the view fills it, without its border
    EXPECT_EQ(view.right, area.right - area.left);
    EXPECT_EQ(view.bottom, area.bottom - area.top);
    // The list box is hidden while full screen is on.
    EXPECT_FALSE(IsWindowVisible(f.listHwnd()));
    // The program sees the window as it will be when full screen ends.
    EXPECT_FLOAT_EQ(w.Width(), Tx(400));
    // The window reports its normal state, not maximized, while full screen.
    EXPECT_EQ(w.State(), WindowState::Normal);
    w.SetFullScreen(false);
    RECT after{};
    GetWindowRect(f.hwnd(), &after);
    // Ending full screen puts the window back exactly where it was.
    EXPECT_TRUE(EqualRect(&after, &before));
    EXPECT_TRUE(IsWindowVisible(f.listHwnd()));
    // A move while on takes effect when it ends.
    w.SetFullScreen(true);
    // A move while full screen changes only what the program sees; the window stays on the
    // full-screen area until full screen ends.
    w.Move(Tx(50), Ty(60), Tx(500), Ty(350));
    GetWindowRect(f.hwnd(), &full);
    EXPECT_TRUE(EqualRect(&full, &area));
    EXPECT_FLOAT_EQ(w.Width(), Tx(500));
    w.SetFullScreen(false);
    GetWindowRect(f.hwnd(), &after);
    // The move made during full screen is applied: left 50, width 500 pixels.
    EXPECT_EQ(after.left, 50);
    EXPECT_EQ(after.right - after.left, 500);
}

TEST_F(FormTest, TheViewsKeysReachTheWindowFromTheFileList) {
    Win32Form& f = Build();
    form_->lstFile().SetFolder(L".");
    // Ctrl+wheel goes to the view (nothing to zoom here); keys the list would take to jump to an
    // entry, and the view's other keys, reach the program.
    SendMessageW(f.listHwnd(), WM_KEYDOWN, 'R', 0);
    SendMessageW(f.listHwnd(), WM_KEYDOWN, VK_F11, 0);
    SendMessageW(f.listHwnd(), WM_KEYDOWN, VK_ADD, 0);
    SendMessageW(f.listHwnd(), WM_KEYDOWN, VK_DOWN, 0);  // the list's own
    // The default design passes R, F11 and the keypad plus on from the list; the down arrow stays
    // with the list.
    EXPECT_EQ(events_.keys, (std::vector<std::pair<int, int>>{{'R', 0}, {VK_F11, 0}, {VK_ADD, 0}}));
    const int notches = static_cast<int>(events_.wheel.size());
    SendMessageW(f.listHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), MAKELPARAM(10, 10));
    EXPECT_EQ(static_cast<int>(events_.wheel.size()), notches);  // a zoom, not a step
    SendMessageW(f.viewHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(events_.doubleClicks, 1);
}

// The modifiers GetKeyState reads on this thread, as if held.
void HoldModifiers(int shift) {
    // SetKeyboardState changes only this thread's key state; 0x80 marks a key as down for
    // GetKeyState.
    BYTE state[256]{};
    GetKeyboardState(state);
    state[VK_SHIFT] = (shift & lc::platform::kShiftKey) ? 0x80 : 0;
    state[VK_CONTROL] = (shift & lc::platform::kCtrlKey) ? 0x80 : 0;
    state[VK_MENU] = (shift & lc::platform::kAltKey) ? 0x80 : 0;
    SetKeyboardState(state);
}

TEST_F(FormTest, TheFileListHandsOverTheKeysItIsGivenWithTheirModifiers) {
    using lc::platform::kAltKey, lc::platform::kAnyModifiers, lc::platform::kCtrlKey, lc::platform::kOrShift,
        lc::platform::kShiftKey;
    auto design = lc::frmLC::Design();
    // kOrShift passes the key with or without Shift; kAnyModifiers passes it with any modifiers;
    // otherwise the modifiers must match exactly.
    design.listKeys = {{'R', 0}, {VK_DELETE, kOrShift}, {'S', kCtrlKey}, {VK_ADD, kAnyModifiers}};
    Win32Form& f = Build(design);
    struct Case {
        int key, shift;
        bool handed;
    } cases[] = {
        {'R', 0, true},
        {'R', kShiftKey, false},
        {'R', kCtrlKey, false},
        {VK_DELETE, 0, true},
        {VK_DELETE, kShiftKey, true},
        {VK_DELETE, kCtrlKey, false},
        {'S', kCtrlKey, true},
        {'S', 0, false},
        {'S', kCtrlKey | kShiftKey, false},
        {VK_ADD, 0, true},
        {VK_ADD, kCtrlKey | kAltKey, true},
        {VK_F11, 0, false},
    };
    for (const auto& c : cases) {
        events_.keys.clear();
        HoldModifiers(c.shift);
        SendMessageW(f.listHwnd(), WM_KEYDOWN, static_cast<WPARAM>(c.key), 0);
        const auto want =
            c.handed ? std::vector<std::pair<int, int>>{{c.key, c.shift}} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(events_.keys, want) << "key " << c.key << ", shift " << c.shift;
    }
    // Releases the modifiers so that no later test sees them held.
    HoldModifiers(0);
}

TEST_F(FormTest, DropsArriveAfterTheDropHasReturned) {
    Win32Form& f = Build();
    // QueueDrop raises no event inside the call; each drop arrives later through the message
    // queue.
    f.QueueDrop({L"C:\\pictures\\a.jpg", L"C:\\pictures\\b.gif"});
    f.QueueDrop({});  // dropped text: no files
    EXPECT_TRUE(events_.drops.empty());
    ASSERT_TRUE(PumpUntil([&] { return events_.drops.size() == 2; }, 2000));
    EXPECT_EQ(events_.drops[0], (std::vector<std::wstring>{L"C:\\pictures\\a.jpg", L"C:\\pictures\\b.gif"}));
    // A drop with no files still raises the event, with an empty list.
    EXPECT_TRUE(events_.drops[1].empty());
}

TEST_F(FormTest, TimerTicksOnlyWhileEnabled) {
    auto design = lc::frmLC::Design();
    // Shortens the design's interval to 40 ms so ticks come quickly.
    design.timerInterval = 40;
    Build(design);
    auto& timer = form_->SlideShow();
    EXPECT_EQ(timer.Interval(), 40);
    EXPECT_FALSE(timer.Enabled());
    // A timer that is not enabled never ticks, not even over 150 ms.
    Pump(150);
    EXPECT_EQ(events_.timers, 0);

    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(PumpUntil([&] { return events_.timers >= 2; }, 3000));
    timer.SetEnabled(false);
    // Disabling an already disabled timer changes nothing.
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    Pump(20);  // a tick already queued may still arrive
    const int ticks = events_.timers;
    Pump(200);
    EXPECT_EQ(events_.timers, ticks);

    // A design that starts with the timer running.
    design.timerEnabled = true;
    // Replaces the first form, whose timer goes with it; the tick count carries over, so only
    // ticks from the new form can pass it.
    Build(design);
    EXPECT_TRUE(form_->SlideShow().Enabled());
    EXPECT_TRUE(PumpUntil([&] { return events_.timers > ticks; }, 3000));
}

}  // namespace
