#include "platform/win32/decoding/PictureLoader.h"

#include <algorithm>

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

// Waits for `event` while this thread's windows go on painting and answering what other threads
// and programs send them, so that the window is never seen as hung. Input and posted messages
// stay queued until the caller has finished: no handler of the program starts in the middle.
void WaitKeepingWindowsAlive(HANDLE event) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_PAINT | QS_SENDMESSAGE, 0);
        if (r == WAIT_OBJECT_0) return;
        if (r != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(event, INFINITE);  // no message wait to be had: wait plainly
            return;
        }
        MSG msg;
        // Peeking delivers the messages sent to the thread's windows; paints are taken one by one.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

}  // namespace

namespace {

std::uint64_t BytesOf(const std::shared_ptr<const Win32Picture>& picture) {
    if (!picture) return 0;
    const Pixels& p = picture->pixels();
    return static_cast<std::uint64_t>(p.stride()) * static_cast<std::uint64_t>(p.height());
}

}  // namespace

std::shared_ptr<const Win32Picture> PictureLoader::Load(const std::wstring& path) {
    FileKey key = KeyOf(path);
    // A picture held for this name whose file is no longer the one the name leads to (another
    // file has taken the name, or the file changed) is never shown for it again.
    const auto stale = [&](const std::shared_ptr<const Win32Picture>& held) {
        return held && held->key().path == key.path && !(held->key() == key);
    };
    if (stale(cached_)) cached_.reset();
    if (stale(previous_)) previous_.reset();
    if (cached_ && key == cached_->key()) return cached_;
    if (sharper_ && !(sharper_->key() == key)) Retire(std::move(sharper_));
    // Going back: the picture just left changes places with the one on show.
    if (previous_ && key == previous_->key()) {
        std::swap(previous_, cached_);
        if (BytesOf(previous_) + BytesOf(cached_) > kHeldBytes) previous_.reset();
        return cached_;
    }
    // The one on show becomes the one just left; the one left before goes before the new one is
    // decoded.
    previous_ = std::move(cached_);
    std::shared_ptr<Win32Picture> pic;
    if (ahead_ && ahead_->key() == key) {
        const auto ahead = std::move(ahead_);
        WaitKeepingWindowsAlive(ahead->FinishedEvent());  // the picture wanted: worth waiting for
        pic = ahead->Take();                              // rethrows what it met
    } else {
        Retire(std::move(ahead_));  // not the one wanted: it would only be a third picture in memory
        pic = Decode(path, {.need = firstNeed_, .background = ViewBackground(), .expect = key, .firstLook = true});
        ++decodes_;
    }
    cached_ = pic;
    if (BytesOf(previous_) + BytesOf(cached_) > kHeldBytes) previous_.reset();
    return pic;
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
    return Decode(
        picture.key().named,
        {.whole = true, .colours = ColourTarget::Srgb, .frame = picture.animation().frame, .expect = picture.key()});
}

}  // namespace lc::win32
