#include "platform/win32/windows/FileListBox.h"

#include <algorithm>
#include <utility>

#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

namespace {

constexpr const wchar_t* kSystemProcedure = L"Lumicrest.ListProcedure";
constexpr const wchar_t* kOwner = L"Lumicrest.List";

int ShiftState() {
    return (GetKeyState(VK_SHIFT) < 0 ? platform::kShiftKey : 0) |
           (GetKeyState(VK_CONTROL) < 0 ? platform::kCtrlKey : 0) | (GetKeyState(VK_MENU) < 0 ? platform::kAltKey : 0);
}

}  // namespace

LRESULT CALLBACK FileListBox::KeysFirst(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    const auto system = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kSystemProcedure));
    auto* const self = static_cast<FileListBox*>(GetPropW(hwnd, kOwner));
    switch (msg) {
        case WM_KEYDOWN:
            if (self) {
                // The characters the window's keys type (R, L, + and -, with Shift too) are not the
                // list's to jump to an entry by: the WM_CHAR that follows this key is dropped.
                const int shift = ShiftState();
                const int key = static_cast<int>(wp);
                const auto& keys = self->windowKeys_;
                self->dropCharacter_ = !(shift & (platform::kCtrlKey | platform::kAltKey)) &&
                                       std::any_of(keys.begin(), keys.end(), [&](const platform::KeyChord& k) {
                                           return k.key == key && k.Types();
                                       });
                if (std::any_of(keys.begin(), keys.end(),
                                [&](const platform::KeyChord& k) { return k.Matches(key, shift); }))
                    return SendMessageW(GetParent(hwnd), msg, wp, lp);
            }
            break;
        case WM_CHAR:
            if (self && std::exchange(self->dropCharacter_, false)) return 0;
            break;
        case WM_MOUSEWHEEL:
            // Ctrl+wheel zooms the picture, wherever the focus is.
            if (GET_KEYSTATE_WPARAM(wp) & MK_CONTROL) return SendMessageW(GetParent(hwnd), msg, wp, lp);
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
            RemovePropW(hwnd, kSystemProcedure);
            RemovePropW(hwnd, kOwner);
            break;
        default: break;
    }
    return system ? CallWindowProcW(system, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

FileListBox::FileListBox(HINSTANCE instance, HWND parent, const Metrics& metrics, RECT place, std::wstring pattern,
                         std::vector<platform::KeyChord> windowKeys, EventSink& sink)
    : parent_(parent),
      m_(metrics),
      sink_(sink),
      pattern_(std::move(pattern)),
      windowKeys_(std::move(windowKeys)),
      listing_(pattern_) {
    hwnd_ = CreateWindowExW(
        0, L"LISTBOX", L"",
        WS_CHILD | WS_BORDER | WS_VSCROLL | WS_CLIPSIBLINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
        place.left, place.top, place.right - place.left, place.bottom - place.top, parent, nullptr, instance, nullptr);
    if (!hwnd_) Fail("cannot create the file list");
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SetPropW(hwnd_, kOwner, this);
    if (SetPropW(hwnd_, kSystemProcedure, reinterpret_cast<HANDLE>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC))))
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeysFirst));
    // Above the picture view, which it overlaps.
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

FileListBox::~FileListBox() {
    // Gone already when the user closed the window: its children go with it.
    if (IsWindow(hwnd_) && GetParent(hwnd_) == parent_) DestroyWindow(hwnd_);
}

void FileListBox::SetFolder(const std::wstring& folder) {
    AsPlatformError([&] {
        std::wstring dir = folder.empty() ? L".\\" : folder;
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        const bool reread = listing_.Read(dir);
        folder_ = folder;
        readFrom_ = dir;
        index_ = -1;  // a new folder starts with nothing selected
        chosen_.reset();
        if (reread && boxFilled_) {
            SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
            boxFilled_ = false;
        }
        if (boxFilled_) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        if (!boxFilled_ && Visible()) FillBox();  // shown: its entries are needed now
    });
}

const std::vector<std::wstring>& FileListBox::Names() const {
    if (!listing_.Reading()) return listing_.Names();
    const std::optional<std::wstring> chosen = std::exchange(chosen_, std::nullopt);
    const std::vector<std::wstring>& names =
        AsPlatformError([&]() -> const std::vector<std::wstring>& { return listing_.Names(); });
    if (!chosen) return names;
    // Where a selection by name over the whole list lands: on the entry looked up, unless the
    // folder holds another spelling of it (a folder that tells case apart) first in the list.
    index_ = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (SameLowerCase(names[i], *chosen)) {
            index_ = static_cast<int>(i);
            if (names[i] != *chosen) RaiseClick();
            break;
        }
    }
    return names;
}

void FileListBox::FillBox() {
    const auto& names = Names();
    std::size_t chars = 0;
    for (const auto& n : names) chars += n.size() + 1;
    SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
    SendMessageW(hwnd_, LB_INITSTORAGE, names.size(), static_cast<LPARAM>(chars * sizeof(wchar_t)));
    bool filled = true;
    for (const auto& n : names) {
        const LRESULT at = SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        filled = filled && at != LB_ERR && at != LB_ERRSPACE;
    }
    if (filled) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(index_), 0);
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
    if (!filled) {
        SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
        throw platform::Error("not enough memory for the file list");
    }
    boxFilled_ = true;
}

