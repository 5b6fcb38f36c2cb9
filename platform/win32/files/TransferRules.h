// Where a file may go when the user moves or copies it to a folder, and when a move can be taken
// back: checks of the disk made before anything is asked or moved, each failing with the sentence
// the program shows.
#pragma once

#include <string>

#include "platform/platform.h"

namespace lc::win32 {

// Where a move or copy would put the file.
struct TransferPlan {
    std::wstring folder;  // absolute, ending in a backslash
    std::wstring target;  // the folder and the file's own name
    bool clash = false;   // a file or folder has that name there already
    // Replace may be offered: the name is held by another file, not a folder, and not the file
    // itself (a copy into its own folder).
    bool replaceable = false;
};

class TransferRules {
public:
    // The place for moving or copying `file` into `folder`. Refused: the file gone, changed, in
    // use by another program or a symbolic link; the folder gone, no folder or not writable; a
    // move into the file's own folder.
    [[nodiscard]] static TransferPlan Plan(const platform::FileIdentity& file, const std::wstring& folder,
                                           platform::Transfer how);
    // `name` in `folder` when no file has it, else the first free of "stem (2).ext", "stem (3).ext"...
    [[nodiscard]] static std::wstring FreeName(const std::wstring& folder, const std::wstring& name);
    // Whether a file or folder has the name `path` now, as the file system compares names.
    [[nodiscard]] static bool Taken(const std::wstring& path);
    // A moved file may go back to `path` only while it is unchanged where it went and no file has
    // taken `path` since; refused otherwise, saying which.
    static void CheckMoveBack(const platform::FileIdentity& file, const std::wstring& path);
};

}  // namespace lc::win32
