// Stepping through the folder with the keys and the wheel, and reading the next picture ahead so
// that a step or a slide show's tick shows it at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/LC_Core.h"
#include "platform/platform.h"

namespace lc {

// Where stepping through the folder goes from the file list's selected entry.
enum class ListStep { Next, Previous, First, Last };

// The entry a step lands on from the selected `index` (-1: none) in a list of `count` entries,
// wrapping at the ends as the slide show does; -1 when the list is empty. With nothing selected
// (no picture open, or one the list does not hold) the next entry is the first.
[[nodiscard]] int SteppedIndex(int index, int count, ListStep step);

class FolderSteps {
public:
    // `events`: the window's, whose list route opens an entry already selected. `steppedMorePictures`:
    // what the keys step through besides the list's pattern. `openByPath`: opens a picture of the
    // current folder that the list does not show.
    FolderSteps(platform::Services& services, platform::Form& form, LC_Core& core, platform::FormEvents& events,
                const wchar_t* steppedMorePictures, std::function<void(const std::wstring& name)> openByPath);

    // Steps `times` over every file of the folder the program can open, in the list's order: one
    // the list shows is reached through the list, any other is opened by its path.
    void StepInFolder(ListStep step, int times = 1);
    // Opens `name` of the current folder as a step does.
    void OpenStepped(const std::wstring& name);
    // A step is opening its picture: it reads ahead in its own direction.
    [[nodiscard]] bool Stepping() const { return stepping_; }

    // While the show runs, the picture its next tick opens.
    void ReadAheadNext();
    // After an open: the folder's names are read beside the window, and then the picture a step
    // forward would show is read ahead (FolderRead).
    void PrepareReadAhead();
    void FolderRead();

private:
    // Moves the file list's selection `times` steps; the list route opens the picture.
    void StepInList(ListStep step, int times);
    // Reads ahead the picture after `name` among `names`, going back or forward.
    void ReadAheadFrom(const std::vector<std::wstring>& names, const std::wstring& name, bool back);
    [[nodiscard]] bool SameName(const std::wstring& a, const std::wstring& b) const;

    platform::Services& svc_;
    platform::Form& form_;
    LC_Core& core_;
    platform::FormEvents& events_;
    const wchar_t* steppedMorePictures_;
    std::function<void(const std::wstring& name)> openByPath_;
    bool stepping_ = false;        // a step by keys or the wheel is opening its picture
    bool aheadAfterOpen_ = false;  // an open waits for the folder's names to read ahead
};

}  // namespace lc
