/*
 * Wraps one libjxl decoder with counted memory, a thread pool whose runs are refused once cancel
 * is raised, and input fed from a FileStream a chunk at a time. The constructor subscribes the
 * events, installs the runner and feeds the first chunk. Next loops over ProcessInput, topping up
 * input until the stream ends and input is closed. Rewind restarts the stream from the file's
 * start.
 */
#include "platform/win32/decoding/formats/jxl/JxlSession.h"

#include <algorithm>
#include <string>

#include "platform/picture/PictureRules.h"

namespace lc::win32 {

void RefuseJxl(const char* why) {
    throw platform::Error(std::string("cannot decode the picture: ") + why);
}

std::uint64_t JxlExtraBytes(const JxlBasicInfo& info, std::uint32_t width, std::size_t heldRows, int channels) {
    // Canvas pixels in 64 bits. For 1000×1000 with one extra channel, animated, and 2048 held rows
    // of 4 bytes a pixel: 4000000 + 12000000 + 8192000 = 24192000 bytes.
    const std::uint64_t pixels = std::uint64_t{info.xsize} * info.ysize;
    return pixels * 4 * info.num_extra_channels + (info.have_animation ? pixels * 12 : 0) +
           std::uint64_t{heldRows} * width * static_cast<std::uint64_t>(channels);
}

// memory_ is declared before decoder_, so the manager exists when the decoder is made and outlives
// it when both are destroyed in reverse order.
JxlSession::JxlSession(const PictureFile& file, const std::atomic<bool>* cancel, int events)
    : memory_(platform::kMemoryBudget),
      decoder_(JxlDecoderCreate(memory_.manager())),
      pool_(JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads())),
      runner_{pool_.get(), cancel},
      file_(file) {
    if (!decoder_ || !pool_) RefuseJxl("libjxl has no memory");
    JxlDecoder* d = decoder_.get();
    // With orientation not kept, libjxl gives rows already upright.
    if (JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, Run, &runner_) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(d, JXL_FALSE) != JXL_DEC_SUCCESS)
        RefuseJxl("libjxl refused its settings");
    stream_.emplace(file_, kJxlInputChunk);  // a read error ends the data as the end of the file does
    Feed();
}

JxlParallelRetCode JxlSession::Run(void* self, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                                   std::uint32_t start, std::uint32_t end) {
    const Runner& r = *static_cast<Runner*>(self);
    // A non-zero return makes libjxl fail the stage, ending the decode.
    if (CancelRaised(r.cancel)) return -1;
    return JxlThreadParallelRunner(r.pool, opaque, init, func, start, end);
}

void JxlSession::Feed() {
    // Unused bytes stay at the front and up to a chunk is appended; the second resize drops what a
    // short read did not fill.
    const std::size_t kept = input_.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kJxlInputChunk, stream_->Left()));
    input_.resize(kept + want);
    input_.resize(kept + stream_->Read(input_.data() + kept, want));
    // The vector may have moved, so the decoder is given its data afresh each time.
    if (JxlDecoderSetInput(decoder_.get(), input_.data(), input_.size()) != JXL_DEC_SUCCESS)
        RefuseJxl("libjxl refused its input");
    // Once input is closed, an early end surfaces as NEED_MORE_INPUT instead of a wait for more.
    if (stream_->Ended()) {
        JxlDecoderCloseInput(decoder_.get());
        closed_ = true;
    }
}

JxlDecoderStatus JxlSession::Next() {
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_.get());
        if (status != JXL_DEC_NEED_MORE_INPUT || closed_) return status;
        CheckCancel(runner_.cancel);
        // Only the unconsumed tail is kept: of 1 MiB given with 300 bytes left, the first 1048276
        // are dropped.
        const std::size_t left = JxlDecoderReleaseInput(decoder_.get());
        input_.erase(input_.begin(), input_.end() - static_cast<std::ptrdiff_t>(left));
        Feed();
    }
}

void JxlSession::Rewind(int events) {
    (void)JxlDecoderReleaseInput(decoder_.get());
    JxlDecoderRewind(decoder_.get());
    if (JxlDecoderSubscribeEvents(decoder_.get(), events) != JXL_DEC_SUCCESS) RefuseJxl("libjxl refused its settings");
    input_.clear();
    closed_ = false;
    // A fresh stream from the file's start, with closed_ cleared, lets Next feed again.
    stream_.emplace(file_, kJxlInputChunk);
    Feed();
}

}  // namespace lc::win32
