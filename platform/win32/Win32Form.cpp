/*
 * Implements a window form on raw Win32: a main window holding a picture view, a file list box, a
 * slide timer and a popup menu, with positions given in twips and converted through Metrics. The
 * constructor creates the windows and stores the Win32Form pointer in the user data of both custom
 * windows, so MainProc and ViewProc route messages to OnMain and OnView, which turn them into
 * calls on events, mostly through Raise. MainWindow, View, FileListBox, SlideTimer and PopupItem
 * hold a reference to the form and work on its window handles. Drops from OLE or WM_DROPFILES are
 * queued and delivered by a posted message. The view caches a scaled copy between paints and asks
 * the loader for sharper pixels.
 */
#include "platform/win32/Win32Form.h"

#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "platform/Resample.h"
#include "platform/win32/Trace.h"

namespace lc::win32 {

using platform::Error;

namespace {

constexpr wchar_t kMainClass[] = L"LumicrestWindow";
constexpr wchar_t kViewClass[] = L"LumicrestView";
// Menu command ids are MenuId plus 100, so lower ids, such as the 0 that TrackPopupMenu returns
// when nothing is chosen, are never taken as menu items.
constexpr UINT kMenuBase = 100;
constexpr UINT_PTR kTimerId = 1;
// Private messages: one is posted for each queued drop, and one when sharper pixels are ready.
constexpr UINT kDropMessage = WM_APP + 1;
constexpr UINT kSharperMessage = WM_APP + 2;

// Rejects NaN, infinity and negative values; zero is allowed.
void CheckSize(float v) {
    if (!std::isfinite(v) || v < 0) throw Error("invalid size");
}

// Rounds half away from zero, so 7.5 gives 8 and -7.5 gives -8.
int Round(float v) {
    return static_cast<int>(std::lround(v));
}

// Files dropped on the picture view arrive here. Every drop is accepted, so that dropped text
// reaches the program too (as a drop that holds no file); the drop itself is handled after
// Drop() returns, so the drag source is not kept waiting by a message box.
class DropTarget final : public IDropTarget {
public:
    explicit DropTarget(Win32Form& f) : f_(f) {}
    // Only IUnknown and IDropTarget are offered, and a successful query adds a reference as COM
    // requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;  // COM objects own themselves through their count
        return n;
    }
    // Keeps only copy, link and move from the offered effects and prefers copy: copy with move
    // gives copy, while link with move stays both.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE;
        if (*effect & DROPEFFECT_COPY) *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    // Gives the same answer as DragEnter, which never looks at the data object.
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        return DragEnter(nullptr, keys, pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    // Reads file paths only if the data holds CF_HDROP. Any other data, such as text, yields an
    // empty list, which is still queued.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        std::vector<std::wstring> files;
        FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data && SUCCEEDED(data->GetData(&fmt, &medium))) {
            const auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
            if (drop) {
                // The index 0xFFFFFFFF asks for the number of files.
                const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
                for (UINT i = 0; i < count; ++i) {
                    // The first call gives the length without the null. The string is sized to
                    // that, and the second call writes into it, counting the null that
                    // std::wstring keeps past its end.
                    std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
                    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
                    files.push_back(std::move(path));
                }
                GlobalUnlock(medium.hGlobal);
            }
            ReleaseStgMedium(&medium);
        }
        *effect &= DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE;
        if (*effect & DROPEFFECT_COPY) *effect = DROPEFFECT_COPY;
        f_.QueueDrop(std::move(files));
        return S_OK;
    }

private:
    Win32Form& f_;
    // Starts at 1 for the creator's reference, which the form either keeps in dropTarget_ or
    // releases.
    ULONG refs_ = 1;
};

