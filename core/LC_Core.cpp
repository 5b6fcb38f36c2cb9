#include "core/LC_Core.h"

#include <cmath>
#include <string>

#include "core/Steps.h"
#include "platform/FileNames.h"

namespace lc {

using platform::Error;
using platform::kFalse;
using platform::kTrue;
using platform::WindowState;

namespace {

// Sizes come from divisions that must fail the way the sizing rules expect: 0/0 or x/0 is a
// failure, not an infinity or NaN to be passed on.
double Divide(double a, double b) {
    if (b == 0 || !std::isfinite(a) || !std::isfinite(b)) throw Error("division by zero");
    return a / b;
}

// The title's numbers: the floor, as a plain decimal number.
std::wstring PixelText(double twips, double twipsPerPixel) {
    const double v = std::floor(Divide(twips, twipsPerPixel) - 4);
    if (!std::isfinite(v) || std::fabs(v) > 1e15) throw Error("size out of range");
    return std::to_wstring(static_cast<long long>(v));
}

}  // namespace

void LC_Core::SetCurrentPath(const std::wstring& path) {
    CurrentPath = path;
    SplitCurrentPath();
}

void LC_Core::SetCurrentName(const std::wstring& name) {
    CurrentName = name;
    CurrentPath = CurrentDir + CurrentName;
}

void LC_Core::SetCurrentFile(const std::wstring& path) {
    CurrentPath = path;
    CurrentName = platform::NameOfPath(path);
    CurrentDir = platform::FolderOfPath(path);
}

void LC_Core::SetCurrentDir(const std::wstring& dir) {
    CurrentDir = dir;
}

void LC_Core::ShownFileRenamed(const std::wstring& path) {
    ShownFile.path = path;
    SetCurrentFile(path);
}

void LC_Core::ForgetShownFile() {
    ShownFile = {};
}

void LC_Core::ClearCurrent() {
    CurrentPath.clear();
    CurrentName.clear();
    ShownFile = {};
}

void LC_Core::SplitCurrentPath() {
    const auto slash = CurrentPath.rfind(L'\\');
    CurrentName = slash == std::wstring::npos ? CurrentPath : CurrentPath.substr(slash + 1);
    CurrentDir = CurrentPath.substr(0, CurrentPath.size() - CurrentName.size());
    form_.lstFile().SetFolder(CurrentDir);
}

void LC_Core::LoadCurrentPicture() {
    auto& view = form_.imgVIEW();
    Resizing = kTrue;
    if (form_.window().State() != WindowState::Maximized) view.SetStretch(false);
    form_.window().SetTitle(L"Loading..." + CurrentName);
    // The commands act on the file the picture was decoded from, as the decoder found it: a
    // second look at the name could find another file that has taken it since.
    platform::PicturePtr picture = svc_.LoadPicture(CurrentPath);
    platform::FileIdentity file = picture ? picture->File() : platform::FileIdentity{};
    view.SetPicture(std::move(picture));
    ShownFile = std::move(file);
    view.SetStretch(true);
    PictureWidth = view.Width();
    PictureHeight = view.Height();
    UpdateTitle();
    std::wstring name = CurrentName;
    SelectFileInList(name);
    Resizing = kFalse;
}

void LC_Core::LoadCancelled() {
    Resizing = kFalse;
    Step([&] { form_.imgVIEW().SetStretch(true); });
    if (ShownFile.Empty() || !form_.imgVIEW().GetPicture()) {
        Step([&] { form_.window().SetTitle(L""); });
        return;
    }
    CurrentPath = ShownFile.path;
    Step([&] { SplitCurrentPath(); });
    UpdateTitle();
}

void LC_Core::UpdateTitle() {
    // When the timer cannot be read, the slide-show form is written.
    const bool slideShow = StepCondition([&] { return form_.SlideShow().Enabled(); });
    Step([&] {
        std::wstring title = CurrentName + L" [" + PixelText(PictureWidth, svc_.TwipsPerPixelX()) + L"x" +
                             PixelText(PictureHeight, svc_.TwipsPerPixelY()) + L"]";
        if (slideShow) title += L" - SlideShow";
        form_.window().SetTitle(title);
    });
}

void LC_Core::SelectFileInList(std::wstring& name) {
    // The list finds the entry itself: in a large folder it can do so before it has read the rest.
    form_.lstFile().SelectName(name);
}

void LC_Core::FollowWindowSize() {
    auto& window = form_.window();
    if (window.State() == WindowState::Minimized || Resizing != kFalse) return;
    auto& view = form_.imgVIEW();
    // A window made smaller than its frame gives the view no size rather than a negative one.
    view.SetHeight(std::max(0.0f, window.Height() - kFrameHeight));
    view.SetWidth(std::max(0.0f, window.Width() - kFrameWidth));
    form_.lstFile().SetTop(window.Height() - kListOffset);
}

void LC_Core::ShowFullSize() {
    auto& window = form_.window();
    if (window.State() == WindowState::Maximized) return;
    auto& view = form_.imgVIEW();
    Resizing = kTrue;
    view.SetVisible(false);
    window.Move(window.Left(), window.Top(), PictureWidth + kFrameWidth, PictureHeight + kFrameHeight);
    Resizing = kFalse;
    view.SetVisible(true);
    form_.lstFile().SetTop(window.Height() - kListOffset);
}

// Steps 1 to 4 of the fit: either stretch the view in a maximized window (true: done), or give
// the view its fitted size, or run the full-size case.
void LC_Core::FitSteps() {
    auto& view = form_.imgVIEW();
    Resizing = kTrue;
    view.SetVisible(false);
    const double ratio = Divide(PictureWidth, PictureHeight);
    const double sw = svc_.ScreenWidth();
    const double sh = svc_.ScreenHeight();
    const auto byWidth = [&] {
        view.SetWidth(static_cast<float>(sw - kScreenMargin));
        view.SetHeight(static_cast<float>(Divide(sw, ratio) - kScreenMargin));
    };
    const auto byHeight = [&] {
        view.SetHeight(static_cast<float>(sh - kScreenMargin));
        view.SetWidth(static_cast<float>(sh * ratio - kScreenMargin));
    };
    if (sw < PictureWidth && sh < PictureHeight) {
        if (PictureWidth > PictureHeight)
            byWidth();
        else
            byHeight();
    } else if (sw < PictureWidth) {
        byWidth();
    } else if (sh < PictureHeight) {
        byHeight();
    } else {
        ShowFullSize();
    }
}

void LC_Core::ResizeWindowAroundView() {
    auto& window = form_.window();
    auto& view = form_.imgVIEW();
    window.Move(window.Left(), window.Top(), view.Width() + kFrameWidth, view.Height() + kFrameHeight);
    Resizing = kFalse;
    view.SetVisible(true);
    form_.lstFile().SetTop(window.Height() - kListOffset);
}

void LC_Core::FitInScreen() {
    try {
        auto& window = form_.window();
        if (window.State() == WindowState::Maximized) {
            auto& view = form_.imgVIEW();
            view.SetHeight(window.Height() - kFrameHeight);
            view.SetWidth(window.Width() - kFrameWidth);
            return;
        }
        FitSteps();
        ResizeWindowAroundView();
        return;
    } catch (const Error& e) {
        Caught(e);  // anything that went wrong falls back to the picture's full size, once
    }
    try {
        ShowFullSize();
        ResizeWindowAroundView();
    } catch (const Error& e) {
        Caught(e);
        // The window cannot take the picture's size either (it cannot be moved in its state):
        // the picture is loaded all the same, so leave the window as it is and let the view
        // follow it again.
        Resizing = kFalse;
        Step([&] { form_.imgVIEW().SetVisible(true); });
    }
}

void LC_Core::TurnPicture(int quarters) {
    auto& view = form_.imgVIEW();
    if (!view.GetPicture()) return;
    struct Done {
        platform::Flag& resizing;
        ~Done() { resizing = kFalse; }
    } done{Resizing};
    Resizing = kTrue;
    if (form_.window().State() != WindowState::Maximized) view.SetStretch(false);
    view.Turn(quarters);
    view.SetStretch(true);
    PictureWidth = view.Width();
    PictureHeight = view.Height();
    UpdateTitle();
    Resizing = kFalse;
    FitInScreen();
}

void LC_Core::SetWallpaper(std::wstring& path) {
    svc_.SetDesktopWallpaper(path);
}

}  // namespace lc
