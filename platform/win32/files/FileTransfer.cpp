#include "platform/win32/files/FileTransfer.h"

#include <objbase.h>
#include <shellapi.h>

#include "platform/FileNames.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/files/TransferRules.h"
#include "platform/win32/services/AnsweringWait.h"

namespace lc::win32 {

using platform::FileIdentity;
using platform::Transfer;

namespace {

// The shell's lists of paths: each ends in a null, the list in a second one.
std::wstring PathList(const std::wstring& path) {
    std::wstring list = path;
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

// Runs beside the window, which owns no window of the shell's: it shows nothing of its own (the
// program asked its questions before), and its failures come back as codes.
void RunShell(UINT operation, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS more) {
    const std::wstring fromList = PathList(from), toList = PathList(to);
    // The shell may use COM on this thread of its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const struct ComScope {
        HRESULT com;
        ~ComScope() {
            if (SUCCEEDED(com)) CoUninitialize();
        }
    } scope{com};
    SHFILEOPSTRUCTW op{};
    op.wFunc = operation;
    op.pFrom = fromList.c_str();
    op.pTo = to.empty() ? nullptr : toList.c_str();
    op.fFlags = static_cast<FILEOP_FLAGS>(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT |
                                          FOF_NOERRORUI | more);
    const int result = SHFileOperationW(&op);
    if (result == 0 && !op.fAnyOperationsAborted) return;
    if (result == 0x78 || result == ERROR_ACCESS_DENIED) FailWith(L"Access is denied.");
    if (result == ERROR_SHARING_VIOLATION || result == 0x20) FailWith(L"Another program is using the file.");
    if (result == 0x70 || result == ERROR_DISK_FULL) FailWith(L"There is not enough space on the disk.");
    wchar_t code[16];
    wsprintfW(code, L"0x%X", static_cast<unsigned>(result));
    FailWith(std::wstring(L"The shell could not do it (code ") + code + L").");
}

// Puts the file at `to`, which must be free: a move within one volume is a rename, which takes no
// time and cannot replace a file that took the name meanwhile; across volumes the shell copies the
// whole file before the original goes.
void Place(const std::wstring& from, const std::wstring& to, Transfer how) {
    if (TransferRules::Taken(to)) FailWith(L"Another file has taken the name " + to + L" meanwhile.");
    if (how == Transfer::Move) {
        if (MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), 0)) return;
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_SAME_DEVICE) FailWith(SystemReason(error));
        RunShell(FO_MOVE, from, to, 0);
    } else {
        RunShell(FO_COPY, from, to, 0);
    }
    if (!TransferRules::Taken(to)) FailWith(L"The shell said it was done, but the file is not there.");
    if (how == Transfer::Move && TransferRules::Taken(from))
        FailWith(L"The file was copied to " + to + L" but is still in its own folder too.");
}

// The file named like this one in the folder goes to the Recycle Bin, never straight away.
void RecycleHeld(const std::wstring& path) {
    const DWORD held = GetFileAttributesW(LongPath(path).c_str());
    if (held == INVALID_FILE_ATTRIBUTES) return;  // gone meanwhile: nothing to replace
    if (held & FILE_ATTRIBUTE_DIRECTORY) FailWith(L"A folder has taken the name " + path + L" meanwhile.");
    RunShell(FO_DELETE, path, L"", FOF_WANTNUKEWARNING);
    if (TransferRules::Taken(path)) FailWith(L"The file already named " + path + L" could not go to the Recycle Bin.");
}

}  // namespace

FileIdentity TransferFile(HWND owner, const FileIdentity& file, const std::wstring& folder, Transfer how,
                          const TransferHooks& hooks) {
    const TransferPlan plan = TransferRules::Plan(file, folder, how);
    std::wstring target = plan.target;
    bool replace = false;
    if (plan.clash) {
        const std::wstring name = platform::NameOfPath(plan.target);
        const std::wstring free = TransferRules::FreeName(plan.folder, name);
        const ClashAnswer answer = hooks.ask ? hooks.ask(name, plan.folder, free, plan.replaceable)
                                             : AskClash(owner, how, name, plan.folder, free, plan.replaceable);
        if (answer == ClashAnswer::Cancel) return {};
        replace = answer == ClashAnswer::Replace && plan.replaceable;
    }
    if (hooks.meanwhile) hooks.meanwhile();
    // The user may have taken their time: the file must still be the one on show, and free to go.
    if (how == Transfer::Move)
        (void)OpenSameFile(file, DELETE);
    else
        (void)OpenSameFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // The name looked free when asked; another may have come since: the first free one now.
    if (plan.clash && !replace)
        target = plan.folder + TransferRules::FreeName(plan.folder, platform::NameOfPath(target));
    RunAnswering([&] {
        if (replace) RecycleHeld(target);
        Place(file.path, target, how);
    });
    return IdentifyFile(target);
}

void MoveBack(const FileIdentity& file, const std::wstring& path) {
    TransferRules::CheckMoveBack(file, path);
    RunAnswering([&] { Place(file.path, path, Transfer::Move); });
}

}  // namespace lc::win32
