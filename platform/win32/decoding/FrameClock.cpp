#include "platform/win32/decoding/FrameClock.h"

#include <algorithm>
#include <string>

#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {
// How often a minimized window looks whether it has been restored, to go on playing.
constexpr UINT kMinimizedCheck = 250;
}  // namespace

void FrameClock::Start(std::shared_ptr<const Win32Picture> first, platform::PixelSize need) {
    Stop();
    player_ = std::make_unique<FramePlayer>(
        first, need, [window = window_, message = ready_] { PostMessageW(window, message, 0, 0); });
    first_ = std::move(first);
    frameDue_ = false;
    untilPainted_ = true;
    RestartClock();
}

// The first frame's time runs from now, until its first paint starts it again.
void FrameClock::RestartClock() {
    const int delay = first_->animation().delayMs;
    dueAt_ = GetTickCount64() + static_cast<ULONGLONG>(delay);
    SetTimer(window_, timer_, static_cast<UINT>(std::max(delay, USER_TIMER_MINIMUM)), nullptr);
}

void FrameClock::Stop() {
    KillTimer(window_, timer_);
    frameDue_ = false;
    untilPainted_ = false;
    player_.reset();  // it stops at its next row, or ends on its own, its frame dropped
    first_.reset();
}

void FrameClock::SetNeed(platform::PixelSize need) {
    if (player_) player_->SetNeed(need);
}

void FrameClock::Painted() {
    if (!untilPainted_ || !player_ || frameDue_) return;
    untilPainted_ = false;
    RestartClock();
}

std::shared_ptr<const Win32Picture> FrameClock::OnTimer() {
    KillTimer(window_, timer_);
    if (!player_) return nullptr;
    // Minimized, like the slide show, it waits; restored, it goes on from the frame it was at.
    if (IsIconic(GetAncestor(window_, GA_ROOT))) {
        dueAt_ = GetTickCount64() + kMinimizedCheck;
        SetTimer(window_, timer_, kMinimizedCheck, nullptr);
        return nullptr;
    }
    frameDue_ = true;
    return Next();
}

std::shared_ptr<const Win32Picture> FrameClock::OnReady() {
    return Next();
}

// A frame decoded late is shown late rather than holding anything up.
std::shared_ptr<const Win32Picture> FrameClock::Next() {
    if (!player_ || !frameDue_) return nullptr;
    AnimationFrame frame;
    switch (player_->Take(frame)) {
        case FramePlayer::Step::NotYet: return nullptr;         // shown as soon as it is ready
        case FramePlayer::Step::Ended: Stop(); return nullptr;  // the last frame stays
        case FramePlayer::Step::Frame: break;
    }
    const ULONGLONG now = GetTickCount64();
    const auto late = static_cast<long long>(now - dueAt_);
    Mark(L"frame", std::to_wstring(frame.picture->animation().frame) + L" late " + std::to_wstring(late));
    frameDue_ = false;
    untilPainted_ = false;
    // The next one is due a delay after this one was; one that came more than a frame late starts
    // the count again rather than hurrying the next ones.
    dueAt_ = (late > frame.delayMs ? now : dueAt_) + static_cast<ULONGLONG>(frame.delayMs);
    const auto wait = static_cast<long long>(dueAt_ - now);
    SetTimer(window_, timer_, static_cast<UINT>(std::max<long long>(wait, USER_TIMER_MINIMUM)), nullptr);
    return std::move(frame.picture);
}

}  // namespace lc::win32
