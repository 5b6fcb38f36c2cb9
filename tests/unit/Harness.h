// A fresh window over the test double for every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/FakePlatform.h"
#include "window/frmLC.h"

namespace lc::test {

// Twips of a view that shows a picture of w x h pixels at natural size (border included).
inline float ViewTw(int px) {
    return static_cast<float>(px + 4) * 15;
}

class ViewerTest : public ::testing::Test {
protected:
    ViewerTest() : frm(p) {}

    FakeForm& form() { return p.form(); }
    FakeWindow& win() { return p.form().win; }
    FakeView& view() { return p.form().view; }
    FakeList& list() { return p.form().list; }
    FakeTimer& timer() { return p.form().timer; }
    LC_Core& core() { return frm.core(); }

    // A folder with pictures of the given pixel sizes (by name); other names are not pictures.
    void Folder(const std::wstring& dir, const std::vector<std::pair<std::wstring, std::pair<int, int>>>& files) {
        auto& entries = p.folders[dir];
        for (const auto& [name, size] : files) {
            entries.push_back(name);
            const std::wstring folder = !dir.empty() && dir.back() != L'\\' ? dir + L"\\" : dir;
            if (size.first > 0) p.pictures[folder + name] = size;
        }
    }
    // The path in the folder form the list route builds.
    void OpenByPath(const std::wstring& path) {
        core().CurrentPath = path;
        core().SplitCurrentPath();
        core().LoadCurrentPicture();
        core().FitInScreen();
    }
    [[nodiscard]] int Count(const std::string& op) const {
        return static_cast<int>(std::count(p.log.begin(), p.log.end(), op));
    }

    FakePlatform p;
    frmLC frm;
};

}  // namespace lc::test
