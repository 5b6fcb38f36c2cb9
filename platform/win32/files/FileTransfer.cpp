#include "platform/win32/files/FileTransfer.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "platform/FileNames.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/files/TransferRules.h"
#include "platform/win32/services/Handles.h"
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

// Whether two files hold the same bytes: a copy the shell says it made is checked, since a copy
// cut short (a disk that filled) can come back as done.
bool SameBytes(const std::wstring& a, const std::wstring& b) {
    const auto open = [](const std::wstring& path) {
        return Owned<HANDLE, FileTraits>(CreateFileW(LongPath(path).c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    };
    const auto x = open(a), y = open(b);
    if (!x || !y) return false;
    LARGE_INTEGER sx{}, sy{};
    if (!GetFileSizeEx(x.get(), &sx) || !GetFileSizeEx(y.get(), &sy) || sx.QuadPart != sy.QuadPart) return false;
    std::vector<char> bx(1 << 20), by(1 << 20);
    for (;;) {
        DWORD nx = 0, ny = 0;
        if (!ReadFile(x.get(), bx.data(), static_cast<DWORD>(bx.size()), &nx, nullptr) ||
            !ReadFile(y.get(), by.data(), static_cast<DWORD>(by.size()), &ny, nullptr) || nx != ny)
            return false;
        if (nx == 0) return true;
        if (std::memcmp(bx.data(), by.data(), nx) != 0) return false;
    }
}

// Why a copy to `to`'s folder failed when the shell gives no reason the user can read: no room.
std::wstring CopyReason(const std::wstring& from, const std::wstring& to, const std::wstring& said) {
    WIN32_FILE_ATTRIBUTE_DATA source{};
    ULARGE_INTEGER free{};
    const std::wstring folder = to.substr(0, to.find_last_of(L'\\') + 1);
    if (GetFileAttributesExW(LongPath(from).c_str(), GetFileExInfoStandard, &source) &&
        GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < (ULONGLONG{source.nFileSizeHigh} << 32 | source.nFileSizeLow))
        return L"There is not enough space on the disk.";
    return said;
}

// Puts the file at `to`, which must be free, whole or not at all: a move within one volume is a
// rename, which takes no time and cannot replace a file that took the name meanwhile; otherwise the
// shell copies it, the copy is compared with the file byte for byte, and only then does the
// original of a move go. A copy that failed or came out short is taken away again: the name was
// free when the shell began, so what is there is the shell's own unfinished copy.
void Place(const std::wstring& from, const std::wstring& to, Transfer how) {
    if (TransferRules::Taken(to)) FailWith(L"Another file has taken the name " + to + L" meanwhile.");
    if (how == Transfer::Move) {
        if (MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), 0)) return;
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_SAME_DEVICE) FailWith(SystemReason(error));
    }
    try {
        RunShell(FO_COPY, from, to, 0);
    } catch (const platform::Error& e) {
        DeleteFileW(LongPath(to).c_str());
        FailWith(CopyReason(from, to, e.Text()));
    }
    if (!TransferRules::Taken(to)) FailWith(L"The shell said it was done, but the file is not there.");
    if (!SameBytes(from, to)) {
        DeleteFileW(LongPath(to).c_str());
        FailWith(CopyReason(from, to, L"The copy did not come out whole, and was taken away again."));
    }
    if (how == Transfer::Move && !DeleteFileW(LongPath(from).c_str()))
        FailWith(L"The file was copied to " + to + L" but is still in its own folder too: " +
                 SystemReason(GetLastError()));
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
        if (!replace) return Place(file.path, target, how);
        // The file it replaces goes only once the new one is whole beside it, under a free name:
        // a move or copy that fails (a full disk) leaves the folder's own file where it was.
        const std::wstring beside = plan.folder + TransferRules::FreeName(plan.folder, platform::NameOfPath(target));
        Place(file.path, beside, how);
        try {
            RecycleHeld(target);
        } catch (const platform::Error&) {
            // Put back as it was: a moved file to its own folder, a copy away.
            if (how == Transfer::Move)
                Place(beside, file.path, Transfer::Move);
            else
                DeleteFileW(LongPath(beside).c_str());
            throw;
        }
        if (!MoveFileExW(LongPath(beside).c_str(), LongPath(target).c_str(), 0))
            FailWith(L"The file is in the folder as " + beside + L", and could not take the name " + target + L": " +
                     SystemReason(GetLastError()));
    });
    return IdentifyFile(target);
}

void MoveBack(const FileIdentity& file, const std::wstring& path) {
    TransferRules::CheckMoveBack(file, path);
    RunAnswering([&] { Place(file.path, path, Transfer::Move); });
}

}  // namespace lc::win32
