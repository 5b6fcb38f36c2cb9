#include "window/FolderSteps.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/Steps.h"

namespace lc {

using platform::Error;

int SteppedIndex(int index, int count, ListStep step) {
    if (count <= 0) return -1;
    switch (step) {
        case ListStep::First: return 0;
        case ListStep::Last: return count - 1;
        case ListStep::Next: return index < 0 || index >= count - 1 ? 0 : index + 1;
        case ListStep::Previous: return index <= 0 || index >= count ? count - 1 : index - 1;
    }
    return -1;
}

FolderSteps::FolderSteps(platform::Services& services, platform::Form& form, LC_Core& core,
                         platform::FormEvents& events, const wchar_t* steppedMorePictures,
                         std::function<void(const std::wstring& name)> openByPath)
    : svc_(services),
      form_(form),
      core_(core),
      events_(events),
      steppedMorePictures_(steppedMorePictures),
      openByPath_(std::move(openByPath)) {}

void FolderSteps::StepInFolder(ListStep step, int times) {
    auto& list = form_.lstFile();
    std::vector<std::wstring> names;
    try {
        names = list.FolderNames(list.Pattern() + steppedMorePictures_);
    } catch (const Error& e) {
        Caught(e);
        return StepInList(step, times);  // the list's own entries, as before
    }
    std::wstring name;
    Step([&] {
        // The picture on show is where the step starts from when it is a file of this folder.
        int index = -1;
        if (!core_.CurrentPath.empty()) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameName(names[i], core_.CurrentName)) {
                    index = static_cast<int>(i);
                    break;
                }
        }
        if (index < 0 && !list.FileName().empty())
            for (std::size_t i = 0; i < names.size(); ++i)
                if (SameName(names[i], list.FileName())) {
                    index = static_cast<int>(i);
                    break;
                }
        const int count = static_cast<int>(names.size());
        for (int i = 0; i < times; ++i) index = SteppedIndex(index, count, step);
        if (index >= 0) name = names[static_cast<std::size_t>(index)];
        if (!core_.CurrentPath.empty() && SameName(name, core_.CurrentName)) name.clear();  // nowhere else to go
    });
    if (name.empty()) return;
    aheadAfterOpen_ = false;  // this step reads ahead in its own direction
    {
        stepping_ = true;
        struct Done {
            bool& stepping;
            ~Done() { stepping = false; }
        } done{stepping_};
        OpenStepped(name);
    }
    // The next picture in the direction of travel is read while this one is looked at, so that
    // the next step shows it at once; the one just left is kept for a step back.
    if (StepCondition([&] { return SameName(core_.CurrentName, name); }))  // else it could not be opened
        ReadAheadFrom(names, name, step == ListStep::Previous || step == ListStep::Last);
}

bool FolderSteps::SameName(const std::wstring& a, const std::wstring& b) const {
    return svc_.LCase(a) == svc_.LCase(b);
}

void FolderSteps::ReadAheadFrom(const std::vector<std::wstring>& names, const std::wstring& name, bool back) {
    Step([&] {
        const auto at =
            std::find_if(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, name); });
        if (at == names.end()) return;
        const int next = SteppedIndex(static_cast<int>(at - names.begin()), static_cast<int>(names.size()),
                                      back ? ListStep::Previous : ListStep::Next);
        if (next >= 0 && !SameName(names[static_cast<std::size_t>(next)], name))
            svc_.ReadAhead(core_.CurrentDir + names[static_cast<std::size_t>(next)]);
    });
}

// A picture opened by a drop, the command line, the Open dialog or the list is looked at before
// the user steps on: the folder's names are read beside the window meanwhile, and then the
// picture a step forward shows is read ahead, as a step reads the next in its direction.
void FolderSteps::PrepareReadAhead() {
    aheadAfterOpen_ = false;
    Step([&] {
        auto& list = form_.lstFile();
        list.PrepareFolderNames(list.Pattern() + steppedMorePictures_);
        aheadAfterOpen_ = true;
    });
}

void FolderSteps::FolderRead() {
    if (!std::exchange(aheadAfterOpen_, false)) return;  // a step or another open came first
    if (StepCondition([&] { return form_.SlideShow().Enabled() || core_.CurrentPath.empty(); })) return;
    std::vector<std::wstring> names;
    Step([&] {
        auto& list = form_.lstFile();
        names = list.FolderNames(list.Pattern() + steppedMorePictures_);
    });
    ReadAheadFrom(names, core_.CurrentName, false);
}

void FolderSteps::OpenStepped(const std::wstring& name) {
    auto& list = form_.lstFile();
    std::optional<int> entry;
    Step([&] {
        const int count = list.ListCount();
        for (int i = 0; i < count; ++i)
            if (list.List(i) == name) {
                entry = i;
                break;
            }
    });
    if (entry) {
        // Through the list, which opens it; selected already (the picture on show is another
        // file the list does not show), its route is taken as the list's click takes it.
        bool selected = false;
        Step([&] { selected = list.ListIndex() == *entry; });
        if (selected)
            events_.lstFile_Click();
        else
            Step([&] { list.SetListIndex(*entry); });
        return;
    }
    // A file the list does not show is opened by its path, as a dropped one; one that cannot be
    // opened is passed over without a word, as the list's are.
    openByPath_(name);
}

// While the show runs, the picture the next tick will open is read in the background, so that
// the tick shows it without waiting for a decode.
void FolderSteps::ReadAheadNext() {
    Step([&] {
        if (!form_.SlideShow().Enabled()) return;
        auto& list = form_.lstFile();
        const int count = list.ListCount();
        if (count <= 0) return;
        const int index = list.ListIndex();
        const int next = index == count - 1 ? 0 : index + 1;
        svc_.ReadAhead(core_.CurrentDir + list.List(next));
    });
}

void FolderSteps::StepInList(ListStep step, int times) {
    // Nothing to say when there is nowhere to go; the list route says nothing either.
    Step([&] {
        auto& list = form_.lstFile();
        const int count = list.ListCount();
        int index = list.ListIndex();
        for (int i = 0; i < times; ++i) index = SteppedIndex(index, count, step);
        if (index >= 0) list.SetListIndex(index);
    });
}

}  // namespace lc
