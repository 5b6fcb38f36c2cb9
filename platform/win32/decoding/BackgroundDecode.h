// One decode on a thread of its own. It can be cancelled at any time; whoever cancels it does not
// wait, and the decode stops at its next row. Only a caller that wants the picture waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class BackgroundDecode {
public:
    // Starts decoding `path`; `done` runs on the decoding thread when it has finished, whether it
    // succeeded, failed or was cancelled.
    BackgroundDecode(std::wstring path, DecodeRequest request, std::function<void()> done = {});
    // Cancels and waits: only for the end of the program, when every decode has been cancelled.
    ~BackgroundDecode();
    BackgroundDecode(const BackgroundDecode&) = delete;
    BackgroundDecode& operator=(const BackgroundDecode&) = delete;

    [[nodiscard]] const FileKey& key() const { return key_; }
    [[nodiscard]] const platform::PixelSize& need() const { return need_; }

    void Cancel() { state_->cancel = true; }
    [[nodiscard]] bool Finished() const;
    // Waits for the picture; rethrows what the decode met.
    std::shared_ptr<Win32Picture> Take();

private:
    struct State {
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::shared_ptr<Win32Picture> picture;
        std::exception_ptr error;
    };
    FileKey key_;
    platform::PixelSize need_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace lc::win32
