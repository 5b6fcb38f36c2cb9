/*
 * Shows the system's file-open dialog limited to folders on disk, optionally opened at `start`,
 * and returns the chosen folder's path ending in a backslash. Cancelling gives empty text; any
 * other failure goes to Check with its message.
 */
#include "platform/win32/files/FolderPicker.h"

#include <shobjidl.h>

#include "platform/win32/services/Handles.h"

namespace lc::win32 {

std::wstring PickFolder(HWND owner, const std::wstring& title, const std::wstring& start) {
    Com<IFileOpenDialog> dialog;
    Check(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                           reinterpret_cast<void**>(dialog.put())),
          "cannot show the folder dialog");
    // The dialog's default options are read first, so that only the folder flags are added to
    // them.
    FILEOPENDIALOGOPTIONS options = 0;
    Check(dialog->GetOptions(&options), "cannot set up the folder dialog");
    // The current folder stays where it was: a folder the user browsed to must not become one that
    // libraries are looked for in.
    Check(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR),
          "cannot set up the folder dialog");
    Check(dialog->SetTitle(title.c_str()), "cannot set up the folder dialog");
    if (!start.empty()) {
        Com<IShellItem> folder;
        // A start folder that cannot be parsed is ignored, and the dialog opens where it would by
        // default.
        if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(folder.put()))))
            dialog->SetFolder(folder.get());
    }
    const HRESULT shown = dialog->Show(owner);
    // Cancel is the only result of Show that is not treated as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return L"";
    Check(shown, "cannot show the folder dialog");
    Com<IShellItem> chosen;
    Check(dialog->GetResult(chosen.put()), "cannot read the folder chosen");
    wchar_t* path = nullptr;
    Check(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path), "the folder chosen is not on a disk");
    std::wstring folder = path;
    // GetDisplayName allocates the text with the COM task allocator, so it is freed here once
    // copied.
    CoTaskMemFree(path);
    // For example, "C:\Pictures" becomes "C:\Pictures\", while a drive root such as "C:\" already
    // ends in one.
    if (!folder.ends_with(L'\\')) folder += L'\\';
    return folder;
}

}  // namespace lc::win32
