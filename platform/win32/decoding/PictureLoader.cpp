#include "platform/win32/decoding/PictureLoader.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/services/AnsweringWait.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

PictureLoader::PictureLoader(platform::PixelSize firstNeed) : firstNeed_(firstNeed) {}

// Every background decode is cancelled; each stops at its next row.
PictureLoader::~PictureLoader() = default;

void PictureLoader::Retire(std::unique_ptr<BackgroundDecode> job) {
    if (job) {
        job->Cancel();  // lets go of a picture it has made; one still decoding stops at its next row
        retired_.push_back(std::move(job));
    }
    // Finished ones are let go now, this one too; the rest stop on their own and go later.
    std::erase_if(retired_, [](const auto& j) { return j->Finished(); });
}

namespace {

std::uint64_t BytesOf(const std::shared_ptr<const Win32Picture>& picture) {
    if (!picture) return 0;
    const Pixels& p = picture->pixels();
    return static_cast<std::uint64_t>(p.stride()) * static_cast<std::uint64_t>(p.height());
}

}  // namespace

std::uint64_t PictureLoader::HeldBytes() {
    std::erase_if(retired_, [](const auto& j) { return j->Finished(); });
    std::uint64_t held = BytesOf(cached_) + BytesOf(previous_);
    if (ahead_) held += ahead_->HoldingBytes();
    if (sharper_) held += sharper_->HoldingBytes();
    for (const auto& job : retired_) held += job->HoldingBytes();
    return held;
}

bool PictureLoader::LetGoRunning() {
    std::erase_if(retired_, [](const auto& j) { return j->Finished(); });
    return !retired_.empty();
}

void PictureLoader::KeepWithinBudget() {
    if (previous_ && HeldBytes() > kHeldBytes) previous_.reset();
}

std::shared_ptr<const Win32Picture> PictureLoader::Load(const std::wstring& path) {
    FileKey key = KeyOf(path);
    // A picture held for this name whose file is no longer the one the name leads to (another
    // file has taken the name, or the file changed) is never shown for it again.
    const auto stale = [&](const std::shared_ptr<const Win32Picture>& held) {
        return held && held->key().path == key.path && !(held->key() == key);
    };
    if (stale(cached_)) cached_.reset();
    if (stale(previous_)) previous_.reset();
    // A newer open replaces one whose development the window still waits for.
    for (const Waiting& w : waits_)
        if (w.open) w.job->Cancel();
    if (cached_ && key == cached_->key()) return cached_;
    if (sharper_ && !(sharper_->key() == key)) Retire(std::move(sharper_));
    // Going back: the picture just left changes places with the one on show.
    if (previous_ && key == previous_->key()) {
        std::swap(previous_, cached_);
        KeepWithinBudget();
        return cached_;
    }
    std::shared_ptr<Win32Picture> pic;
    if (ahead_ && ahead_->key() == key) {
        // The one on show becomes the one just left.
        previous_ = std::move(cached_);
        const auto ahead = std::move(ahead_);
        // A read-ahead that has ended needs no wait; one still running is waited for answering
        // the window only when it develops a RAW, told by the file's first bytes.
        if (!ahead->Finished() && DevelopsInWorker(path)) {
            pic = WaitAnswering(*ahead, true);
        } else {
            WaitKeepingWindowsAlive(ahead->FinishedEvent());  // the picture wanted: worth waiting for
            pic = ahead->Take();                              // rethrows what it met
        }
    } else {
        Retire(std::move(ahead_));  // not the one wanted: it would only be one more picture in memory
        const DecodeRequest request{
            .need = firstNeed_, .background = ViewBackground(), .expect = key, .firstLook = true};
        ++decodes_;
        // Opened once: its first bytes tell a RAW, and any other picture is decoded from it.
        std::optional<PictureFile> file(std::in_place, path);
        if (DevelopsInWorker(*file)) {
            file.reset();  // the worker reads the file itself
            // Developed on a thread while the window answers; what is held changes only once the
            // picture is there (the wait may see other opens start and end).
            BackgroundDecode job(path, request);
            pic = WaitAnswering(job, true);
            previous_ = std::move(cached_);
        } else {
            // The one on show becomes the one just left; the one left before goes before the new
            // one is decoded.
            previous_ = std::move(cached_);
            pic = Decode(*file, request);
        }
    }
    cached_ = pic;
    KeepWithinBudget();
    return pic;
}

