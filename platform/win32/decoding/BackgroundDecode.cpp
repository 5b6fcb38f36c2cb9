#include "platform/win32/decoding/BackgroundDecode.h"

namespace lc::win32 {

BackgroundDecode::BackgroundDecode(std::wstring path, DecodeRequest request, std::function<void()> done)
    : key_(request.expect.value_or(FileKey{})), need_(request.need), state_(std::make_shared<State>()) {
    request.cancel = &state_->cancel;
    thread_ =
        std::thread([state = state_, path = std::move(path), request = std::move(request), done = std::move(done)] {
            std::shared_ptr<Win32Picture> picture;
            std::exception_ptr error;
            try {
                picture = Decode(path, request);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(state->mutex);
                state->picture = std::move(picture);
                state->error = error;
                state->done = true;
            }
            state->finished.notify_all();
            if (done) done();
        });
}

BackgroundDecode::~BackgroundDecode() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

bool BackgroundDecode::Finished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->done;
}

std::shared_ptr<Win32Picture> BackgroundDecode::Take() {
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->done; });
    if (state_->error) std::rethrow_exception(state_->error);
    return state_->picture;
}

}  // namespace lc::win32
