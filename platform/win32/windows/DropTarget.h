// Files dropped on a window through OLE. Every drop is accepted, so that dropped text reaches the
// program too, as a drop that holds no file. Registered for as long as the object lives, and
// never past its window: Revoke() runs when the window is destroyed.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

namespace lc::win32 {

// The paths an HDROP holds, in order.
[[nodiscard]] std::vector<std::wstring> DroppedFiles(HDROP drop);

class DropTarget {
public:
    using OnDrop = std::function<void(std::vector<std::wstring> files)>;
    // Registers `window` as a drop target; false from Registered() when OLE would not have it.
    DropTarget(HWND window, OnDrop onDrop);
    ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    [[nodiscard]] bool Registered() const { return window_ != nullptr; }
    void Revoke();

private:
    class Com;  // the COM object, counted apart: OLE may hold it a little longer than we do
    HWND window_ = nullptr;
    Com* com_ = nullptr;
};

}  // namespace lc::win32
