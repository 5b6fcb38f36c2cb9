// Where the program's pictures come from. Pictures are decoded at the scale the screen can show;
// the one on show and the one just left are kept, keyed by their files (the name, the file the
// decoded handle was open on, its size and time), so going back, or opening the same unchanged
// file again, costs no second decode, and a file that has taken another's name is decoded anew. Decodes in the
// background read the next picture in the direction of travel ahead and sharpen the picture on show when the view needs
// more pixels than it holds; a background decode that is no longer wanted is cancelled and never
// waited for. One budget, kHeldBytes, covers everything held: the picture on show, the one just
// left, the one read ahead and every decode let go that cannot stop before it ends (a libheif
// decode), counted at the size it decodes at until it has ended. The one just left is kept only
// within it, and nothing is read ahead while a decode let go still runs; an open the user asked
// for always starts at once.
// A camera RAW is developed in a worker process, which may take long: the window thread waits
// for it answering everything the window is sent, its paint, its keys and its closing (Esc and
// closing the window cancel the development).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/BackgroundDecode.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class PictureLoader {
public:
    // The most that everything held may take (on show, just left, read ahead, let go and still
    // decoding): a few fitted photos on a large screen, or one at full size.
    static constexpr std::uint64_t kHeldBytes = std::uint64_t{256} << 20;

    // `firstNeed`: the pixels a first decode covers, the most a view shows at first.
    explicit PictureLoader(platform::PixelSize firstNeed);
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    std::shared_ptr<const Win32Picture> Load(const std::wstring& path);
    // `done` runs on the decoding thread when the read-ahead has finished.
    void ReadAhead(const std::wstring& path, std::function<void()> done = {});

    // The view shows `onShow` over `target` pixels. When that needs more pixels than it holds,
    // its file is decoded again at the scale needed in the background; `ready` is called from
    // that thread when the sharper picture can be taken.
    void Sharpen(const std::shared_ptr<const Win32Picture>& onShow, platform::PixelSize target,
                 std::function<void()> ready);
    // The sharper picture for `onShow`, once decoded, or nothing. Fails when `onShow` is a first
    // look and the picture itself would not decode: it is no longer held either.
    std::shared_ptr<const Win32Picture> TakeSharper(const Win32Picture& onShow);

    // The picture with every pixel of its natural size: itself when it holds them, otherwise its
    // file decoded whole again. Fails when the file has changed or gone since it was opened.
    std::shared_ptr<const Win32Picture> Whole(const Win32Picture& picture);

    // Lets go of every copy held of the file at `path` (on show, just left, read ahead, being
    // sharpened): it was deleted, renamed or rewritten.
    void Forget(const std::wstring& path);

    void SetFirstNeed(platform::PixelSize need) { firstNeed_ = need; }
    [[nodiscard]] int decodes() const { return decodes_; }

    // What everything held takes now, as the budget counts it.
    [[nodiscard]] std::uint64_t HeldBytes();
    // A decode that was let go still runs.
    [[nodiscard]] bool LetGoRunning();

    // Esc: the RAW development the window waits for, or the one that sharpens the picture on
    // show, is cancelled (the picture on show stays as it is). True when there was one.
    bool CancelDevelopment();
    // The window was asked to close while it waits for a development: the development is
    // cancelled and the window is asked again once the wait is over. True when it was held so.
    bool HoldClose(HWND window);

private:
    void Retire(std::unique_ptr<BackgroundDecode> job);
    // The previous picture goes when everything held would take more than the budget.
    void KeepWithinBudget();
    // Waits for `job` on the window thread while the window goes on answering everything it is
    // sent, then takes its picture. Fails with Cancelled when it was cancelled meanwhile.
    std::shared_ptr<Win32Picture> WaitAnswering(BackgroundDecode& job, bool open);

    // A wait of the window thread for a development, innermost last.
    struct Waiting {
        BackgroundDecode* job;
        bool open;  // an open's, which a later open replaces
    };

    platform::PixelSize firstNeed_;
    std::shared_ptr<const Win32Picture> cached_;
    std::shared_ptr<const Win32Picture> previous_;  // the picture just left, kept for going back
    std::unique_ptr<BackgroundDecode> ahead_;
    std::unique_ptr<BackgroundDecode> sharper_;
    std::optional<FileKey> sharpenFailed_;                    // a file whose sharper decode failed is not tried again
    std::vector<std::unique_ptr<BackgroundDecode>> retired_;  // cancelled, maybe still stopping
    bool sharperDevelops_ = false;                            // the sharper picture comes from a RAW development
    std::vector<Waiting> waits_;
    HWND closeAfterWait_ = nullptr;  // asked to close during a wait
    std::atomic<int> decodes_{0};
};

}  // namespace lc::win32
