// One libjxl decoder over a JPEG XL file: the file fed to it a piece at a time from the one handle
// the checks read, its memory counted against the budget, its threads stopped by the cancel flag.
// The first frame of a picture and the frames of an animation after it are both read through one.
#pragma once

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/formats/jxl/CountedMemory.h"

namespace lc::win32 {

// The file goes to the decoder a piece at a time; the cancel flag is looked at between pieces.
inline constexpr std::size_t kJxlInputChunk = 1 << 20;
// Rows kept waiting for a piece at most: two bands of libjxl's largest groups (1024 rows each).
inline constexpr std::size_t kJxlHeldRows = 2048;

[[noreturn]] void RefuseJxl(const char* why);

// What a decode holds besides the bitmap and libjxl's own pictures: each extra channel (alpha,
// depth, spots) is a plane of 32-bit samples, an animation keeps the frame before as a reference,
// and the rows held back for groups that came out of order (`heldRows` rows `width` pixels wide, of
// `channels` bytes a pixel).
[[nodiscard]] std::uint64_t JxlExtraBytes(const JxlBasicInfo& info, std::uint32_t width, std::size_t heldRows,
                                          int channels);

class JxlSession {
public:
    // Fails when libjxl cannot be set up; `events` are the ones asked of it.
    JxlSession(const PictureFile& file, const std::atomic<bool>* cancel, int events);
    JxlSession(const JxlSession&) = delete;
    JxlSession& operator=(const JxlSession&) = delete;

    [[nodiscard]] JxlDecoder* get() const { return decoder_.get(); }
    // The flag that stops the decode from now on.
    void SetCancel(const std::atomic<bool>* cancel) { runner_.cancel = cancel; }
    // libjxl's next event, fed the file as it asks for more (Cancelled between pieces).
    // JXL_DEC_NEED_MORE_INPUT only once the whole file was given: it ends early.
    [[nodiscard]] JxlDecoderStatus Next();
    // From the file's start again, asking for `events`. libjxl keeps what it learnt of the frames,
    // so that skipping to one is quick.
    void Rewind(int events);
    // libjxl asked for more memory than the budget holds.
    [[nodiscard]] bool refused() const { return memory_.refused(); }

private:
    struct DecoderFree {
        void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
    };
    struct PoolFree {
        void operator()(void* p) const { JxlThreadParallelRunnerDestroy(p); }
    };
    // The thread pool's runner, with a cancelled decode refused at its next parallel stage.
    struct Runner {
        void* pool;
        const std::atomic<bool>* cancel;
    };
    static JxlParallelRetCode Run(void* self, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                                  std::uint32_t start, std::uint32_t end);

    void Feed();

    CountedMemory memory_;
    std::unique_ptr<JxlDecoder, DecoderFree> decoder_;
    std::unique_ptr<void, PoolFree> pool_;
    Runner runner_;
    const PictureFile& file_;
    std::vector<std::uint8_t> input_;  // what the decoder has not yet taken, then the next piece
    std::optional<FileStream> stream_;
    bool closed_ = false;
};

}  // namespace lc::win32
