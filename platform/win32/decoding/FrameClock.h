// The clock of an animation on show: it keeps each frame for its delay, takes the next from the
// FramePlayer decoding ahead, and shows it once its time has come and it has been decoded,
// whichever is last. Its timer and the player's "a frame is ready" message go to the window that
// shows the frames, which hands them back here.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/FramePlayer.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class FrameClock {
public:
    FrameClock(HWND window, UINT_PTR timer, UINT readyMessage) : window_(window), timer_(timer), ready_(readyMessage) {}
    ~FrameClock() { Stop(); }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Plays `first`, an animation's first frame on show now, its frames to come decoded for `need`.
    // Throws when its player cannot start (no thread, no memory): the first frame then stays, as a
    // still picture.
    void Start(std::shared_ptr<const Win32Picture> first, platform::PixelSize need);
    // Stops at once, never waiting for a decode: the frame on show stays.
    void Stop();
    [[nodiscard]] bool Playing() const { return player_ != nullptr; }
    // What the frames to come are decoded for: the size the view shows them at now.
    void SetNeed(platform::PixelSize need);
    // The window's timer went off, or the player said a frame is ready: the next frame to show,
    // or null when none is due yet.
    [[nodiscard]] std::shared_ptr<const Win32Picture> OnTimer();
    [[nodiscard]] std::shared_ptr<const Win32Picture> OnReady();
    // The view painted. Its first paint of the first frame starts that frame's time again: an open
    // paints after sizing and showing the window, and that work must not make the next frame late.
    void Painted();

private:
    void RestartClock();
    std::shared_ptr<const Win32Picture> Next();

    HWND window_;
    UINT_PTR timer_;
    UINT ready_;
    std::shared_ptr<const Win32Picture> first_;
    std::unique_ptr<FramePlayer> player_;
    bool frameDue_ = false;      // the frame on show has had its time
    bool untilPainted_ = false;  // the first frame has not been painted yet
    ULONGLONG dueAt_ = 0;        // when the next frame is due (ms)
};

}  // namespace lc::win32
