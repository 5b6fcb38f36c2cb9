// The files of one folder whose names match a list of wildcards such as "*.JPG;*.BMP", sorted as
// Windows lists files: by name regardless of case, each file once. Reading a large folder is the
// slow part of opening a picture in it, so a folder is read on a thread of its own, while the
// picture is shown, and only when it may have changed: when its change notification has fired,
// or it is no longer the same folder, or it was written since. Only folders read more than once,
// on fixed drives, are watched: a watch holds the folder open.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/services/Handles.h"

namespace lc::win32 {

// Whether two names are the same once both are in lower case, as the system lowers letters.
[[nodiscard]] bool SameLowerCase(std::wstring_view a, std::wstring_view b);

class FolderListing {
public:
    explicit FolderListing(const std::wstring& wildcards);
    // Stops a reading that is under way without waiting for it: a reading stuck in the system (a
    // network share that stopped answering) ends on its own, its names dropped.
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Brings the names up to date with `folder` (a path that ends in a backslash); returns whether
    // they are read again. The reading waits for Start() or for the names to be asked for. A path
    // that is no folder fails and leaves the names as they were; a folder whose files cannot be
    // listed lists none.
    bool Read(const std::wstring& folder);
    // Goes on with the reading on a thread of its own. When no thread can be had, the names are
    // read when they are asked for.
    void Start() noexcept;
    // Whether the names are still to be read: Names() would read them or wait for them.
    [[nodiscard]] bool Reading() const { return job_ != nullptr; }
    // The names, once the reading has ended. A reading that failed fails here, once, and leaves no
    // names; the folder is then read in full at the next Read.
    const std::vector<std::wstring>& Names();
    // What the listing of `folder` holds for `name`, found by looking up that one file: its name as
    // stored when it is a file of the wildcards equal to `name` regardless of case, or nothing.
    // Costs the same whatever the size of the folder.
    // The names after a change the program made itself, without reading the folder again (its
    // reading must have ended): the entry equal to `name` regardless of case goes. Its index, or
    // -1 when there was none.
    int Erase(const std::wstring& name);
    // The same, and `to` takes its place in the order when it matches the wildcards: its index,
    // or -1 when it is not listed.
    int Insert(const std::wstring& to);
    [[nodiscard]] std::optional<std::wstring> Lookup(const std::wstring& folder, const std::wstring& name) const;

private:
    // Which folder it is and when its list of names last changed.
    struct Stamp {
        DWORD volume = 0, indexHigh = 0, indexLow = 0, writtenHigh = 0, writtenLow = 0;
        bool operator==(const Stamp&) const = default;
    };
    // What the reading thread works from and hands over; it touches nothing else, so that a
    // reading let go may outlive this object.
    struct Job {
        std::wstring folder;
        std::vector<std::wstring> wildcards;
        std::atomic<bool> stop{false};
        std::vector<std::wstring> names;
        std::exception_ptr error;
    };

    [[nodiscard]] static std::optional<Stamp> StampOf(const std::wstring& folder);
    [[nodiscard]] bool Unchanged(const std::wstring& folder, const Stamp& now) const;
    // Runs on the reading thread, from the job alone.
    static void ReadNames(Job& job);
    [[nodiscard]] static bool Matches(const std::vector<std::wstring>& wildcards, const wchar_t* name);
    void StopReading();

    std::vector<std::wstring> wildcards_;
    std::vector<std::wstring> names_;
    std::wstring folder_;
    Stamp stamp_;
    ChangeWatch watch_;         // none while the folder is not watched: it is read at every open
    std::shared_ptr<Job> job_;  // the reading to do or under way; its thread holds it too
    std::thread worker_;        // the thread that does it, once started
};

}  // namespace lc::win32
