// The main window as the program designed it, over Win32: the window, the picture view, the file
// list, the slide-show timer and the popup menu, each a class of its own, and the events they
// raise, which reach the program's handlers through one sink.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/windows/FileListBox.h"
#include "platform/win32/windows/MainWindow.h"
#include "platform/win32/windows/Metrics.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/windows/PopupMenu.h"
#include "platform/win32/windows/SlideTimer.h"
#include "platform/win32/windows/ViewWindow.h"

namespace lc::win32 {

class Win32Form final : public platform::Form {
public:
    Win32Form(HINSTANCE instance, const platform::FormDesign& design, platform::FormEvents& events,
              const Metrics& metrics, PictureLoader& loader);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    platform::Window& window() override { return main_; }
    platform::PictureView& imgVIEW() override { return view_; }
    platform::FileList& lstFile() override { return list_; }
    platform::Timer& SlideShow() override { return timer_; }
    platform::MenuItem& menu(platform::MenuId id) override { return popup_.Item(id); }
    void Show() override;

    // What the Windows-side tests look at and drive.
    [[nodiscard]] HWND hwnd() const { return main_.hwnd(); }
    [[nodiscard]] HWND viewHwnd() const { return view_.hwnd(); }
    [[nodiscard]] HWND listHwnd() const { return list_.hwnd(); }
    [[nodiscard]] HMENU popup() const { return popup_.handle(); }
    void QueueDrop(std::vector<std::wstring> files) { view_.QueueDrop(std::move(files)); }

private:
    EventSink sink_;
    PopupMenu popup_;
    MainWindow main_;
    ViewWindow view_;
    FileListBox list_;
    SlideTimer timer_;
    bool listShown_ = false;  // the file list was on show when full screen began
};

}  // namespace lc::win32
