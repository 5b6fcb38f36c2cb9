// The files of one folder whose names match a list of wildcards such as "*.JPG;*.BMP", sorted as
// Windows lists files: by name regardless of case, each file once. Reading a large folder is the
// slow part of opening a picture in it, so a folder is read again only when it may have changed:
// when its change notification has fired, or it is no longer the same folder, or it was written
// since. Only folders read more than once, on fixed drives, are watched: a watch holds the folder
// open.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/services/Handles.h"

namespace lc::win32 {

class FolderListing {
public:
    explicit FolderListing(const std::wstring& wildcards);

    // Brings the names up to date with `folder` (a path that ends in a backslash); returns whether
    // they were read again. A path that is no folder fails and leaves the names as they were; a
    // folder whose files cannot be listed lists none.
    bool Read(const std::wstring& folder);
    [[nodiscard]] const std::vector<std::wstring>& Names() const { return names_; }

private:
    // Which folder it is and when its list of names last changed.
    struct Stamp {
        DWORD volume = 0, indexHigh = 0, indexLow = 0, writtenHigh = 0, writtenLow = 0;
        bool operator==(const Stamp&) const = default;
    };

    [[nodiscard]] static std::optional<Stamp> StampOf(const std::wstring& folder);
    [[nodiscard]] bool Unchanged(const std::wstring& folder, const Stamp& now) const;
    [[nodiscard]] std::vector<std::wstring> Matching(const std::wstring& folder) const;
    [[nodiscard]] bool Matches(const wchar_t* name) const;

    std::vector<std::wstring> wildcards_;
    std::vector<std::wstring> names_;
    std::wstring folder_;
    Stamp stamp_;
    ChangeWatch watch_;  // none while the folder is not watched: it is read at every open
};

}  // namespace lc::win32
