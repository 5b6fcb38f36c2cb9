// Moving and copying the picture's file to a folder, and taking a move back: the rules checked,
// the clash asked about, then the file moved on a thread of its own while the window paints.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/files/ClashQuestion.h"

namespace lc::win32 {

// What the tests put in place of the user and the system.
struct TransferHooks {
    // The clash question: name, folder, free name, whether Replace is offered.
    std::function<ClashAnswer(const std::wstring&, const std::wstring&, const std::wstring&, bool)> ask;
    // Runs between the answer and the move, as another program would.
    std::function<void()> meanwhile;
};

// Moves or copies `file` into `folder` (see platform::Services::TransferFile): the file where it
// now is, or an empty identity when the user cancelled.
[[nodiscard]] platform::FileIdentity TransferFile(HWND owner, const platform::FileIdentity& file,
                                                  const std::wstring& folder, platform::Transfer how,
                                                  const TransferHooks& hooks = {});

// Moves the file back to `path` where it came from, only while it is unchanged and `path` free.
void MoveBack(const platform::FileIdentity& file, const std::wstring& path);

}  // namespace lc::win32
