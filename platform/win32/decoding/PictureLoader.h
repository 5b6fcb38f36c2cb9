// Where the program's pictures come from. Pictures are decoded at the scale the screen can show;
// the one on show and the one just left are kept, keyed by their files (the name, the file the
// decoded handle was open on, its size and time), so going back, or opening the same unchanged
// file again, costs no second decode, and a file that has taken another's name is decoded anew. Decodes in the
// background read the next picture in the direction of travel ahead and sharpen the picture on show when the view needs
// more pixels than it holds; a background decode that is no longer wanted is cancelled and never
// waited for. At most three pictures are held (on show, just left, read ahead), and the one just
// left only while it and the one on show take no more than kHeldBytes.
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
    // The most the picture on show and the one just left may take together for the latter to be
    // kept: a few fitted photos on a large screen, or one at full size.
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
    // The sharper picture for `onShow`, once decoded, or nothing.
    std::shared_ptr<const Win32Picture> TakeSharper(const Win32Picture& onShow);

    // The picture with every pixel of its natural size: itself when it holds them, otherwise its
    // file decoded whole again. Fails when the file has changed or gone since it was opened.
    std::shared_ptr<const Win32Picture> Whole(const Win32Picture& picture);

    // Lets go of every copy held of the file at `path` (on show, just left, read ahead, being
    // sharpened): it was deleted, renamed or rewritten.
    void Forget(const std::wstring& path);

    void SetFirstNeed(platform::PixelSize need) { firstNeed_ = need; }
    [[nodiscard]] int decodes() const { return decodes_; }

private:
    void Retire(std::unique_ptr<BackgroundDecode> job);

    platform::PixelSize firstNeed_;
    std::shared_ptr<const Win32Picture> cached_;
    std::shared_ptr<const Win32Picture> previous_;  // the picture just left, kept for going back
    std::unique_ptr<BackgroundDecode> ahead_;
    std::unique_ptr<BackgroundDecode> sharper_;
    std::optional<FileKey> sharpenFailed_;                    // a file whose sharper decode failed is not tried again
    std::vector<std::unique_ptr<BackgroundDecode>> retired_;  // cancelled, maybe still stopping
    std::atomic<int> decodes_{0};
};

}  // namespace lc::win32