std::shared_ptr<Win32Picture> PictureLoader::WaitAnswering(BackgroundDecode& job, bool open) {
    waits_.push_back({&job, open});
    const struct Done {
        PictureLoader& loader;
        ~Done() {
            loader.waits_.pop_back();
            // The window's closing waited for the development to end: it is asked again now.
            if (loader.waits_.empty() && loader.closeAfterWait_) {
                PostMessageW(std::exchange(loader.closeAfterWait_, nullptr), WM_CLOSE, 0, 0);
            }
        }
    } done{*this};
    const HANDLE finished = job.FinishedEvent();
    bool quit = false;
    WPARAM quitCode = 0;
    while (!job.Finished()) {
        if (quit) {
            WaitForSingleObject(finished, INFINITE);  // cancelled: the worker has been ended
            break;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &finished, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) break;
        if (r != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(finished, INFINITE);  // no message wait to be had: wait plainly
            break;
        }
        // Everything the window is sent or given is answered now, as the main loop would: paint,
        // keys, the mouse, timers, closing.
        MSG msg;
        while (!job.Finished() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;  // the program ends: the development is not wanted
                quitCode = msg.wParam;
                job.Cancel();
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit) PostQuitMessage(static_cast<int>(quitCode));  // left for the main loop
    if (job.CancelRaised()) throw Cancelled();
    return job.Take();
}

bool PictureLoader::CancelDevelopment() {
    bool cancelled = false;
    for (const Waiting& w : waits_) {
        if (!w.job->Finished() && !w.job->CancelRaised()) {
            w.job->Cancel();
            cancelled = true;
        }
    }
    if (sharper_ && sharperDevelops_ && !sharper_->Finished()) {
        // The picture stays at what it shows; it is not developed again for this view.
        sharpenFailed_ = sharper_->key();
        Retire(std::move(sharper_));
        cancelled = true;
    }
    if (cancelled) Mark(L"development-cancelled");
    return cancelled;
}

bool PictureLoader::HoldClose(HWND window) {
    if (waits_.empty()) return false;
    for (const Waiting& w : waits_) w.job->Cancel();
    closeAfterWait_ = window;
    return true;
}

void PictureLoader::Forget(const std::wstring& path) {
    // Matched by the path each picture was opened by: the file itself may be gone already.
    const std::wstring gone = KeyPath(path);
    const auto same = [&](const FileKey& k) { return k.path == gone; };
    if (cached_ && same(cached_->key())) cached_.reset();
    if (previous_ && same(previous_->key())) previous_.reset();
    if (ahead_ && same(ahead_->key())) Retire(std::move(ahead_));
    if (sharper_ && same(sharper_->key())) Retire(std::move(sharper_));
    if (sharpenFailed_ && same(*sharpenFailed_)) sharpenFailed_.reset();
}

void PictureLoader::ReadAhead(const std::wstring& path, std::function<void()> done) {
    FileKey key;
    try {
        key = KeyOf(path);
    } catch (const platform::Error&) {
        return;  // nothing there to read ahead; the load itself will say so
    }
    if ((cached_ && key == cached_->key()) || (previous_ && key == previous_->key()) ||
        (ahead_ && ahead_->key() == key))
        return;
    Retire(std::move(ahead_));
    // A decode let go that cannot stop before it ends still holds its memory and a core: another
    // one started now could be let go in turn at the next step, and so on without end. The open
    // itself decodes the picture when it is asked for.
    if (LetGoRunning()) return;
    const std::uint64_t wanted = platform::BitmapBytes(static_cast<std::uint64_t>(std::max(0, firstNeed_.width)),
                                                       static_cast<std::uint64_t>(std::max(0, firstNeed_.height)));
    if (HeldBytes() + wanted > kHeldBytes) return;
    ++decodes_;
    ahead_ = std::make_unique<BackgroundDecode>(
        path, DecodeRequest{.need = firstNeed_, .background = ViewBackground(), .expect = key}, std::move(done));
}

void PictureLoader::Sharpen(const std::shared_ptr<const Win32Picture>& onShow, platform::PixelSize target,
                            std::function<void()> ready) {
    if (!onShow || !onShow->CanSharpen() || (sharpenFailed_ && *sharpenFailed_ == onShow->key())) return;
    const platform::PixelSize need{std::min(target.width, onShow->PixelWidth()),
                                   std::min(target.height, onShow->PixelHeight())};
    const Pixels& held = onShow->pixels();
    if (held.width() >= need.width && held.height() >= need.height) return;
    if (sharper_ && sharper_->key() == onShow->key() && sharper_->need().width >= need.width &&
        sharper_->need().height >= need.height)
        return;  // already on its way
    Retire(std::move(sharper_));
    ++decodes_;
    sharperDevelops_ = onShow->Developed();
    sharper_ = std::make_unique<BackgroundDecode>(
        onShow->key().named,
        DecodeRequest{
            .need = need, .frame = onShow->animation().frame, .background = ViewBackground(), .expect = onShow->key()},
        std::move(ready));
}

std::shared_ptr<const Win32Picture> PictureLoader::TakeSharper(const Win32Picture& onShow) {
    if (!sharper_ || !sharper_->Finished() || !(sharper_->key() == onShow.key())) return nullptr;
    const auto job = std::move(sharper_);
    std::shared_ptr<Win32Picture> pic;
    try {
        pic = job->Take();
    } catch (const platform::Error&) {
        if (onShow.FirstLook()) {
            // Only the thumbnail decoded: the picture itself cannot be opened, and a later open
            // tries it again rather than find the thumbnail held.
            if (cached_ && cached_->key() == onShow.key()) cached_.reset();
            if (previous_ && previous_->key() == onShow.key()) previous_.reset();
            throw;
        }
        sharpenFailed_ = onShow.key();  // the file changed or will not decode larger: keep what is shown
        return nullptr;
    }
    if (pic->pixels().width() <= onShow.pixels().width() && pic->pixels().height() <= onShow.pixels().height())
        return nullptr;
    if (cached_ && cached_->key() == pic->key() && cached_->animation().frame == pic->animation().frame) cached_ = pic;
    return pic;
}

std::shared_ptr<const Win32Picture> PictureLoader::Whole(const Win32Picture& picture) {
    if (picture.Whole() && !picture.ScreenOnly()) return picture.shared_from_this();
    if (picture.key().path.empty()) throw platform::Error("the picture has no file to read again");
    const DecodeRequest request{
        .whole = true, .colours = ColourTarget::Srgb, .frame = picture.animation().frame, .expect = picture.key()};
    if (picture.Developed()) {
        BackgroundDecode job(picture.key().named, request);
        return WaitAnswering(job, false);
    }
    return Decode(picture.key().named, request);
}

}  // namespace lc::win32