void RegisterClasses(HINSTANCE instance, WNDPROC mainProc, WNDPROC viewProc) {
    // The static flag registers the classes once per process, however many forms are made.
    static bool done = false;
    if (done) return;
    WNDCLASSEXW wc{sizeof wc};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = mainProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    // A system colour index plus one is how a class names a system-colour background brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainClass;
    if (!RegisterClassExW(&wc)) Fail("cannot register the window class");
    WNDCLASSEXW vc{sizeof vc};
    // The view is redrawn whole on every resize, since a stretched picture changes everywhere.
    vc.style = CS_HREDRAW | CS_VREDRAW;
    vc.lpfnWndProc = viewProc;
    vc.hInstance = instance;
    vc.hCursor = wc.hCursor;
    vc.lpszClassName = kViewClass;
    if (!RegisterClassExW(&vc)) Fail("cannot register the view class");
    done = true;
}

}  // namespace

// Twips to pixels: with tppX at 15, 1440 twips gives 96 pixels.
int Metrics::PxX(float twips) const {
    return Round(twips / tppX);
}
int Metrics::PxY(float twips) const {
    return Round(twips / tppY);
}

// ---- main window ----

RECT MainWindow::Rect() const {
    RECT r{};
    if (!GetWindowRect(f_.hwnd_, &r)) Fail("cannot read the window's size");
    return r;
}
// Reads the screen position of the outer frame and converts it back to twips.
float MainWindow::Left() const {
    return static_cast<float>(Rect().left) * f_.m_.tppX;
}
float MainWindow::Top() const {
    return static_cast<float>(Rect().top) * f_.m_.tppY;
}
float MainWindow::Width() const {
    const RECT r = Rect();
    return static_cast<float>(r.right - r.left) * f_.m_.tppX;
}
float MainWindow::Height() const {
    const RECT r = Rect();
    return static_cast<float>(r.bottom - r.top) * f_.m_.tppY;
}
void MainWindow::Move(float left, float top, float width, float height) {
    // Only a window in the normal state may be moved.
    if (IsIconic(f_.hwnd_) || IsZoomed(f_.hwnd_)) throw Error("a minimized or maximized window cannot be moved");
    CheckSize(width);
    CheckSize(height);
    // SetWindowPos sends WM_SIZE before it returns: the resize notification runs now.
    if (!SetWindowPos(f_.hwnd_, nullptr, f_.m_.PxX(left), f_.m_.PxY(top), f_.m_.PxX(width), f_.m_.PxY(height),
                      SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot move the window");
}
platform::WindowState MainWindow::State() const {
    if (IsIconic(f_.hwnd_)) return platform::WindowState::Minimized;
    if (IsZoomed(f_.hwnd_)) return platform::WindowState::Maximized;
    return platform::WindowState::Normal;
}
std::wstring MainWindow::Title() const {
    // Room for the length plus the null; the result is cut to the count GetWindowTextW reports,
    // which may be shorter if the title changed between the two calls.
    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(f_.hwnd_)) + 1, L'\0');
    t.resize(static_cast<std::size_t>(GetWindowTextW(f_.hwnd_, t.data(), static_cast<int>(t.size()))));
    return t;
}
void MainWindow::SetTitle(const std::wstring& title) {
    if (!SetWindowTextW(f_.hwnd_, title.c_str())) Fail("cannot set the title");
    Mark(L"title", title);
}
void MainWindow::PopupMenu() {
    POINT pt{};
    GetCursorPos(&pt);
    // Setting the foreground first and posting WM_NULL afterwards lets the menu close when the
    // user clicks elsewhere.
    SetForegroundWindow(f_.hwnd_);
    // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND, and 0 means nothing was
    // chosen.
    const UINT id = static_cast<UINT>(TrackPopupMenu(f_.popup_.get(),
                                                     TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                     pt.x, pt.y, 0, f_.hwnd_, nullptr));
    PostMessageW(f_.hwnd_, WM_NULL, 0, 0);
    Mark(L"menu", std::to_wstring(id));
    // For example, id 103 raises Menu_Click for MenuId 3.
    if (id >= kMenuBase) f_.events.Menu_Click(static_cast<platform::MenuId>(id - kMenuBase));
}

