// The file list: a one-line list box of the pictures in a folder that match the list's pattern,
// sorted as Windows lists files. List boxes do not tell their owner about a selection made from
// code, so this one raises the selection event itself, and only when the selection changes.
// The program reads the names from here; the list box gets them only once it is shown: filling it
// with twenty thousand names takes tens of milliseconds that opening a picture need not wait for.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/services/FolderListing.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/windows/Metrics.h"

namespace lc::win32 {

class FileListBox final : public platform::FileList {
public:
    FileListBox(HINSTANCE instance, HWND parent, const Metrics& metrics, RECT place, std::wstring pattern,
                EventSink& sink);
    ~FileListBox() override;
    FileListBox(const FileListBox&) = delete;
    FileListBox& operator=(const FileListBox&) = delete;

    [[nodiscard]] HWND hwnd() const { return hwnd_; }

    void SetFolder(const std::wstring& folder) override;
    std::wstring Folder() const override { return folder_; }
    std::wstring Pattern() const override { return pattern_; }
    int ListCount() const override { return static_cast<int>(listing_.Names().size()); }
    std::wstring List(int index) const override;
    int ListIndex() const override { return index_; }
    void SetListIndex(int index) override;
    std::wstring FileName() const override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Top() const override;
    void SetTop(float top) override;

    // The list box told its parent that the user changed the selection.
    void OnSelectionChange();

private:
    void FillBox();

    HWND hwnd_ = nullptr;
    HWND parent_;
    const Metrics& m_;
    EventSink& sink_;
    std::wstring pattern_;
    std::wstring folder_;
    FolderListing listing_;
    bool boxFilled_ = false;  // the list box holds the listing's names
    int index_ = -1;
};

}  // namespace lc::win32
