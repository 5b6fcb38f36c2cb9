#include "platform/win32/files/TransferRules.h"

#include <optional>

#include "platform/FileNames.h"
#include "platform/win32/files/FileCommands.h"

namespace lc::win32 {

using platform::FileIdentity;
using platform::Transfer;

namespace {

std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && !folder.ends_with(L'\\')) folder += L'\\';
    return folder;
}

std::wstring Absolute(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    const DWORD got = n ? GetFullPathNameW(path.c_str(), n, full.data(), nullptr) : 0;
    if (got == 0 || got >= n) FailWith(L"The folder's name cannot be made whole: " + path);
    full.resize(got);
    return full;
}

// A folder, opened to be told apart from others whatever name reaches it.
struct FolderId {
    DWORD volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> IdOfFolder(const std::wstring& folder) {
    const File f(CreateFileW(LongPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!f || !GetFileInformationByHandle(f.get(), &info)) return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The folder must take a new file: a probe that leaves nothing behind, even when the process ends.
void CheckWritable(const std::wstring& folder) {
    const std::wstring probe = folder + L".lumicrest-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(GetTickCount64()) + L".tmp";
    const File f(CreateFileW(LongPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (f) return;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        FailWith(L"The folder " + folder + L" cannot be written to (it is read-only or not yours).");
    FailWith(L"A file cannot be made in the folder " + folder + L": " + SystemReason(error));
}

}  // namespace

bool TransferRules::Taken(const std::wstring& path) {
    if (GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    // A name that cannot be looked at (no right to see it) counts as taken: never written over.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::wstring TransferRules::FreeName(const std::wstring& folder, const std::wstring& name) {
    const std::wstring dir = WithBackslash(folder);
    if (!Taken(dir + name)) return name;
    const std::size_t stem = platform::StemLength(name);
    for (int n = 2; n < 10000; ++n) {
        const std::wstring candidate = name.substr(0, stem) + L" (" + std::to_wstring(n) + L")" + name.substr(stem);
        if (!Taken(dir + candidate)) return candidate;
    }
    FailWith(L"No free name like \"" + name + L"\" is left in the folder " + dir + L".");
}

TransferPlan TransferRules::Plan(const FileIdentity& file, const std::wstring& folder, Transfer how) {
    TransferPlan plan;
    // The file first: gone, changed or in use tells the user more than anything about the folder.
    // A move needs to delete it; a copy to read it.
    if (how == Transfer::Move)
        (void)OpenSameFile(file, DELETE);
    else
        (void)OpenSameFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    bool linked = false;
    try {
        linked = FindRealFile(file.path).linked;
    } catch (const platform::Error&) {
        // Where the system cannot tell (a path past its limits), the file is taken as it is named.
    }
    // The shell acts on what a link leads to (Wine does): a move would take the picture out of its
    // own folder and leave the link leading nowhere.
    if (linked) FailWith(L"The file is a symbolic link; the shell would act on the picture it leads to, not the link.");

    if (folder.empty()) FailWith(L"No folder was given.");
    std::wstring bare = Absolute(folder);
    // Asked without its closing backslash, a file in the folder's place is told apart from nothing.
    while (bare.size() > 3 && bare.ends_with(L'\\')) bare.pop_back();
    plan.folder = WithBackslash(bare);
    const DWORD attributes = GetFileAttributesW(LongPath(bare).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) FailWith(L"The folder " + plan.folder + L" is no longer there.");
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) FailWith(L"" + plan.folder + L" is not a folder.");
    const auto there = IdOfFolder(plan.folder), own = IdOfFolder(platform::FolderOfPath(file.path));
    const bool ownFolder = there && own && *there == *own;
    if (ownFolder && how == Transfer::Move) FailWith(L"The file is in that folder already.");
    CheckWritable(plan.folder);

    plan.target = plan.folder + platform::NameOfPath(file.path);
    plan.clash = Taken(plan.target);
    if (plan.clash) {
        const DWORD held = GetFileAttributesW(LongPath(plan.target).c_str());
        plan.replaceable = !ownFolder && held != INVALID_FILE_ATTRIBUTES && !(held & FILE_ATTRIBUTE_DIRECTORY);
    }
    return plan;
}

void TransferRules::CheckMoveBack(const FileIdentity& file, const std::wstring& path) {
    try {
        (void)OpenSameFile(file, DELETE);
    } catch (const platform::Error& e) {
        FailWith(L"It is no longer as it was moved to " + file.path + L": " + platform::WidenUtf8(e.what()));
    }
    const std::wstring folder = platform::FolderOfPath(path);
    const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        FailWith(L"Its folder " + folder + L" is no longer there.");
    if (Taken(path)) FailWith(L"Another file has taken its old name " + path + L" since.");
}

}  // namespace lc::win32
