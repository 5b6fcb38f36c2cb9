/*
 * Stands in for the platform services and form controls so tests can drive the program and inspect
 * what it did. Nearly every call first goes through Check, which appends the operation's name to
 * `log` and throws Error when that name is in `failing`. CreateForm builds a FakeForm whose
 * window, view, list, timer and menu items keep a reference back to this object and send user-like
 * actions (UserResize, UserSetState, UserClick, Tick) to the FormEvents given there, so CreateForm
 * must come before any of them. File commands work on in-memory maps (`pictures`, `folders`,
 * `openable`, `fileIndex`), and CheckSame compares a file's identity before each change. A
 * file-scope pointer to the most recently constructed double lets TraceCaught collect caught
 * errors into its `traces`.
 */
#include "tests/unit/FakePlatform.h"

#include <cmath>
#include <cwctype>

#include "platform/FileNames.h"
#include "platform/NumberFormat.h"

namespace lc::test {

namespace {

void CheckSize(float v) {
    // NaN, infinities and negatives are rejected; zero is allowed.
    if (!std::isfinite(v) || v < 0) throw Error("invalid size");
}

std::string Narrow(const std::wstring& w) {
    // Each wide character is converted to char one at a time, with no encoding. LoadPicture uses
    // the result only for its error text.
    return std::string(w.begin(), w.end());
}

}  // namespace

namespace {
FakePlatform* current = nullptr;  // the double of the running test, which the trace goes to
}  // namespace

FakePlatform::FakePlatform() {
    // The most recently constructed double is the one that receives traces.
    current = this;
}
FakePlatform::~FakePlatform() {
    // `current` is cleared only if it still points here, so destroying an older double does not
    // detach a newer one.
    if (current == this) current = nullptr;
}

void FakePlatform::Check(const std::string& op) {
    // The name is logged before the failure check, so a call made to fail still appears in `log`.
    log.push_back(op);
    if (failing.count(op)) throw Error(op + " failed");
}

FakeForm& FakePlatform::form() {
    // This is valid only after CreateForm. `form_` does not own the form; the caller holds the
    // returned pointer.
    return *form_;
}

std::unique_ptr<Form> FakePlatform::CreateForm(const FormDesign& d, FormEvents& ev) {
    // Only a pointer is kept, so the FormEvents object must outlive every control that raises
    // events.
    events = &ev;
    auto f = std::make_unique<FakeForm>(*this, d);
    form_ = f.get();
    return f;
}

int FakePlatform::MsgBox(const std::wstring& text, int flags, const std::wstring& title) {
    Check("Services.MsgBox");
    boxes.push_back({text, flags, title});
    // The hook runs while the box is open, which lets a test make things happen during a modal
    // message.
    if (duringMsgBox) duringMsgBox();
    // Queued answers are used in order; once they run out every box answers kMbOk.
    if (msgBoxAnswers.empty()) return kMbOk;
    const int a = msgBoxAnswers.front();
    msgBoxAnswers.erase(msgBoxAnswers.begin());
    return a;
}

void FakePlatform::ClipboardClear() {
    Check("Services.ClipboardClear");
    clipboardCleared = true;
    clipboardPicture = nullptr;
}

void FakePlatform::ClipboardSetPicture(const Picture& picture, int format, int quarters) {
    Check("Services.ClipboardSetPicture");
    // The picture is kept by address, so it must stay alive as long as the test looks at
    // `clipboardPicture`.
    clipboardPicture = &picture;
    clipboardFormat = format;
    clipboardQuarters = quarters;
}

PicturePtr FakePlatform::LoadPicture(const std::wstring& path) {
    Check("Services.LoadPicture");
    // The order of outcomes is cancellation first, then an unknown path, then the load itself.
    if (cancelled.count(path)) throw platform::Cancelled();
    const auto it = pictures.find(path);
    if (it == pictures.end()) throw Error("not a picture: " + Narrow(path));
    FileIdentity file = IdentityOf(path);
    // A path in `held` reuses its kept index and does not count as a decode; any other load
    // increments `decodes`.
    if (const auto kept = held.find(path); kept != held.end())
        file.index = kept->second;
    else
        ++decodes;
    return std::make_shared<FakePicture>(path, it->second.first, it->second.second, file);
}

void FakePlatform::ReadAhead(const std::wstring& path) {
    Check("Services.ReadAhead");
    readAhead.push_back(path);
}

void FakePlatform::SavePicture(const Picture& picture, const std::wstring& path) {
    Check("Services.SavePicture");
    saved.push_back(path);
    // The static_cast works only for pictures made by this double's LoadPicture.
    savedFrom.push_back(static_cast<const FakePicture&>(picture).path);
}

std::wstring FakePlatform::Dir(const std::wstring& path) {
    Check("Services.Dir");
    const auto it = dirNames.find(path);
    // An unknown path gives an empty string rather than an error.
    return it == dirNames.end() ? L"" : it->second;
}

std::int64_t FakePlatform::FileLen(const std::wstring& path) {
    Check("Services.FileLen");
    const auto it = fileLengths.find(path);
    if (it == fileLengths.end()) throw Error("file not found");
    return it->second;
}

std::wstring FakePlatform::Format(double value, const std::wstring& pattern) {
    Check("Services.Format");
    // Formatting uses the double's `thousands` separator setting.
    return FormatNumber(value, pattern, thousands);
}

std::wstring FakePlatform::LCase(const std::wstring& text) {
    Check("Services.LCase");
    std::wstring r = text;
    // Each character is lowered by towlower under the current C locale. Every LCase call is
    // logged, including those made by the list double.
    for (auto& c : r) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return r;
}

std::uint32_t FakePlatform::Shell(const std::wstring& program, const std::wstring& commandLine, int) {
    Check("Services.Shell");
    started.emplace_back(program, commandLine);
    // The window style argument is ignored; each start returns the same `nextTask`.
    return nextTask;
}

std::wstring FakePlatform::Command() {
    Check("Services.Command");
    return UnquoteCommandLine(command);  // as the program reads its command line
}
std::wstring FakePlatform::AppPath() {
    Check("Services.AppPath");
    return appPath;
}
std::wstring FakePlatform::AppEXEName() {
    Check("Services.AppEXEName");
    return exeName;
}
int FakePlatform::AppMajor() {
    Check("Services.AppMajor");
    return major;
}
int FakePlatform::AppMinor() {
    Check("Services.AppMinor");
    return minor;
}
float FakePlatform::ScreenWidth() {
    Check("Services.ScreenWidth");
    // Pixels times twips per pixel, so 1024 pixels at 15 gives 15360.
    return static_cast<float>(screenPxW) * tpp;
}
float FakePlatform::ScreenHeight() {
    Check("Services.ScreenHeight");
    return static_cast<float>(screenPxH) * tpp;
}
float FakePlatform::TwipsPerPixelX() {
    Check("Services.TwipsPerPixelX");
    return tpp;
}
float FakePlatform::TwipsPerPixelY() {
    Check("Services.TwipsPerPixelY");
    return tpp;
}
void FakePlatform::DoEvents() {
    Check("Services.DoEvents");
    if (onDoEvents) {
        // The hook is cleared before it runs, so a hook that installs another leaves that one for
        // the next DoEvents call.
        auto hook = std::move(onDoEvents);  // one pending batch per call
        onDoEvents = nullptr;
        hook();
    }
}
std::wstring FakePlatform::OpenFileDialog(const std::wstring& pattern, const std::wstring& folder) {
    Check("Services.OpenFileDialog");
    openDialogs.emplace_back(pattern, folder);
    return openDialogAnswer;
}

void FakePlatform::SetDesktopWallpaper(const std::wstring& path) {
    Check("Services.SetDesktopWallpaper");
    wallpapers.push_back(path);
}

// ---- window ----

float FakeWindow::Left() const {
    p_.Check("Window.Left");
    return left;
}
float FakeWindow::Top() const {
    p_.Check("Window.Top");
    return top;
}
float FakeWindow::Width() const {
    p_.Check("Window.Width");
    return width;
}
float FakeWindow::Height() const {
    p_.Check("Window.Height");
    return height;
}
void FakeWindow::Move(float l, float t, float w, float h) {
    p_.Check("Window.Move");
    // A minimized or maximized window throws before the sizes are checked, and no resize event
    // fires.
    if (state != WindowState::Normal) throw Error("a minimized or maximized window cannot be moved");
    CheckSize(w);
    CheckSize(h);
    left = l, top = t, width = w, height = h;
    // Form_Resize fires only after all four values are stored, so the handler reads the new
    // geometry.
    p_.events->Form_Resize();
}
WindowState FakeWindow::State() const {
    p_.Check("Window.State");
    return state;
}
std::wstring FakeWindow::Title() const {
    p_.Check("Window.Title");
    return title;
}
void FakeWindow::SetTitle(const std::wstring& t) {
    p_.Check("Window.SetTitle");
    title = t;
    // Every title ever set is kept in order on the platform.
    p_.titles.push_back(t);
}
void FakeWindow::PopupMenuAtCentre() {
    p_.Check("Window.PopupMenuAtCentre");
    ++centredPopups;
}

void FakeWindow::Close() {
    p_.Check("Window.Close");
    closeAsked = true;
}

void FakeWindow::PopupMenu() {
    p_.Check("Window.PopupMenu");
    ++popups;
}
void FakeWindow::UserResize(float w, float h) {
    // A user action bypasses Check, so it is not logged and cannot be made to fail.
    width = w, height = h;
    p_.events->Form_Resize();
}
void FakeWindow::UserSetState(WindowState s) {
    // The normal size is saved only when leaving Normal, and restoring Normal brings it back.
    // Minimizing keeps the current size.
    if (state == WindowState::Normal) normalWidth = width, normalHeight = height;
    state = s;
    // Maximizing takes the screen size through the logged ScreenWidth and ScreenHeight.
    if (s == WindowState::Maximized) width = p_.ScreenWidth(), height = p_.ScreenHeight();
    if (s == WindowState::Normal) width = normalWidth, height = normalHeight;
    p_.events->Form_Resize();
}

bool FakeWindow::FullScreen() const {
    p_.Check("Window.FullScreen");
    return fullScreen;
}
void FakeWindow::SetFullScreen(bool on) {
    p_.Check("Window.SetFullScreen");
    fullScreen = on;
}

// ---- picture view ----

void FakeView::SetPicture(PicturePtr pic) {
    p_.Check("View.SetPicture");
    picture = std::move(pic);
    // A new picture always starts unturned, and so does a null one.
    quarters = 0;
    if (!stretch && picture) {
        // Natural size plus a border of two pixels on each side.
        width = static_cast<float>(picture->PixelWidth() + 4) * p_.tpp;
        height = static_cast<float>(picture->PixelHeight() + 4) * p_.tpp;
    }
}
PicturePtr FakeView::GetPicture() const {
    p_.Check("View.GetPicture");
    return picture;
}
bool FakeView::Stretch() const {
    p_.Check("View.Stretch");
    return stretch;
}
void FakeView::SetStretch(bool on) {
    p_.Check("View.SetStretch");
    stretch = on;
}
bool FakeView::Visible() const {
    p_.Check("View.Visible");
    return visible;
}
void FakeView::SetVisible(bool on) {
    p_.Check("View.SetVisible");
    visible = on;
}
float FakeView::Left() const {
    p_.Check("View.Left");
    return left;
}
float FakeView::Top() const {
    p_.Check("View.Top");
    return top;
}
float FakeView::Width() const {
    p_.Check("View.Width");
    return width;
}
float FakeView::Height() const {
    p_.Check("View.Height");
    return height;
}
void FakeView::SetWidth(float w) {
    p_.Check("View.SetWidth");
    CheckSize(w);
    width = w;
}
void FakeView::SetHeight(float h) {
    p_.Check("View.SetHeight");
    CheckSize(h);
    height = h;
}
void FakeView::Move(float l, float t, float w, float h) {
    p_.Check("View.Move");
    CheckSize(w);
    CheckSize(h);
    left = l, top = t, width = w, height = h;
}

void FakeView::Pan(PanMove move) {
    p_.Check("View.Pan");
    pans.push_back(move);
}

void FakeView::Zoom(ZoomMove move) {
    p_.Check("View.Zoom");
    zooms.push_back(move);
}

void FakeView::Turn(int q) {
    p_.Check("View.Turn");
    // With no picture the call is logged but the turn count does not change.
    if (!picture) return;
    // The count is kept in 0 to 3 even for negative turns: 0 plus -1 gives (-1 % 4 + 4) % 4 = 3.
    quarters = ((quarters + q) % 4 + 4) % 4;
    if (!stretch) {
        // An odd count swaps the picture's width and height before the border is added.
        const bool side = quarters % 2 != 0;
        width = static_cast<float>((side ? picture->PixelHeight() : picture->PixelWidth()) + 4) * p_.tpp;
        height = static_cast<float>((side ? picture->PixelWidth() : picture->PixelHeight()) + 4) * p_.tpp;
    }
}

int FakeView::Quarters() const {
    p_.Check("View.Quarters");
    return quarters;
}

void FakeView::ShowNote(const std::wstring& text) {
    p_.Check("View.ShowNote");
    notes.push_back(text);
}

// ---- file list ----

// Entries compared by their lower-case forms, as the list selects them.
void FakeList::RemoveName(const std::wstring& name) {
    // Only the first match is removed, and an unknown name changes nothing. The selection is
    // cleared if it was the removed entry and moved down one if it came after it; no click event
    // is raised.
    p_.Check("List.RemoveName");
    const std::wstring lower = p_.LCase(name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (p_.LCase(entries[i]) != lower) continue;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        if (index == static_cast<int>(i))
            index = -1;
        else if (index > static_cast<int>(i))
            --index;
        return;
    }
}
// A renamed entry keeps its place; the double's pattern is matched by extension alone.
void FakeList::RenameEntry(const std::wstring& from, const std::wstring& to) {
    // If the new extension is not in the pattern, the entry is dropped and the selection cleared.
    // Otherwise it is replaced in place and selected. Neither path raises a click event.
    p_.Check("List.RenameEntry");
    const std::wstring lower = p_.LCase(from);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (p_.LCase(entries[i]) != lower) continue;
        const auto dot = to.rfind(L'.');
        const std::wstring ext = dot == std::wstring::npos ? L"" : p_.LCase(to.substr(dot + 1));
        // The extension must appear in the pattern followed by ';' or at its end. With
        // "*.jpg;*.gif", "a.gif" is kept and "a.txt" is dropped; a name without a dot looks for
        // "*." alone.
        if (p_.LCase(pattern).find(L"*." + ext + L";") == std::wstring::npos &&
            !p_.LCase(pattern).ends_with(L"*." + ext)) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            index = -1;
            return;
        }
        entries[i] = to;
        index = static_cast<int>(i);
        return;
    }
}
void FakeList::SetFolder(const std::wstring& f) {
    p_.Check("List.SetFolder");
    const auto it = p_.folders.find(f);
    // An unknown folder throws before `folder`, `entries` or `index` change.
    if (it == p_.folders.end()) throw Error("folder not found");
    folder = f;
    entries = it->second;
    index = -1;  // a new folder starts with nothing selected, without a notification
}
std::wstring FakeList::Folder() const {
    p_.Check("List.Folder");
    return folder;
}
std::wstring FakeList::Pattern() const {
    // Not routed through Check, so it is never logged and cannot be made to fail.
    return pattern;
}
int FakeList::ListCount() const {
    p_.Check("List.ListCount");
    return static_cast<int>(entries.size());
}
std::wstring FakeList::List(int i) const {
    p_.Check("List.List");
    if (i < 0 || i >= static_cast<int>(entries.size())) throw Error("no such entry");
    return entries[static_cast<std::size_t>(i)];
}
int FakeList::ListIndex() const {
    p_.Check("List.ListIndex");
    return index;
}
void FakeList::SetListIndex(int i) {
    p_.Check("List.SetListIndex");
    // -1, meaning no selection, is accepted; any other out-of-range index throws.
    if (i < -1 || i >= static_cast<int>(entries.size())) throw Error("no such entry");
    // Setting the same index raises no event and does not count as a notification.
    if (i == index) return;
    index = i;
    ++notifications;
    p_.events->lstFile_Click();
}
// The lower-case forms compared entry by entry, the first match selected.
void FakeList::SelectName(const std::wstring& name) {
    p_.Check("List.SelectName");
    const std::wstring wanted = p_.LCase(name);
    // ListCount, List and SetListIndex are each logged, and a name with no match leaves the
    // selection as it was.
    const int count = ListCount();
    for (int i = 0; i < count; ++i) {
        if (p_.LCase(List(i)) == wanted) {
            SetListIndex(i);
            return;
        }
    }
}
std::wstring FakeList::FileName() const {
    p_.Check("List.FileName");
    // With nothing selected the result is an empty name.
    return index < 0 ? L"" : entries[static_cast<std::size_t>(index)];
}
std::vector<std::wstring> FakeList::FolderNames(const std::wstring&) const {
    p_.Check("List.FolderNames");
    const auto it = p_.openable.find(folder);
    // The override is looked up by the list's current folder, not by the argument; without one,
    // the shown entries are returned.
    return it == p_.openable.end() ? entries : it->second;
}
void FakeList::PrepareFolderNames(const std::wstring&) {
    p_.Check("List.PrepareFolderNames");
    ++prepared;
}
bool FakeList::Visible() const {
    p_.Check("List.Visible");
    return visible;
}
void FakeList::SetVisible(bool on) {
    p_.Check("List.SetVisible");
    visible = on;
}
float FakeList::Top() const {
    p_.Check("List.Top");
    return top;
}
void FakeList::SetTop(float t) {
    p_.Check("List.SetTop");
    top = t;
}
void FakeList::UserClick(int i) {
    // Like SetListIndex, but unlogged and with no range check.
    if (i == index) return;
    index = i;
    ++notifications;
    p_.events->lstFile_Click();
}

