#include "platform/win32/services/FolderListing.h"

#include <algorithm>
#include <string_view>

#include "platform/platform.h"

namespace lc::win32 {
namespace {

constexpr wchar_t AsciiUpper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Letters compare as the file system compares names, by the system's upper case. Plain ASCII, what
// most names are made of, is folded here; anything else is left to the system.
bool SameLetter(wchar_t a, wchar_t b) {
    if (a == b) return true;
    if (a < 0x80 && b < 0x80) return AsciiUpper(a) == AsciiUpper(b);
    return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// `*` stands for any run of letters and `?` for any one letter, as in the system's own search.
bool WildcardMatch(std::wstring_view name, std::wstring_view wild) {
    constexpr auto kNone = std::wstring_view::npos;
    std::size_t n = 0, w = 0, starW = kNone, starN = 0;
    while (n < name.size()) {
        if (w < wild.size() && wild[w] == L'*') {
            starW = w++;
            starN = n;
        } else if (w < wild.size() && (wild[w] == L'?' || SameLetter(wild[w], name[n]))) {
            ++w;
            ++n;
        } else if (starW != kNone) {
            w = starW + 1;  // let the last star take one letter more
            n = ++starN;
        } else {
            return false;
        }
    }
    while (w < wild.size() && wild[w] == L'*') ++w;
    return w == wild.size();
}

// CompareStringOrdinal's order ignoring case: the upper cases code unit by code unit, then the
// shorter name first. The call is made only where two names differ outside plain ASCII: sorting
// twenty thousand names takes some 300,000 comparisons, 35 ms through the call under Wine.
int CompareIgnoringCase(const std::wstring& a, const std::wstring& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] >= 0x80 || b[i] >= 0x80)
            return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                        TRUE) -
                   CSTR_EQUAL;
        const wchar_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A watch holds the folder open, which would keep a removable or network drive from being taken
// away while a picture of it is shown. There the folder is read again at every open.
bool OnFixedDrive(const std::wstring& folder) {
    wchar_t volume[MAX_PATH];
    return GetVolumePathNameW(folder.c_str(), volume, MAX_PATH) && GetDriveTypeW(volume) == DRIVE_FIXED;
}

}  // namespace

bool SameLowerCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;  // lowering a text keeps its length
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x == y) continue;
        if (x < 0x80 && y < 0x80) {
            if (AsciiUpper(x) != AsciiUpper(y)) return false;
            continue;
        }
        CharLowerBuffW(&x, 1);
        CharLowerBuffW(&y, 1);
        if (x != y) return false;
    }
    return true;
}

FolderListing::FolderListing(const std::wstring& wildcards) {
    std::wstring::size_type from = 0;
    while (from <= wildcards.size()) {
        const auto to = std::min(wildcards.find(L';', from), wildcards.size());
        if (to > from) wildcards_.push_back(wildcards.substr(from, to - from));
        from = to + 1;
    }
}

FolderListing::~FolderListing() {
    StopReading();
}

bool FolderListing::Read(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw platform::Error("the folder cannot be read");
    // Watched from its second reading on: most folders are opened once, from outside, for one
    // picture, and watching costs a few calls and holds the folder open.
    std::optional<Stamp> now;
    ChangeWatch watch;
    if (folder == folder_) {
        now = StampOf(folder);
        if (now && Unchanged(folder, *now)) return false;
        // Set before the folder is read, so that a change made while it is read counts too.
        if (now && OnFixedDrive(folder))
            watch.reset(FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME));
    }
    StopReading();  // what an earlier reading would find is of no use any more
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->wildcards = wildcards_;

    folder_ = folder;
    stamp_ = now.value_or(Stamp{});
    watch_ = std::move(watch);
    job_ = std::move(job);
    return true;
}

void FolderListing::Start() noexcept {
    if (!job_ || worker_.joinable()) return;
    try {
        worker_ = std::thread([job = job_] { ReadNames(*job); });
    } catch (const std::exception&) {
        // Read when asked for, then.
    }
}

