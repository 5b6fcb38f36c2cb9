#include "platform/win32/decoding/BackgroundDecode.h"

#include <algorithm>

#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

BackgroundDecode::BackgroundDecode(std::wstring path, DecodeRequest request, std::function<void()> done)
    : key_(request.expect.value_or(FileKey{})), need_(request.need), state_(std::make_shared<State>()) {
    state_->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state_->event) Fail("cannot start a decode");
    request.cancel = &state_->cancel;
    request.holding = &state_->holding;
    thread_ =
        std::thread([state = state_, path = std::move(path), request = std::move(request), done = std::move(done)] {
            std::shared_ptr<Win32Picture> picture;
            std::exception_ptr error;
            try {
                picture = Decode(path, request);
            } catch (...) {
                error = std::current_exception();
            }
            bool kept = false;
            {
                const std::lock_guard lock(state->mutex);
                // A decode cancelled after its last row keeps nothing: nobody will take it.
                kept = picture && !state->cancel;
                if (kept) state->picture = std::move(picture);
                state->error = error;
                state->done = true;
            }
            if (kept) {
                try {
                    Mark(L"ready", path.substr(path.find_last_of(L"\\/") + 1));
                } catch (...) {
                    // a mark that cannot be made is no reason to end the program
                }
            }
            picture.reset();  // one nobody will take goes before anyone hears the decode is done
            SetEvent(state->event.get());
            if (done) done();
        });
}

BackgroundDecode::~BackgroundDecode() {
    Cancel();
    // The thread holds its own state, path and request: it may outlive this object.
    if (thread_.joinable()) thread_.detach();
}

void BackgroundDecode::Cancel() {
    state_->cancel = true;
    std::shared_ptr<Win32Picture> unwanted;
    {
        const std::lock_guard lock(state_->mutex);
        unwanted = std::move(state_->picture);
    }
}

std::uint64_t BackgroundDecode::HoldingBytes() const {
    if (const std::uint64_t told = state_->holding) return std::min(told, platform::kMemoryBudget);
    return std::min(platform::BitmapBytes(static_cast<std::uint64_t>(std::max(0, need_.width)),
                                          static_cast<std::uint64_t>(std::max(0, need_.height))),
                    platform::kMemoryBudget);
}

bool BackgroundDecode::Finished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->done;
}

std::shared_ptr<Win32Picture> BackgroundDecode::Take() {
    WaitForSingleObject(state_->event.get(), INFINITE);
    const std::lock_guard lock(state_->mutex);
    if (state_->error) std::rethrow_exception(state_->error);
    return state_->picture;
}

}  // namespace lc::win32
