/*
 * Opens Explorer on a file's folder with it selected, failing with a readable sentence.
 */
#include "platform/win32/files/ExplorerWindow.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/files/FileCommands.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

void ShowInExplorer(const std::wstring& path) {
    // The long path checks existence first, so a missing file fails with the system's reason.
    if (GetFileAttributesW(LongPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) FailWith(SystemReason(GetLastError()));
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
    if (!item) FailWith(L"The shell cannot find the file.");
    const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    // Freed before Check, so the item list is released even when opening fails.
    ILFree(item);
    Check(shown, "the shell cannot open the folder");
}

}  // namespace lc::win32