// ---- timer, menu, form ----

bool FakeTimer::Enabled() const {
    p_.Check("Timer.Enabled");
    return enabled;
}
void FakeTimer::SetEnabled(bool on) {
    p_.Check("Timer.SetEnabled");
    enabled = on;
}
int FakeTimer::Interval() const {
    return interval;
}
void FakeTimer::Tick() {
    // A disabled timer drops the tick, and ticks are never logged.
    if (enabled) p_.events->SlideShow_Timer();
}

std::wstring FakeMenuItem::Caption() const {
    // The item's name is part of the logged operation, for example "Menu.mnuINFO.Caption".
    p_.Check("Menu." + name_ + ".Caption");
    return caption;
}
void FakeMenuItem::SetCaption(const std::wstring& c) {
    p_.Check("Menu." + name_ + ".SetCaption");
    caption = c;
}

FakeForm::FakeForm(FakePlatform& p, const FormDesign& d) : win(p), view(p), list(p), timer(p) {
    // The frame of the fake window is exactly the program's margins.
    win.width = d.clientWidth + 120;
    win.height = d.clientHeight + 400;
    view.left = d.view.left, view.top = d.view.top, view.width = d.view.width, view.height = d.view.height;
    view.stretch = d.viewStretch;
    list.top = d.list.top;
    list.visible = d.listVisible;
    list.pattern = d.listPattern;
    timer.enabled = d.timerEnabled;
    timer.interval = d.timerInterval;
    listKeys = d.listKeys;
    // Names are looked up by the numeric value of MenuId, so this table's order must follow the
    // enumeration.
    static const char* const names[] = {"mnuVER",  "mnuINFO",   "mnuCLIPCOPY", "mnuSETWALL",   "Z_sep4",
                                        "mnuHALF", "mnuDOUBLE", "Z_sep2",      "mnuINSCREEN",  "mnuFULL",
                                        "Z_sep0",  "mnuCLONE",  "Z_sep1",      "mnuSLIDESHOW", "mnuBROWSE"};
    for (const auto& item : d.popup) {
        auto m = std::make_unique<FakeMenuItem>(p, names[static_cast<int>(item.id)]);
        m->caption = item.caption;
        m->enabled = item.enabled;
        // `order` keeps the design's order, while `items` is looked up by id.
        order.push_back(item.id);
        items[item.id] = std::move(m);
    }
}