const std::vector<std::wstring>& FolderListing::Names() {
    if (!job_) return names_;
    if (worker_.joinable())
        worker_.join();
    else
        ReadNames(*job_);
    const auto job = std::move(job_);
    if (job->error) {
        folder_.clear();
        watch_.reset();
        std::rethrow_exception(job->error);
    }
    names_ = std::move(job->names);
    return names_;
}

void FolderListing::StopReading() {
    if (!job_) return;
    job_->stop = true;
    // Never waited for: it stops at its next entry, or, stuck in the system, ends when that answers.
    if (worker_.joinable()) worker_.detach();
    job_.reset();
    // The names are not known now; the folder is read in full next time.
    names_.clear();
    folder_.clear();
    watch_.reset();
}

void FolderListing::ReadNames(Job& job) {
    try {
        const std::wstring& folder = job.folder;
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        // One pass over the folder rather than one a wildcard. The short name is matched as well,
        // as the system's search does: "photo.jpgx", short "PHOTO~1.JPG", is one of its "*.JPG".
        const Find find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoStandard, &fd, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (find) {
            do {
                if (job.stop) return;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                if (Matches(job.wildcards, fd.cFileName) ||
                    (fd.cAlternateFileName[0] && Matches(job.wildcards, fd.cAlternateFileName)))
                    names.emplace_back(fd.cFileName);
            } while (FindNextFileW(find.get(), &fd));
        }
        std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
            const int c = CompareIgnoringCase(a, b);
            return c == 0 ? a < b : c < 0;
        });
        names.erase(std::unique(names.begin(), names.end()), names.end());
        job.names = std::move(names);
    } catch (...) {
        job.error = std::current_exception();
    }
}

int FolderListing::Erase(const std::wstring& name) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!SameLowerCase(names_[i], name)) continue;
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
        return static_cast<int>(i);
    }
    return -1;
}

int FolderListing::Insert(const std::wstring& to) {
    if (!Matches(wildcards_, to.c_str())) return -1;
    const auto at =
        std::lower_bound(names_.begin(), names_.end(), to, [](const std::wstring& a, const std::wstring& b) {
            const int c = CompareIgnoringCase(a, b);
            return c == 0 ? a < b : c < 0;
        });
    return static_cast<int>(names_.insert(at, to) - names_.begin());
}

std::optional<std::wstring> FolderListing::Lookup(const std::wstring& folder, const std::wstring& name) const {
    // No listed name holds a separator or a wildcard; the system would take them for what they are.
    if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return std::nullopt;
    WIN32_FIND_DATAW fd;
    const Find find(
        FindFirstFileExW((folder + name).c_str(), FindExInfoStandard, &fd, FindExSearchNameMatch, nullptr, 0));
    // The system also finds a file by its short name, or with trailing dots left off: the list
    // holds the name as stored, which then is not `name`.
    if (!find || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !SameLowerCase(fd.cFileName, name))
        return std::nullopt;
    if (!Matches(wildcards_, fd.cFileName) && !(fd.cAlternateFileName[0] && Matches(wildcards_, fd.cAlternateFileName)))
        return std::nullopt;
    return std::wstring(fd.cFileName);
}

std::optional<FolderListing::Stamp> FolderListing::StampOf(const std::wstring& folder) {
    const File dir(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!dir || !GetFileInformationByHandle(dir.get(), &info)) return std::nullopt;
    return Stamp{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                 info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime};
}

bool FolderListing::Unchanged(const std::wstring& folder, const Stamp& now) const {
    // Wine's server sets the notification when the file system tells it, a moment after the
    // change. Opening the folder for its stamp was a call to that server, by which time it has
    // taken in every change made before: the wait sees them.
    return watch_ && folder == folder_ && now == stamp_ && WaitForSingleObject(watch_.get(), 0) == WAIT_TIMEOUT;
}

bool FolderListing::Matches(const std::vector<std::wstring>& wildcards, const wchar_t* name) {
    return std::any_of(wildcards.begin(), wildcards.end(),
                       [&](const std::wstring& wild) { return WildcardMatch(name, wild); });
}

}  // namespace lc::win32
