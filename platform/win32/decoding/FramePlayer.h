// Plays an animation's frames one ahead: the frame after the one on show is decoded on a thread of
// its own, with a cancel flag, while the window goes on; the view takes it when its time has come.
// It works with any format's frames (FrameSource), whatever opened them.
#pragma once

#include <atomic>
#include <condition_variable>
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
    // Starts decoding the frame after `shown` (an animated picture) to cover `need`; `ready` runs on
    // the decoding thread each time a frame can be taken, and when the animation has ended.
    FramePlayer(std::shared_ptr<const Win32Picture> shown, platform::PixelSize need, std::function<void()> ready);
    // Cancels and waits: the decode stops at its next row.
    ~FramePlayer();
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // Stops without waiting; a frame already decoded is let go.
    void Cancel();
    // The thread has stopped.
    [[nodiscard]] bool Finished() const;
    // What the view shows the picture at now: the frames decoded from here on cover it.
    void SetNeed(platform::PixelSize need);

    enum class Step { NotYet, Frame, Ended };
    // The next frame when it has been decoded (the one after it is started at once); NotYet while it
    // is still being decoded; Ended once the animation has played as often as its file says, or its
    // file cannot be read any more.
    Step Take(AnimationFrame& frame);

private:
    struct State {
        std::atomic<bool> cancel{false};
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool want = true;  // the decoder may go on with the next frame
        platform::PixelSize need;
        std::optional<AnimationFrame> ready;
        bool ended = false;
        bool finished = false;
    };
    static void Run(const std::shared_ptr<State>& state, std::shared_ptr<const Win32Picture> shown,
                    const std::function<void()>& ready);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lc::win32