MenuItem& FakeForm::menu(MenuId id) {
    // at() throws std::out_of_range for an id that the design did not include.
    return *items.at(id);
}

}  // namespace lc::test

namespace lc::platform {

void TraceCaught(const char* where, const Error& failure) noexcept {
    // With no double alive the trace is dropped; nothing here may throw.
    if (test::current) test::current->traces.push_back(std::string(where) + ": " + failure.what());
}

}  // namespace lc::platform

namespace lc::test {

FileIdentity FakePlatform::IdentityOf(const std::wstring& path) const {
    // Absolute already in these tests; the index tells files apart as a volume's file index does.
    const auto moved = fileIndex.find(path);
    // A renamed or moved file keeps the index stored in `fileIndex`, and any other path gets the
    // hash of its text. The same path therefore always gives the same index.
    return {path, 7, moved != fileIndex.end() ? moved->second : std::hash<std::wstring>{}(path), 100, 200};
}

void FakePlatform::CheckSame(const FileIdentity& file) {
    // The checks run in this order: the file is gone, the name now points to a different index,
    // then the file is marked as changed.
    if (!pictures.count(file.path)) throw Error("The file is no longer there");
    if (IdentityOf(file.path).index != file.index) throw Error("The name now leads to another file");
    if (changed.count(file.path)) throw Error("The file has been changed or replaced since it was opened");
}

bool FakePlatform::RecycleFile(const FileIdentity& file) {
    Check("Services.RecycleFile");
    CheckSame(file);
    // The hook runs after the identity check, so a test can alter files partway through a command.
    if (duringFileCommand) duringFileCommand();
    // A false `recycleAnswer` leaves every map untouched.
    if (!recycleAnswer) return false;
    recycled.push_back(file.path);
    pictures.erase(file.path);
    // The folder keeps its trailing backslash, so "C:\p\a.jpg" splits into "C:\p\" and "a.jpg". A
    // path without a backslash gives an empty folder and the whole path as the name.
    const auto slash = file.path.rfind(L'\\');
    std::erase(folders[file.path.substr(0, slash + 1)], file.path.substr(slash + 1));
    if (const auto it = openable.find(file.path.substr(0, slash + 1)); it != openable.end())
        std::erase(it->second, file.path.substr(slash + 1));
    return true;
}

std::wstring FakePlatform::AskFileName(const std::wstring& name) {
    Check("Services.AskFileName");
    renameAsked.push_back(name);
    if (duringFileCommand) duringFileCommand();
    return renameAnswer;
}

void FakePlatform::RenameFile(const FileIdentity& file, const std::wstring& newName) {
    Check("Services.RenameFile");
    CheckSame(file);
    const auto slash = file.path.rfind(L'\\');
    const std::wstring target = file.path.substr(0, slash + 1) + newName;
    // A rename that differs only in case is allowed even though the target is then found in
    // `pictures`.
    if (LCase(target) != LCase(file.path) && pictures.count(target))
        throw Error("A file of that name is there already");
    renamed.emplace_back(file.path, newName);
    // `auto` makes a copy here, so the value survives erasing its source entry.
    const auto size = pictures[file.path];
    pictures.erase(file.path);
    pictures[target] = size;
    // The file keeps its index under its new name.
    fileIndex.erase(file.path);
    fileIndex[target] = file.index;
}

TurnPlan FakePlatform::PlanTurn(const FileIdentity& file, int) {
    Check("Services.PlanTurn");
    CheckSame(file);
    const auto it = turnPlans.find(file.path);
    // A file with no planned turn gets a default-constructed TurnPlan.
    return it == turnPlans.end() ? TurnPlan{} : it->second;
}

void FakePlatform::SaveTurn(const FileIdentity& file, int quarters, bool cutEdges) {
    Check("Services.SaveTurn");
    CheckSame(file);
    turnsSaved.emplace_back(file.path, quarters);
    turnsCut.push_back(cutEdges);
}

void FakePlatform::ForgetFile(const std::wstring& path) {
    Check("Services.ForgetFile");
    forgotten.push_back(path);
}

void FakePlatform::ClipboardSetText(const std::wstring& text) {
    Check("Services.ClipboardSetText");
    clipboardText = text;
}

std::wstring FakePlatform::PickFolder(const std::wstring& title, const std::wstring& folder) {
    Check("Services.PickFolder");
    folderDialogs.emplace_back(title, folder);
    if (duringFileCommand) duringFileCommand();
    return folderAnswer;
}

void FakePlatform::Relocate(const std::wstring& from, const std::wstring& to, bool keep) {
    const auto split = [](const std::wstring& path) {
        const auto slash = path.rfind(L'\\');
        return std::pair{path.substr(0, slash + 1), path.substr(slash + 1)};
    };
    const auto [fromDir, fromName] = split(from);
    const auto [toDir, toName] = split(to);
    pictures[to] = pictures[from];
    // A copy gets a fresh index from its own path, while a move carries over the source's index.
    // That index is read before `fileIndex.erase(from)` below, which would otherwise lose a stored
    // override.
    fileIndex[to] = keep ? std::hash<std::wstring>{}(to) : IdentityOf(from).index;
    if (keep) return;
    pictures.erase(from);
    fileIndex.erase(from);
    std::erase(folders[fromDir], fromName);
    if (const auto it = openable.find(fromDir); it != openable.end()) std::erase(it->second, fromName);
    // Only a known destination folder gets the new name, re-sorted by lower-case name; `openable`
    // is not updated for the destination.
    if (const auto it = folders.find(toDir); it != folders.end()) {
        it->second.push_back(toName);
        std::sort(it->second.begin(), it->second.end(),
                  [&](const auto& a, const auto& b) { return LCase(a) < LCase(b); });
    }
}

FileIdentity FakePlatform::TransferFile(const FileIdentity& file, const std::wstring& folder, Transfer how) {
    Check("Services.TransferFile");
    CheckSame(file);
    const auto slash = file.path.rfind(L'\\');
    // Only a move into the file's own folder is refused, compared without case; a copy there takes
    // the clash path below.
    if (how == Transfer::Move && LCase(folder) == LCase(file.path.substr(0, slash + 1)))
        throw Error("The file is in that folder already.");
    if (duringFileCommand) duringFileCommand();
    std::wstring target = folder + file.path.substr(slash + 1);
    if (pictures.count(target)) {
        // A cancelled clash returns an empty identity and records nothing.
        if (clashCancelled) return {};
        // A clash gets the "copy of " prefix once; the name is not checked again.
        target = folder + L"copy of " + file.path.substr(slash + 1);
    }
    transfers.push_back({file.path, folder, how});
    Relocate(file.path, target, how == Transfer::Copy);
    // The identity is read after Relocate, so it carries the index that Relocate stored.
    return IdentityOf(target);
}

void FakePlatform::MoveBack(const FileIdentity& file, const std::wstring& path) {
    Check("Services.MoveBack");
    CheckSame(file);
    // An occupied old path throws before anything is recorded or moved.
    if (pictures.count(path)) throw Error("Another file has taken its old name since.");
    movedBack.emplace_back(file.path, path);
    Relocate(file.path, path, false);
}

void FakePlatform::ShowInExplorer(const std::wstring& path) {
    Check("Services.ShowInExplorer");
    // Only files still in `pictures` can be shown.
    if (!pictures.count(path)) throw Error("The file is no longer there.");
    explored.push_back(path);
}

}  // namespace lc::test
