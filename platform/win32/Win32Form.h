// The main window and its controls over Win32: a top-level window, the picture view (a child
// window that paints a copy of the picture scaled once per size), the file list (a list box that
// reads a folder), the slide-show timer and the popup menu.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/Handles.h"
#include "platform/win32/PictureLoader.h"
#include "platform/win32/Win32Picture.h"

namespace lc::win32 {

struct Metrics {
    float tppX = 15, tppY = 15;  // twips per pixel
    [[nodiscard]] int PxX(float twips) const;
    [[nodiscard]] int PxY(float twips) const;
};

class Win32Form;

class MainWindow final : public platform::Window {
public:
    explicit MainWindow(Win32Form& f) : f_(f) {}
    float Left() const override;
    float Top() const override;
    float Width() const override;
    float Height() const override;
    void Move(float left, float top, float width, float height) override;
    platform::WindowState State() const override;
    std::wstring Title() const override;
    void SetTitle(const std::wstring& title) override;
    void PopupMenu() override;

private:
    RECT Rect() const;
    Win32Form& f_;
};

class View final : public platform::PictureView {
public:
    explicit View(Win32Form& f) : f_(f) {}
    void SetPicture(platform::PicturePtr picture) override;
    platform::PicturePtr GetPicture() const override { return picture_; }
    bool Stretch() const override { return stretch_; }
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

    void Paint(HDC dc, const RECT& dirty);
    // A sharper decode of the picture on show is ready: show it.
    void OnSharper();
    bool stretch_ = false;

private:
    RECT Rect() const;  // in the parent's client coordinates
    void Place(int x, int y, int w, int h, UINT flags);
    void Show(std::shared_ptr<const Win32Picture> picture);
    // The part of the client area that can be seen: not beyond the main window or the screen.
    RECT VisiblePart() const;
    Win32Form& f_;
    platform::PicturePtr picture_;
    std::shared_ptr<const Win32Picture> raw_;
    // A part of the picture scaled to the size it is shown at, made once per size.
    struct Scaled {
        std::optional<Pixels> pixels;
        const Pixels* from = nullptr;
        int width = 0, height = 0;  // the whole picture's size when scaled
        RECT part{};
    } scaled_;
};

class FileListBox final : public platform::FileList {
public:
    explicit FileListBox(Win32Form& f) : f_(f) {}
    void SetFolder(const std::wstring& folder) override;
    std::wstring Folder() const override { return folder_; }
    std::wstring Pattern() const override { return pattern_; }
    int ListCount() const override { return static_cast<int>(entries_.size()); }
    std::wstring List(int index) const override;
    int ListIndex() const override { return index_; }
    void SetListIndex(int index) override;
    std::wstring FileName() const override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Top() const override;
    void SetTop(float top) override;

    // The user changed the selection in the list box.
    void OnUserSelect();
    std::wstring pattern_;

private:
    Win32Form& f_;
    std::wstring folder_;
    std::vector<std::wstring> entries_;
    int index_ = -1;
};

class SlideTimer final : public platform::Timer {
public:
    explicit SlideTimer(Win32Form& f) : f_(f) {}
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool on) override;
    int Interval() const override { return interval_; }
    int interval_ = 0;

private:
    Win32Form& f_;
    bool enabled_ = false;
};

class PopupItem final : public platform::MenuItem {
public:
    PopupItem(Win32Form& f, UINT id) : f_(f), id_(id) {}
    std::wstring Caption() const override;
    void SetCaption(const std::wstring& caption) override;

private:
    Win32Form& f_;
    UINT id_;
};

class Win32Form final : public platform::Form {
public:
    Win32Form(HINSTANCE instance, const platform::FormDesign& design, platform::FormEvents& events,
              const Metrics& metrics, PictureLoader& loader);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    platform::Window& window() override { return window_; }
    platform::PictureView& imgVIEW() override { return view_; }
    platform::FileList& lstFile() override { return list_; }
    platform::Timer& SlideShow() override { return timer_; }
    platform::MenuItem& menu(platform::MenuId id) override;
    void Show() override;

    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    [[nodiscard]] HWND viewHwnd() const { return view_hwnd_; }
    [[nodiscard]] HWND listHwnd() const { return list_hwnd_; }
    [[nodiscard]] HMENU popup() const { return popup_.get(); }
    [[nodiscard]] const Metrics& metrics() const { return m_; }

    // Runs an event handler; nothing it throws may cross back into Win32.
    template <class F>
    void Raise(F&& handler) {
        if (!live_) return;
        try {
            handler();
        } catch (...) {
        }
    }
    void QueueDrop(std::vector<std::wstring> files);

    platform::FormEvents& events;
    PictureLoader& loader;

private:
    static LRESULT CALLBACK MainProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ViewProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT OnMain(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnView(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    Metrics m_;
    HWND hwnd_ = nullptr, view_hwnd_ = nullptr, list_hwnd_ = nullptr;
    Menu popup_;
    HFONT font_ = nullptr;
    IDropTarget* dropTarget_ = nullptr;
    bool live_ = false;
    std::deque<std::vector<std::wstring>> drops_;
    MainWindow window_;
    View view_;
    FileListBox list_;
    SlideTimer timer_;
    std::map<platform::MenuId, std::unique_ptr<PopupItem>> items_;

    friend class MainWindow;
    friend class View;
    friend class FileListBox;
    friend class SlideTimer;
    friend class PopupItem;
};

}  // namespace lc::win32
