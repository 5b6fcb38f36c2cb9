/*
 * Runs a thread that decodes an animation's next frames into a State shared with the player,
 * keeping at most kAhead queued, while the view takes them with Take. Because the thread holds its
 * own share of the State, it may outlive the player. The mutex guards the queue, need, ended and
 * finished, and wake rouses a thread waiting for room after a Take or a Cancel.
 */
#include "platform/win32/decoding/FramePlayer.h"

#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

FramePlayer::FramePlayer(std::shared_ptr<const Win32Picture> shown, platform::PixelSize need,
                         std::function<void()> ready)
    : state_(std::make_shared<State>()) {
    state_->need = need;
    thread_ = std::thread([state = state_, shown = std::move(shown), ready = std::move(ready)]() mutable {
        Run(state, std::move(shown), ready);
    });
}

FramePlayer::~FramePlayer() {
    Cancel();
    // The thread holds only its own state and the file's frames: it may outlive the player.
    if (thread_.joinable()) thread_.detach();
}

void FramePlayer::Run(const std::shared_ptr<State>& state, std::shared_ptr<const Win32Picture> shown,
                      const std::function<void()>& ready) {
    try {
        const std::unique_ptr<FrameSource> source = shown->animation().next(*shown);
        shown.reset();  // the view holds the picture on show; this thread holds only what it decodes
        for (;;) {
            platform::PixelSize need;
            {
                std::unique_lock lock(state->mutex);
                // Sleeps while the queue is full: with kAhead 2, a third frame starts only after
                // Take pops one and notifies.
                state->wake.wait(lock, [&] { return state->ready.size() < kAhead || state->cancel; });
                if (state->cancel) break;
                need = state->need;
            }
            std::optional<AnimationFrame> frame = source->Next(need, state->cancel);
            if (frame && frame->picture) InScreenColours(*frame->picture);  // frames are for the screen
            {
                const std::lock_guard lock(state->mutex);
                // A Cancel that came during the decode drops this frame rather than queueing it
                // after Cancel emptied the queue.
                if (state->cancel) break;
                if (frame)
                    state->ready.push_back(std::move(*frame));
                else
                    state->ended = true;
            }
            // Runs outside the lock, so a callback that takes the frame at once does not wait on
            // this thread.
            if (ready) ready();
            const std::lock_guard lock(state->mutex);
            if (state->ended) break;
        }
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        TraceFailure(L"decoding the next frame", e);
        {
            const std::lock_guard lock(state->mutex);
            state->ended = true;
        }
        // A failure ends the animation as its last frame would, and tells the view unless it was
        // cancelled.
        if (ready && !state->cancel) ready();
    }
    // Declared before the lock_guard, so the frames it takes are freed after the mutex is
    // released.
    std::deque<AnimationFrame> unwanted;  // let go outside the lock
    const std::lock_guard lock(state->mutex);
    if (state->cancel) unwanted.swap(state->ready);  // frames decoded before the end still show
    state->finished = true;
}

void FramePlayer::Cancel() {
    std::deque<AnimationFrame> unwanted;
    {
        const std::lock_guard lock(state_->mutex);
        state_->cancel = true;
        // The frames swapped out here are freed when the function returns, after the lock is
        // released.
        unwanted.swap(state_->ready);
    }
    state_->wake.notify_all();
}

bool FramePlayer::Finished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void FramePlayer::SetNeed(platform::PixelSize need) {
    const std::lock_guard lock(state_->mutex);
    state_->need = need;
}

FramePlayer::Step FramePlayer::Take(AnimationFrame& frame) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->ready.empty()) return state_->ended ? Step::Ended : Step::NotYet;
        frame = std::move(state_->ready.front());
        state_->ready.pop_front();
    }
    // Wakes the thread waiting for room in the queue, so the next frame starts decoding at once.
    state_->wake.notify_all();
    return Step::Frame;
}

}  // namespace lc::win32
