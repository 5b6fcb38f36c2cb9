// Plays an animation's frames ahead: the two frames after the one on show are decoded on a thread
// of their own, with a cancel flag, while the window goes on; the view takes each when its time has
// come. Two ahead, a frame that takes longer than its delay to decode can be made up by the next.
// It works with any format's frames (FrameSource), whatever opened them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class FramePlayer {
public:
    // Frames decoded ahead at most.
    static constexpr std::size_t kAhead = 2;

    // Starts decoding the frames after `shown` (an animated picture) to cover `need`; `ready` runs on
    // the decoding thread each time a frame can be taken, and when the animation has ended.
    FramePlayer(std::shared_ptr<const Win32Picture> shown, platform::PixelSize need, std::function<void()> ready);
    // Cancels without waiting: the decode stops at its next row, or, inside a library call that
    // cannot be cut short, ends on its own with its frame dropped.
    ~FramePlayer();
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // Stops without waiting; frames already decoded are let go.
    void Cancel();
    // The thread has stopped.
    [[nodiscard]] bool Finished() const;
    // What the view shows the picture at now: the frames decoded from here on cover it.
    void SetNeed(platform::PixelSize need);

    enum class Step { NotYet, Frame, Ended };
    // The next frame when it has been decoded (another is started at once); NotYet while it
    // is still being decoded; Ended once the animation has played as often as its file says, or its
    // file cannot be read any more.
    Step Take(AnimationFrame& frame);

private:
    struct State {
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        std::condition_variable wake;
        platform::PixelSize need;
        std::deque<AnimationFrame> ready;  // decoded, in the order they show
        bool ended = false;
        bool finished = false;
    };
    static void Run(const std::shared_ptr<State>& state, std::shared_ptr<const Win32Picture> shown,
                    const std::function<void()>& ready);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lc::win32