// ---- picture view ----

RECT View::Rect() const {
    RECT r{};
    if (!GetWindowRect(f_.view_hwnd_, &r)) Fail("cannot read the view's size");
    // Maps from screen into the main window's client coordinates, the frame that Place positions
    // are given in.
    MapWindowPoints(nullptr, f_.hwnd_, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
void View::Place(int x, int y, int w, int h, UINT flags) {
    // Negative sizes are clamped to 0.
    if (!SetWindowPos(f_.view_hwnd_, nullptr, x, y, std::max(0, w), std::max(0, h),
                      flags | SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot size the view");
}
void View::SetPicture(platform::PicturePtr picture) {
    // Only pictures made by this toolkit can be drawn; a null picture clears the view.
    auto raw = std::dynamic_pointer_cast<const Win32Picture>(picture);
    if (picture && !raw) throw Error("not a picture of this toolkit");
    // picture_ keeps the picture as given, while raw_ may later be replaced by a sharper one.
    picture_ = std::move(picture);
    Show(std::move(raw));
    // Outside stretch mode the view is resized to fit the picture, so a 640 by 480 picture gives a
    // 644 by 484 view.
    if (!stretch_ && raw_) {
        // The natural size, plus the border of two pixels on each side.
        Place(0, 0, raw_->PixelWidth() + 4, raw_->PixelHeight() + 4, SWP_NOMOVE);
    }
}
void View::Show(std::shared_ptr<const Win32Picture> picture) {
    // Drops the scaled copy, which was made from the old pixels, and repaints without erasing.
    raw_ = std::move(picture);
    scaled_ = {};
    InvalidateRect(f_.view_hwnd_, nullptr, FALSE);
}
void View::OnSharper() {
    if (!raw_) return;
    // If TakeSharper gives nothing, the view stays as it is.
    if (auto sharper = f_.loader.TakeSharper(*raw_)) {
        // The same picture, more pixels: the program still holds the one it loaded.
        Show(std::move(sharper));
    }
}
void View::SetStretch(bool on) {
    if (stretch_ == on) return;
    stretch_ = on;
    // The scaled copy was made for the old target size, so it is dropped.
    scaled_ = {};
    InvalidateRect(f_.view_hwnd_, nullptr, FALSE);
}
bool View::Visible() const {
    // Reads the style bit, so a view inside a hidden parent still counts as visible.
    return (GetWindowLongW(f_.view_hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}
void View::SetVisible(bool on) {
    // SW_SHOWNA shows the view without activating it.
    ShowWindow(f_.view_hwnd_, on ? SW_SHOWNA : SW_HIDE);
}
float View::Left() const {
    return static_cast<float>(Rect().left) * f_.m_.tppX;
}
float View::Top() const {
    return static_cast<float>(Rect().top) * f_.m_.tppY;
}
float View::Width() const {
    const RECT r = Rect();
    return static_cast<float>(r.right - r.left) * f_.m_.tppX;
}
float View::Height() const {
    const RECT r = Rect();
    return static_cast<float>(r.bottom - r.top) * f_.m_.tppY;
}
void View::SetWidth(float width) {
    CheckSize(width);
    const RECT r = Rect();
    // Keeps the current height and position.
    Place(0, 0, f_.m_.PxX(width), r.bottom - r.top, SWP_NOMOVE);
}
void View::SetHeight(float height) {
    CheckSize(height);
    const RECT r = Rect();
    Place(0, 0, r.right - r.left, f_.m_.PxY(height), SWP_NOMOVE);
}
void View::Move(float left, float top, float width, float height) {
    CheckSize(width);
    CheckSize(height);
    // Position and size are in twips, relative to the main window's client area.
    Place(f_.m_.PxX(left), f_.m_.PxY(top), f_.m_.PxX(width), f_.m_.PxY(height), 0);
}

// Returns the part of the view's client area that lies inside the main window's client area and on
// the virtual screen, in view client coordinates, or an empty rectangle if none does. For a view
// 1000 pixels wide whose parent shows only the first 600, right comes out as 600.
RECT View::VisiblePart() const {
    RECT client{}, parent{}, view{};
    GetClientRect(f_.view_hwnd_, &view);
    client = view;
    MapWindowPoints(f_.view_hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    GetClientRect(f_.hwnd_, &parent);
    MapWindowPoints(f_.hwnd_, nullptr, reinterpret_cast<POINT*>(&parent), 2);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT seen{};
    // The first IntersectRect fills seen, and the second narrows it in place.
    if (!IntersectRect(&seen, &client, &parent) || !IntersectRect(&seen, &seen, &screen)) return {};
    MapWindowPoints(nullptr, f_.view_hwnd_, reinterpret_cast<POINT*>(&seen), 2);
    return seen;
}

void View::Paint(HDC dc, const RECT& dirty) {
    RECT client{};
    GetClientRect(f_.view_hwnd_, &client);
    const int cw = client.right, ch = client.bottom;
    // A view of zero size has nothing to draw.
    if (cw <= 0 || ch <= 0) return;
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    if (!raw_) {
        FillRect(dc, &client, face);
        return;
    }
    // Stretched, the picture fills the view; otherwise it is shown at its natural size.
    const int tw = stretch_ ? cw : raw_->PixelWidth(), th = stretch_ ? ch : raw_->PixelHeight();
    const Pixels& held = raw_->pixels();
    // More pixels than are held: show these now and have sharper ones decoded.
    if (held.width() < std::min(tw, raw_->PixelWidth()) || held.height() < std::min(th, raw_->PixelHeight()))
        f_.loader.Sharpen(raw_, {tw, th}, [hwnd = f_.view_hwnd_] { PostMessageW(hwnd, kSharperMessage, 0, 0); });

    MemoryDc mem(CreateCompatibleDC(dc));
    // If no memory DC can be made, this paint is skipped.
    if (!mem) return;
    // Held pixels that already match the target size are copied directly, clipped to the view.
    if (held.width() == tw && held.height() == th) {
        Selected keep(mem.get(), held.bitmap());
        BitBlt(dc, 0, 0, std::min(tw, cw), std::min(th, ch), mem.get(), 0, 0, SRCCOPY);
        Mark(raw_->Whole() ? L"painted-1:1" : L"painted");
    } else {
        // Scale once per size, and only the part that can be seen; later paints only copy it.
        RECT part{};
        const RECT wanted{0, 0, tw, th};
        const RECT seen = VisiblePart();
        IntersectRect(&part, &seen, &wanted);
        RECT needed{};
        IntersectRect(&needed, &dirty, &wanted);
        RECT covered{};
        // The cached copy is reused only if it was made from these pixels at this target size and
        // already covers the dirty area. A cached part of 0,0 to 600,400 covers a dirty area of
        // 100,100 to 200,200, because their union equals the cached part.
        const bool fresh = scaled_.pixels && scaled_.from == &held && scaled_.width == tw && scaled_.height == th &&
                           UnionRect(&covered, &scaled_.part, &needed) && EqualRect(&covered, &scaled_.part);
        if (!fresh && !IsRectEmpty(&part)) {
            // Cleared first, so a failed resample leaves no copy and the GDI fallback draws
            // instead.
            scaled_ = {};
            try {
                // Only the visible part is resampled: the source is the whole held bitmap, the
                // target size is tw by th, and part is the window into it.
                Pixels s = Pixels::Create(part.right - part.left, part.bottom - part.top, false);
                platform::ResampleBgr24Part(held.bits(), held.width(), held.height(), held.stride(), tw, th,
                                            {part.left, part.top, s.width(), s.height()}, s.bits(), s.stride());
                scaled_ = {std::move(s), &held, tw, th, part};
            } catch (const Error& e) {
                TraceFailure(L"scaling the picture", e);
            }
        }
        Mark(L"painted");
        if (scaled_.pixels) {
            Selected keep(mem.get(), scaled_.pixels->bitmap());
            // Drawn at the part's own offset, because the copy starts at part.left and part.top.
            BitBlt(dc, scaled_.part.left, scaled_.part.top, scaled_.part.right - scaled_.part.left,
                   scaled_.part.bottom - scaled_.part.top, mem.get(), 0, 0, SRCCOPY);
        } else {  // no memory for a scaled copy: let GDI stretch it
            Selected keep(mem.get(), held.bitmap());
            SetStretchBltMode(dc, HALFTONE);
            StretchBlt(dc, 0, 0, tw, th, mem.get(), 0, 0, held.width(), held.height(), SRCCOPY);
        }
    }
    // Fills what the picture does not reach. For a 500 by 400 view and a 300 by 200 picture, the
    // right strip runs from x 300 to 500 over the full height, and the bottom strip from y 200 to
    // 400 up to x 300, so no corner is filled twice.
    if (cw > tw) {
        const RECT r{tw, 0, cw, ch};
        FillRect(dc, &r, face);
    }
    if (ch > th) {
        const RECT r{0, th, std::min(tw, cw), ch};
        FillRect(dc, &r, face);
    }
}

// ---- file list ----

void FileListBox::SetFolder(const std::wstring& folder) {
    // An empty folder means the current directory, and a separator is added so that names can be
    // appended.
    std::wstring dir = folder.empty() ? L".\\" : folder;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw Error("the folder cannot be read");
    std::vector<std::wstring> names;
    std::wstring::size_type from = 0;
    // pattern_ holds patterns separated by ';', such as "*.jpg;*.png". Looping while from <= size
    // also takes the piece after the last ';', and empty pieces from ";;" or a trailing ';' are
    // skipped.
    while (from <= pattern_.size()) {
        const auto to = std::min(pattern_.find(L';', from), pattern_.size());
        const std::wstring one = pattern_.substr(from, to - from);
        from = to + 1;
        if (one.empty()) continue;
        WIN32_FIND_DATAW fd;
        // A pattern that matches nothing adds nothing, and matching folders are left out.
        Find find(FindFirstFileExW((dir + one).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
        if (!find) continue;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(fd.cFileName);
        } while (FindNextFileW(find.get(), &fd));
    }
    // Sorted by name regardless of case, as Windows lists files; each file once.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        // Compares ordinally, ignoring case. Names equal that way are then ordered by exact case,
        // so exact duplicates end up next to each other.
        const int c = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
        return c == CSTR_EQUAL ? a < b : c == CSTR_LESS_THAN;
    });
    // A file matched by two patterns appears twice; unique removes such exact neighbours.
    names.erase(std::unique(names.begin(), names.end()), names.end());

    // Redrawing is off while the list is refilled, followed by a single repaint.
    SendMessageW(f_.list_hwnd_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(f_.list_hwnd_, LB_RESETCONTENT, 0, 0);
    for (const auto& n : names) SendMessageW(f_.list_hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    SendMessageW(f_.list_hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(f_.list_hwnd_, nullptr, TRUE);
    // The folder is stored as given, without the added separator.
    folder_ = folder;
    // The list box has no LBS_SORT, so its indexes match entries_, which List and FileName read
    // instead of the control.
    entries_ = std::move(names);
    index_ = -1;  // a new folder starts with nothing selected
}
std::wstring FileListBox::List(int index) const {
    if (index < 0 || index >= ListCount()) throw Error("no such entry in the file list");
    return entries_[static_cast<std::size_t>(index)];
}
void FileListBox::SetListIndex(int index) {
    // -1 clears the selection; setting the current index again raises nothing.
    if (index < -1 || index >= ListCount()) throw Error("no such entry in the file list");
    if (index == index_) return;
    index_ = index;
    SendMessageW(f_.list_hwnd_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // List boxes do not notify a selection made from code: raise it here.
    f_.events.lstFile_Click();
}
std::wstring FileListBox::FileName() const {
    // Empty when nothing is selected; otherwise the file name without the folder.
    return index_ < 0 ? L"" : entries_[static_cast<std::size_t>(index_)];
}
bool FileListBox::Visible() const {
    return (GetWindowLongW(f_.list_hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}
void FileListBox::SetVisible(bool on) {
    // Raised to the top of the sibling order first, so it shows above the view where the two
    // overlap.
    if (on) SetWindowPos(f_.list_hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(f_.list_hwnd_, on ? SW_SHOWNA : SW_HIDE);
}
float FileListBox::Top() const {
    RECT r{};
    GetWindowRect(f_.list_hwnd_, &r);
    MapWindowPoints(nullptr, f_.hwnd_, reinterpret_cast<POINT*>(&r), 2);
    return static_cast<float>(r.top) * f_.m_.tppY;
}
void FileListBox::SetTop(float top) {
    RECT r{};
    GetWindowRect(f_.list_hwnd_, &r);
    MapWindowPoints(nullptr, f_.hwnd_, reinterpret_cast<POINT*>(&r), 2);
    // Only the top changes; the left edge and the size stay.
    if (!SetWindowPos(f_.list_hwnd_, nullptr, r.left, f_.m_.PxY(top), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot move the file list");
}
void FileListBox::OnUserSelect() {
    // Runs on LBN_SELCHANGE; an unchanged or out-of-range index raises nothing.
    const int i = static_cast<int>(SendMessageW(f_.list_hwnd_, LB_GETCURSEL, 0, 0));
    if (i == index_ || i < -1 || i >= ListCount()) return;
    index_ = i;
    f_.events.lstFile_Click();
}

// ---- timer, menu items ----

void SlideTimer::SetEnabled(bool on) {
    // A repeated call with the same state does nothing. interval_ goes straight to SetTimer, which
    // takes milliseconds.
    if (on == enabled_) return;
    if (on) {
        if (!SetTimer(f_.hwnd_, kTimerId, static_cast<UINT>(interval_), nullptr)) Fail("cannot start the timer");
    } else {
        KillTimer(f_.hwnd_, kTimerId);
    }
    enabled_ = on;
}

std::wstring PopupItem::Caption() const {
    // Reads twice: first without a buffer to learn the length in cch, then into a buffer one
    // longer for the null. A separator reads as "-", the same caption the constructor turns into
    // one.
    MENUITEMINFOW mi{sizeof mi};
    mi.fMask = MIIM_FTYPE | MIIM_STRING;
    mi.dwTypeData = nullptr;
    if (!GetMenuItemInfoW(f_.popup_.get(), id_, FALSE, &mi)) Fail("cannot read the menu item");
    if (mi.fType & MFT_SEPARATOR) return L"-";
    std::wstring text(mi.cch + 1, L'\0');
    mi.dwTypeData = text.data();
    mi.cch = static_cast<UINT>(text.size());
    if (!GetMenuItemInfoW(f_.popup_.get(), id_, FALSE, &mi)) Fail("cannot read the menu item");
    text.resize(mi.cch);
    return text;
}
void PopupItem::SetCaption(const std::wstring& caption) {
    MENUITEMINFOW mi{sizeof mi};
    // MIIM_STRING alone changes only the text and leaves the item's type and state.
    mi.fMask = MIIM_STRING;
    mi.dwTypeData = const_cast<wchar_t*>(caption.c_str());
    if (!SetMenuItemInfoW(f_.popup_.get(), id_, FALSE, &mi)) Fail("cannot set the menu item");
}

// ---- the form ----

Win32Form::Win32Form(HINSTANCE instance, const platform::FormDesign& d, platform::FormEvents& ev, const Metrics& m,
                     PictureLoader& pictures)
    : events(ev), loader(pictures), m_(m), window_(*this), view_(*this), list_(*this), timer_(*this) {
    RegisterClasses(instance, MainProc, ViewProc);
    // The design gives the client size, and AdjustWindowRectEx grows it to the outer size by
    // adding the frame and caption.
    RECT r{0, 0, m_.PxX(d.clientWidth), m_.PxY(d.clientHeight)};
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&r, style, FALSE, 0);
    // this is passed as the create parameter, so MainProc stores it and sets hwnd_ during
    // WM_NCCREATE, before CreateWindowExW returns.
    hwnd_ = CreateWindowExW(0, kMainClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                            nullptr, nullptr, instance, this);
    if (!hwnd_) Fail("cannot create the window");

    // The view also receives this for ViewProc. The list box is a standard control and gets none;
    // its notifications reach OnMain through WM_COMMAND.
    view_hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, kViewClass, L"", WS_CHILD | WS_CLIPSIBLINGS, m_.PxX(d.view.left),
                                 m_.PxY(d.view.top), m_.PxX(d.view.width), m_.PxY(d.view.height), hwnd_, nullptr,
                                 instance, this);
    list_hwnd_ = CreateWindowExW(
        0, L"LISTBOX", L"",
        WS_CHILD | WS_BORDER | WS_VSCROLL | WS_CLIPSIBLINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
        m_.PxX(d.list.left), m_.PxY(d.list.top), m_.PxX(d.list.width), m_.PxY(d.list.height), hwnd_, nullptr, instance,
        nullptr);
    if (!view_hwnd_ || !list_hwnd_) Fail("cannot create the window's controls");
    // A stock font is not owned and is never deleted.
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(list_hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SetWindowPos(list_hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (d.listVisible) ShowWindow(list_hwnd_, SW_SHOWNA);
    // These fields are set directly rather than through their setters. interval_ is set before
    // SetEnabled, which reads it.
    list_.pattern_ = d.listPattern;
    view_.stretch_ = d.viewStretch;
    timer_.interval_ = d.timerInterval;
    if (d.timerEnabled) timer_.SetEnabled(true);

    popup_.reset(CreatePopupMenu());
    if (!popup_) Fail("cannot create the popup menu");
    for (const auto& item : d.popup) {
        // For example, MenuId 3 becomes command 103, and a caption of "-" becomes a separator.
        const UINT id = kMenuBase + static_cast<UINT>(item.id);
        if (item.caption == L"-")
            AppendMenuW(popup_.get(), MF_SEPARATOR, id, nullptr);
        else
            AppendMenuW(popup_.get(), MF_STRING | (item.enabled ? 0u : MF_GRAYED), id, item.caption.c_str());
        items_[item.id] = std::make_unique<PopupItem>(*this, id);
    }

    auto* target = new DropTarget(*this);  // counted: released below or in the destructor
    // RegisterDragDrop takes its own reference; the one from new is kept in dropTarget_ until the
    // destructor.
    if (SUCCEEDED(RegisterDragDrop(view_hwnd_, target))) {
        dropTarget_ = target;
    } else {
        target->Release();
        DragAcceptFiles(view_hwnd_, TRUE);  // no OLE: take the shell's dropped-files message
    }
    // Set last, once every part exists.
    live_ = true;
}

Win32Form::~Win32Form() {
    // The drop target is revoked before its reference is released, and then the window is
    // destroyed unless it is already gone.
    live_ = false;
    if (dropTarget_) {
        RevokeDragDrop(view_hwnd_);
        dropTarget_->Release();
    }
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

platform::MenuItem& Win32Form::menu(platform::MenuId id) {
    // Only ids listed in the design's popup exist; any other id throws.
    const auto it = items_.find(id);
    if (it == items_.end()) throw Error("no such menu item");
    return *it->second;
}

void Win32Form::Show() {
    // UpdateWindow paints at once instead of waiting for the message queue.
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
}

void Win32Form::QueueDrop(std::vector<std::wstring> files) {
    // One message is posted for each drop, so OnMain takes the drops in order, one per message.
    drops_.push_back(std::move(files));
    PostMessageW(hwnd_, kDropMessage, 0, 0);
}

LRESULT CALLBACK Win32Form::MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no pointer and go to
    // DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->OnMain(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Form::ViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Same routing for the view. hwnd is passed on because the form owns two custom windows.
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->OnView(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Form::OnMain(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE: Raise([&] { events.Form_Resize(); }); return 0;
        case WM_TIMER:
            if (wp == kTimerId) {
                Mark(L"tick");
                Raise([&] { events.SlideShow_Timer(); });
                return 0;
            }
            break;
        case WM_COMMAND:
            if (reinterpret_cast<HWND>(lp) == list_hwnd_ && list_hwnd_ && HIWORD(wp) == LBN_SELCHANGE) {
                Raise([&] { list_.OnUserSelect(); });
                return 0;
            }
            // An lp of 0 marks a command from a menu rather than from a control, and ids below
            // kMenuBase are left to DefWindowProcW.
            if (lp == 0 && LOWORD(wp) >= kMenuBase) {
                Raise([&] { events.Menu_Click(static_cast<platform::MenuId>(LOWORD(wp) - kMenuBase)); });
                return 0;
            }
            break;
        case kDropMessage:
            if (!drops_.empty()) {
                // Moved out and popped before the event is raised, so a drop queued during the
                // handler waits for its own message.
                const platform::DropData data(std::move(drops_.front()));
                drops_.pop_front();
                Raise([&] { events.imgVIEW_OLEDragDrop(data); });
            }
            return 0;
        case WM_DESTROY:
            // Once the window is being destroyed, live_ is false, and PostQuitMessage ends the
            // message loop.
            live_ = false;
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT Win32Form::OnView(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const auto mouse = [&](int button) {
        // Shift bits are 1 for Shift, 2 for Ctrl and 4 for Alt. Alt is not in wp, so its key state
        // is read, and Ctrl+Alt gives 6.
        const int shift = ((wp & MK_SHIFT) ? 1 : 0) | ((wp & MK_CONTROL) ? 2 : 0) | (GetKeyState(VK_MENU) < 0 ? 4 : 0);
        // Client pixel coordinates are cast through short so negative values stay negative, then
        // converted to twips.
        const float x = static_cast<float>(static_cast<short>(LOWORD(lp))) * m_.tppX;
        const float y = static_cast<float>(static_cast<short>(HIWORD(lp))) * m_.tppY;
        Raise([&] { events.imgVIEW_MouseDown(button, shift, x, y); });
        return 0;
    };
    switch (msg) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // Failures are traced, not thrown, so EndPaint always runs.
            try {
                view_.Paint(dc, ps.rcPaint);
            } catch (const std::exception& e) {
                TraceFailure(L"painting the picture", e);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kSharperMessage:
            try {
                view_.OnSharper();
            } catch (const std::exception& e) {
                TraceFailure(L"showing the sharper picture", e);
            }
            return 0;
        // Buttons are reported as 1 for left, 2 for right and 4 for middle.
        case WM_LBUTTONDOWN: return mouse(1);
        case WM_RBUTTONDOWN: return mouse(2);
        case WM_MBUTTONDOWN: return mouse(4);
        // Without OLE, the shell sends dropped files here. DragFinish frees the handle before the
        // files are queued like an OLE drop.
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wp);
            std::vector<std::wstring> files;
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
                DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
                files.push_back(std::move(path));
            }
            DragFinish(drop);
            QueueDrop(std::move(files));
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace lc::win32
