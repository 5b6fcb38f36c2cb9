#include "platform/win32/files/FileCommands.h"

#include <shellapi.h>

#include <cstring>

#include "platform/FileNames.h"

namespace lc::win32 {

using platform::FileIdentity;

namespace {

std::uint64_t Join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

FileIdentity IdentityOf(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info) {
    return {path, info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
            Join(info.nFileSizeHigh, info.nFileSizeLow),
            Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

std::wstring FullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) Fail("cannot make the path absolute");
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) Fail("cannot make the path absolute");
    full.resize(got);
    return full;
}

}  // namespace

std::wstring SystemReason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return L"The file is no longer there.";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return L"Another program is using the file.";
        case ERROR_ACCESS_DENIED: return L"Access is denied.";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return L"There is not enough space on the disk.";
        case ERROR_WRITE_PROTECT: return L"The disk is write-protected.";
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    if (reason.empty()) reason = L"The system gave error " + std::to_wstring(error);
    if (reason.back() != L'.') reason += L'.';
    return reason;
}

void FailWith(const std::wstring& sentence) {
    throw platform::Error(Utf8(sentence));
}

std::wstring LongPath(const std::wstring& absolute) {
    if (absolute.starts_with(L"\\\\?\\")) return absolute;
    if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

FileIdentity IdentifyFile(const std::wstring& path) {
    const std::wstring full = FullPath(path);
    const File f(CreateFileW(LongPath(full).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!f || !GetFileInformationByHandle(f.get(), &info)) Fail("cannot identify the file");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw platform::Error("a folder is not a picture's file");
    return IdentityOf(full, info);
}

File OpenSameFile(const FileIdentity& file, DWORD access, DWORD share) {
    File f(CreateFileW(LongPath(file.path).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!f) FailWith(SystemReason(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(f.get(), &info)) FailWith(SystemReason(GetLastError()));
    const FileIdentity now = IdentityOf(file.path, info);
    if (now.volume != file.volume || now.index != file.index || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        FailWith(L"The name now leads to another file: the picture's file was moved or replaced since it was opened.");
    if (now.size != file.size || now.written != file.written)
        FailWith(L"The file has been changed since it was opened.");
    return f;
}

std::wstring RealPath(HANDLE handle) {
    // A network file system may know no normalized name; the name it was opened by, links
    // followed, then does as well.
    for (const DWORD form : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED}) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), form | VOLUME_NAME_DOS);
            if (n == 0) break;
            if (n < path.size()) {
                path.resize(n);
                return path;
            }
            path.resize(n);
        }
    }
    return {};
}

