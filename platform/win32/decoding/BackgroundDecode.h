// One decode on a thread of its own. It can be cancelled at any time; whoever cancels it does not
// wait, and the decode stops at its next row. Only a caller that wants the picture waits for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

class BackgroundDecode {
public:
    // Starts decoding `path`; `done` runs on the decoding thread when it has finished, whether it
    // succeeded, failed or was cancelled.
    BackgroundDecode(std::wstring path, DecodeRequest request, std::function<void()> done = {});
    // Cancels without waiting: the decode stops at its next row, or, inside a library call that
    // cannot be cut short (libheif's), ends on its own, its picture dropped, while the window goes on.
    ~BackgroundDecode();
    BackgroundDecode(const BackgroundDecode&) = delete;
    BackgroundDecode& operator=(const BackgroundDecode&) = delete;

    [[nodiscard]] const FileKey& key() const { return key_; }
    [[nodiscard]] const platform::PixelSize& need() const { return need_; }
    // What the decode holds, for the memory budget: told by the decode once it has read the
    // file's header, and until then the bitmap of the size it was asked for.
    [[nodiscard]] std::uint64_t HoldingBytes() const;
    [[nodiscard]] bool CancelRaised() const { return state_->cancel; }

    // The decode stops at its next row, and a picture it has already made is let go.
    void Cancel();
    [[nodiscard]] bool Finished() const;
    // Signalled once the decode has finished, for waits that go on running the window.
    [[nodiscard]] HANDLE FinishedEvent() const { return state_->event.get(); }
    // Waits for the picture; rethrows what the decode met.
    std::shared_ptr<Win32Picture> Take();

private:
    struct State {
        std::atomic<bool> cancel{false};
        std::atomic<std::uint64_t> holding{0};
        std::mutex mutex;
        bool done = false;
        std::shared_ptr<Win32Picture> picture;
        std::exception_ptr error;
        Handle event;  // set when done
    };
    FileKey key_;
    platform::PixelSize need_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lc::win32
