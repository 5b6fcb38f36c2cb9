// The file list: a one-line list box of the pictures in a folder that match the list's pattern,
// sorted as Windows lists files. List boxes do not tell their owner about a selection made from
// code, so this one raises the selection event itself, and only when the selection changes.
// The folder is read in the background while the picture is opened; whatever needs the entries
// (their count, an index, showing the list) waits for the rest of the reading. Opening a picture
// needs only its own entry, which is looked up alone while the rest is read, and is given its
// place in the list once the list has been read. The list box gets the names only once it is
// shown: filling it with twenty thousand names takes tens of milliseconds that opening a picture
// need not wait for.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/services/FolderListing.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/services/Metrics.h"

namespace lc::win32 {

class FileListBox final : public platform::FileList {
public:
    // `windowKeys`: the keys it hands to the window while it has the focus.
    FileListBox(HINSTANCE instance, HWND parent, const Metrics& metrics, RECT place, std::wstring pattern,
                std::vector<platform::KeyChord> windowKeys, EventSink& sink);
    ~FileListBox() override;
    FileListBox(const FileListBox&) = delete;
    FileListBox& operator=(const FileListBox&) = delete;

    [[nodiscard]] HWND hwnd() const { return hwnd_; }

    void SetFolder(const std::wstring& folder) override;
    std::wstring Folder() const override { return folder_; }
    std::wstring Pattern() const override { return pattern_; }
    int ListCount() const override;
    std::wstring List(int index) const override;
    int ListIndex() const override;
    void SetListIndex(int index) override;
    std::wstring FileName() const override;
    std::vector<std::wstring> FolderNames(const std::wstring& wildcards) const override;
    void PrepareFolderNames(const std::wstring& wildcards) override;
    void SelectName(const std::wstring& name) override;
    void RemoveName(const std::wstring& name) override;
    void RenameEntry(const std::wstring& from, const std::wstring& to) override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Top() const override;
    void SetTop(float top) override;

    // The list box told its parent that the user changed the selection.
    void OnSelectionChange();

private:
    // Waits for the folder's names and gives the entry chosen meanwhile its index. The names are
    // what the accessors read, so it is const, like them.
    const std::vector<std::wstring>& Names() const;
    void FillBox();
    void RaiseClick() const;
    // The list box's own procedure, in front of the system's: the window's keys go to the window,
    // whatever has the focus.
    static LRESULT CALLBACK KeysFirst(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;

    HWND hwnd_ = nullptr;
    HWND parent_;
    const Metrics& m_;
    EventSink& sink_;
    std::wstring pattern_;
    std::vector<platform::KeyChord> windowKeys_;
    bool dropCharacter_ = false;  // the last key was one of the window's: not its character either
    std::wstring folder_;
    std::wstring readFrom_;  // the folder as read: ends in a backslash
    mutable FolderListing listing_;
    bool boxFilled_ = false;  // the list box holds the listing's names
    mutable int index_ = -1;
    // The entry selected by name while the folder was being read, until it has an index.
    mutable std::optional<std::wstring> chosen_;
    // The folder's files of other wildcards (every picture the program opens), read when asked for.
    mutable std::unique_ptr<FolderListing> more_;
    mutable std::wstring moreWildcards_;
};

}  // namespace lc::win32