int FileListBox::ListCount() const {
    return static_cast<int>(Names().size());
}

std::wstring FileListBox::List(int index) const {
    const auto& names = Names();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size())
        throw platform::Error("no such entry in the file list");
    return AsPlatformError([&] { return names[static_cast<std::size_t>(index)]; });
}

int FileListBox::ListIndex() const {
    (void)Names();
    return index_;
}

void FileListBox::SetListIndex(int index) {
    const auto& names = Names();
    if (index < -1 || index >= static_cast<int>(names.size())) throw platform::Error("no such entry in the file list");
    if (index == index_) return;
    index_ = index;
    if (boxFilled_) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    RaiseClick();
}

std::wstring FileListBox::FileName() const {
    return AsPlatformError([&] {
        if (listing_.Reading()) return chosen_.value_or(std::wstring());
        const auto& names = Names();
        return index_ < 0 ? std::wstring() : names[static_cast<std::size_t>(index_)];
    });
}

void FileListBox::SelectName(const std::wstring& name) {
    AsPlatformError([&] {
        if (listing_.Reading()) {
            // The entry is looked up alone; the rest of the folder is not waited for. Selected
            // already when it is the one chosen before: the list has no earlier spelling of it.
            if (chosen_ && SameLowerCase(*chosen_, name)) return;
            std::optional<std::wstring> entry = listing_.Lookup(readFrom_, name);
            if (entry) {
                chosen_ = std::move(entry);
                RaiseClick();
            }
            // The rest is read now, beside the window, and not earlier: Wine lists folders and
            // finds files in them one thread at a time, and the look-up waited for a reading
            // under way (15-35 ms in a folder of 20,000).
            listing_.Start();
            return;
        }
        const auto& names = listing_.Names();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (SameLowerCase(names[i], name)) return SetListIndex(static_cast<int>(i));
        }
    });
}

void FileListBox::RemoveName(const std::wstring& name) {
    AsPlatformError([&] {
        (void)Names();  // the rest of the folder's reading, with the entry chosen meanwhile
        const int at = listing_.Erase(name);
        if (at < 0) return;
        if (boxFilled_) SendMessageW(hwnd_, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
        if (index_ == at) {
            index_ = -1;
            if (boxFilled_) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        } else if (index_ > at) {
            --index_;
        }
    });
}

void FileListBox::RenameEntry(const std::wstring& from, const std::wstring& to) {
    AsPlatformError([&] {
        (void)Names();
        const int was = listing_.Erase(from);
        if (was < 0) return;
        if (boxFilled_) SendMessageW(hwnd_, LB_DELETESTRING, static_cast<WPARAM>(was), 0);
        const int at = listing_.Insert(to);
        if (boxFilled_ && at >= 0)
            SendMessageW(hwnd_, LB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(to.c_str()));
        // The renamed entry is the picture on show: selected, and not opened again.
        index_ = at;
        if (boxFilled_) SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    });
}

void FileListBox::RaiseClick() const {
    // Raised here and now, inside the call that changed the selection, as a selection by the user
    // would be.
    sink_.Raise(L"the file list's selection", [](platform::FormEvents& e) { e.lstFile_Click(); });
}

std::vector<std::wstring> FileListBox::FolderNames(const std::wstring& wildcards) const {
    return AsPlatformError([&] {
        if (readFrom_.empty()) return std::vector<std::wstring>();
        if (!more_ || moreWildcards_ != wildcards) {
            more_ = std::make_unique<FolderListing>(wildcards);
            moreWildcards_ = wildcards;
        }
        more_->Read(readFrom_);
        return more_->Names();
    });
}

void FileListBox::PrepareFolderNames(const std::wstring& wildcards) {
    AsPlatformError([&] {
        if (readFrom_.empty()) return;
        if (!more_ || moreWildcards_ != wildcards) {
            more_ = std::make_unique<FolderListing>(wildcards);
            moreWildcards_ = wildcards;
        }
        more_->Read(readFrom_);
        // Told through the window's queue, so that the names are taken on its thread, after the
        // picture has been painted.
        const auto told = [window = parent_] { PostMessageW(window, kFolderReadMessage, 0, 0); };
        if (more_->Reading())
            more_->Start(told);
        else
            told();  // at hand already
    });
}

bool FileListBox::Visible() const {
    return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void FileListBox::SetVisible(bool on) {
    if (on && !boxFilled_) AsPlatformError([&] { FillBox(); });
    if (on) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd_, on ? SW_SHOWNA : SW_HIDE);
}

float FileListBox::Top() const {
    return static_cast<float>(RectInParent(hwnd_).top) * m_.tppY;
}

void FileListBox::SetTop(float top) {
    const RECT r = RectInParent(hwnd_);
    if (!SetWindowPos(hwnd_, nullptr, r.left, m_.PxY(top), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot move the file list");
}

void FileListBox::OnSelectionChange() {
    const int i = static_cast<int>(SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
    if (i == index_ || i < -1 || i >= ListCount()) return;
    index_ = i;
    RaiseClick();
}

}  // namespace lc::win32