bool SamePlace(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

RealFile FindRealFile(const std::wstring& path) {
    // Opened as a program reading it would open it, links followed: a link's own handle would
    // name the link.
    const auto open = [](const std::wstring& at) {
        return File(CreateFileW(LongPath(at).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    };
    const File file = open(path);
    if (!file) FailWith(SystemReason(GetLastError()));
    const File folder = open(platform::FolderOfPath(path));
    if (!folder) FailWith(SystemReason(GetLastError()));
    RealFile real{RealPath(file.get())};
    std::wstring where = RealPath(folder.get());
    if (real.path.empty() || where.empty()) FailWith(L"The system cannot tell where the file really is.");
    // The name as the folder holds it: in full (a short 8.3 name is the same file) and in the
    // case of its letters on the disk, whatever case the path was typed in.
    std::wstring name = platform::NameOfPath(path);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(LongPath(path).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        name = found.cFileName;
    }
    if (!where.ends_with(L'\\')) where += L'\\';
    real.name = name;
    // The folder may be reached in another case (a subst drive, a folder typed in capitals); the
    // file's own name may not: a link "a.jpg" to "A.jpg" beside it differs only there.
    real.linked = !SamePlace(real.path, where + name) || platform::NameOfPath(real.path) != name;
    return real;
}

bool RecycleFile(HWND owner, const FileIdentity& file) {
    (void)OpenSameFile(file, DELETE);
    // The shell moves what a link leads to, not the link (Wine does): the picture would leave its
    // own folder and the link would lead nowhere.
    bool linked = false;
    try {
        linked = FindRealFile(file.path).linked;
    } catch (const platform::Error&) {
        // Where the system cannot tell (a path past its limits), the file is taken as it is named.
    }
    if (linked)
        FailWith(L"The file is a symbolic link; the Recycle Bin would take the picture it leads to, not the link.");
    // The program asks, not the shell: the shell would look the name up again only once the user
    // has answered, and another program may have given the name to another file meanwhile.
    const std::wstring question =
        L"Move \"" + platform::NameOfPath(file.path) + L"\" to the Recycle Bin?\r\n\r\n" + file.path;
    if (MessageBoxW(owner, question.c_str(), L"Lumicrest Delete", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) != IDYES)
        return false;
    // Checked again once answered, and let go before the shell acts: the shell moves the file itself.
    (void)OpenSameFile(file, DELETE);
    // A list of paths, each ending in a null, the list in a second one.
    std::wstring from = file.path;
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING;
    const int result = SHFileOperationW(&op);
    const bool stillThere = GetFileAttributesW(LongPath(file.path).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (op.fAnyOperationsAborted && stillThere) return false;  // the user said no
    if (result != 0) {
        // The shell's own codes are not the system's; the common ones are told in words.
        if (result == 0x78 || result == ERROR_ACCESS_DENIED) FailWith(L"Access is denied.");
        if (result == ERROR_SHARING_VIOLATION || result == 0x20) FailWith(L"Another program is using the file.");
        wchar_t code[16];
        wsprintfW(code, L"0x%X", static_cast<unsigned>(result));
        FailWith(std::wstring(L"The shell could not move it to the Recycle Bin (code ") + code + L").");
    }
    if (stillThere) return false;
    return true;
}

void RenameFile(const FileIdentity& file, const std::wstring& newName, const RenameHooks& hooks) {
    const auto move = [&](const std::wstring& from, const std::wstring& to) {
        return hooks.move ? hooks.move(LongPath(from).c_str(), LongPath(to).c_str())
                          : MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), 0);
    };
    if (const auto why = platform::RefusedFileName(newName)) FailWith(platform::WidenUtf8(*why) + L".");
    const std::wstring target = platform::FolderOfPath(file.path) + newName;
    (void)OpenSameFile(file, DELETE);
    // Another file of that name, as the file system compares names, is never replaced; the same
    // file under another case of its letters is this one.
    const File there(CreateFileW(LongPath(target).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    bool sameFile = false;
    if (there) {
        BY_HANDLE_FILE_INFORMATION info;
        sameFile = GetFileInformationByHandle(there.get(), &info) && info.dwVolumeSerialNumber == file.volume &&
                   Join(info.nFileIndexHigh, info.nFileIndexLow) == file.index;
        if (!sameFile) FailWith(L"Another file is named \"" + newName + L"\" in that folder already.");
    }
    if (!sameFile) {
        if (!move(file.path, target)) FailWith(SystemReason(GetLastError()));
        return;
    }
    // Only the case of the letters changes. A file system that ignores case may take the new name
    // for the file itself and do nothing (Wine does): through a name of its own, and back if the
    // second step fails.
    const std::wstring step = platform::FolderOfPath(file.path) + L".lumicrest-rename-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
                              L".tmp";
    if (!move(file.path, step)) FailWith(SystemReason(GetLastError()));
    if (!move(step, target)) {
        const DWORD second = GetLastError();
        if (!move(step, file.path)) {
            // The user must be able to find the picture: it is named where it is.
            const DWORD back = GetLastError();
            FailWith(SystemReason(second) + L" The file could not be put back under its name (" + SystemReason(back) +
                     L"): it is safe under the name " + step + L".");
        }
        FailWith(SystemReason(second));
    }
}

void SetClipboardText(HWND owner, const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) Fail("not enough memory for the clipboard");
    void* at = GlobalLock(memory);
    if (!at) {
        GlobalFree(memory);
        Fail("not enough memory for the clipboard");
    }
    std::memcpy(at, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        Fail("cannot open the clipboard");
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!ok) {
        GlobalFree(memory);
        Fail("cannot put the path on the clipboard");
    }
}

}  // namespace lc::win32
