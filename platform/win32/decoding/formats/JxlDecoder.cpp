#include "platform/win32/decoding/formats/JxlDecoder.h"

#include <windows.h>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/picture/HdrToneMap.h"
#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

namespace {

// The file goes to the decoder a piece at a time; the cancel flag is looked at between pieces.
constexpr std::size_t kInputChunk = 1 << 20;
// Rows kept waiting for a piece at most: two bands of libjxl's largest groups (1024 rows each).
constexpr std::size_t kHeldRows = 2048;

// libjxl hands out each frame in pieces of rows, one square group of the picture at a time, from
// several threads at once and in no set order. The scaler takes whole rows from the top down:
// this gathers the pieces and hands each row on as soon as it and every row above it is whole.
// Only the rows still waiting for a piece are held (a band of groups or two).
//
// One thread at a time hands rows to the scaler, outside the lock, so that the others go on
// putting their pieces meanwhile. The lock is Windows' slim lock: the toolchain's std::mutex waits
// on a kernel event when contended, a round trip through the system (and Wine's server) each time.
//
// Rows held back because a group below them came first are bounded by `heldRows`, which the
// budget counted: past it, the decode fails rather than grow.
class RowAssembly {
public:
    RowAssembly(ScaledRows& out, int width, int channels, std::size_t heldRows)
        : out_(out), width_(width), channels_(channels), heldRows_(heldRows) {}

    // The pieces come as 16-bit samples, each colour sample shown through `curve` (65536 entries,
    // an HDR picture's tone map): rows are held at 8 bits all the same. Before the first piece.
    void SetCurve(const std::uint8_t* curve) { curve_ = curve; }

    // A piece of row y from x on, `count` pixels of RGB or RGBA; any thread. Nothing may throw
    // into libjxl's threads: a failure here marks the decode failed.
    void Put(std::size_t x, std::size_t y, std::size_t count, const std::uint8_t* pixels) noexcept {
        try {
            PutRows(x, y, count, pixels);
        } catch (...) {
            const Held held(lock_);
            failed_ = true;
        }
    }

    // Rows handed to the scaler; once libjxl has returned, every row it gave.
    [[nodiscard]] int rowsDone() {
        const Held held(lock_);
        return done_;
    }
    // The rows could not all be kept or handed on: what was shown is not the picture.
    [[nodiscard]] bool failed() {
        const Held held(lock_);
        return failed_;
    }

private:
    void PutRows(std::size_t x, std::size_t y, std::size_t count, const std::uint8_t* pixels) {
        std::vector<std::vector<std::uint8_t>> whole;  // rows to hand on, in order
        {
            const Held held(lock_);
            if (failed_ || y >= kNoRow || static_cast<int>(y) < next_ || x + count > static_cast<std::size_t>(width_))
                return;
            auto found = waiting_.find(static_cast<int>(y));
            if (found == waiting_.end()) {
                if (waiting_.size() + spare_.size() >= heldRows_) {
                    failed_ = true;  // more rows held back than the budget allowed for
                    return;
                }
                found = waiting_.emplace(static_cast<int>(y), Row{}).first;
            }
            Row& row = found->second;
            if (row.bytes.empty()) {
                if (spare_.empty()) {
                    row.bytes.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_));
                } else {
                    row.bytes = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            std::uint8_t* to = row.bytes.data() + x * static_cast<std::size_t>(channels_);
            if (curve_) {
                const auto* in = reinterpret_cast<const std::uint16_t*>(pixels);
                for (std::size_t i = 0; i < count; ++i, in += channels_, to += channels_) {
                    if (channels_ == 4) {
                        to[0] = curve_[in[0]], to[1] = curve_[in[1]], to[2] = curve_[in[2]];
                        to[3] = static_cast<std::uint8_t>((std::uint32_t{in[3]} * 255 + 32767) / 65535);
                    } else {
                        to[0] = curve_[in[2]], to[1] = curve_[in[1]], to[2] = curve_[in[0]];
                    }
                }
            } else if (channels_ == 4) {
                std::copy(pixels, pixels + count * 4, to);
            } else {
                for (std::size_t i = 0; i < count; ++i, pixels += 3, to += 3)
                    to[0] = pixels[2], to[1] = pixels[1], to[2] = pixels[0];
            }
            row.filled += count;
            if (handing_) return;  // the thread handing rows on takes this one too, if it is whole
            TakeWhole(whole);
            if (whole.empty()) return;
            handing_ = true;
        }
        for (;;) {
            bool ok = true;
            try {
                for (auto& bytes : whole) channels_ == 4 ? out_.PushRgba(bytes.data()) : out_.PushBgr(bytes.data());
            } catch (...) {
                ok = false;  // nothing can throw through the decoder's threads
            }
            const Held held(lock_);
            done_ += static_cast<int>(whole.size());
            for (auto& bytes : whole) spare_.push_back(std::move(bytes));
            whole.clear();
            if (!ok) failed_ = true;
            if (!failed_) TakeWhole(whole);
            if (whole.empty()) {
                handing_ = false;
                return;
            }
        }
    }

    static constexpr std::size_t kNoRow = 1u << 31;
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::size_t filled = 0;
    };
    struct Held {
        explicit Held(SRWLOCK& l) : l_(l) { AcquireSRWLockExclusive(&l_); }
        ~Held() { ReleaseSRWLockExclusive(&l_); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        SRWLOCK& l_;
    };

    // Under the lock: every whole row at the top, taken out of the waiting ones.
    void TakeWhole(std::vector<std::vector<std::uint8_t>>& whole) {
        for (auto top = waiting_.begin();
             top != waiting_.end() && top->first == next_ && top->second.filled >= static_cast<std::size_t>(width_);
             top = waiting_.begin()) {
            whole.push_back(std::move(top->second.bytes));
            waiting_.erase(top);
            ++next_;
        }
    }

    ScaledRows& out_;
    int width_, channels_;
    std::size_t heldRows_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::map<int, Row> waiting_;
    std::vector<std::vector<std::uint8_t>> spare_;
    int next_ = 0;  // the first row not yet taken to be handed on
    int done_ = 0;  // rows handed on
    bool handing_ = false, failed_ = false;
    const std::uint8_t* curve_ = nullptr;
};

void OnPixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) noexcept {
    static_cast<RowAssembly*>(opaque)->Put(x, y, count, static_cast<const std::uint8_t*>(pixels));
}

// The thread pool's runner, with a cancelled decode refused at its next parallel stage.
struct Runner {
    void* pool;
    const std::atomic<bool>* cancel;
};
JxlParallelRetCode Run(void* self, void* opaque, JxlParallelRunInit init, JxlParallelRunFunction func,
                       std::uint32_t start, std::uint32_t end) {
    const Runner& r = *static_cast<Runner*>(self);
    if (CancelRaised(r.cancel)) return -1;
    return JxlThreadParallelRunner(r.pool, opaque, init, func, start, end);
}

// libjxl's allocations, counted and refused past the memory budget: a file that asks for more
// than its header declared fails as a file too large to open, instead of taking the machine's
// memory. Each block carries its size in front.
class CountedMemory {
public:
    explicit CountedMemory(std::uint64_t limit) : limit_(limit) {
        manager_.opaque = this;
        manager_.alloc = Alloc;
        manager_.free = Free;
    }
    [[nodiscard]] const JxlMemoryManager* manager() const { return &manager_; }
    [[nodiscard]] bool refused() const { return refused_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kHead = 16;  // keeps malloc's alignment
    static void* Alloc(void* opaque, std::size_t size) noexcept {
        auto& self = *static_cast<CountedMemory*>(opaque);
        if (size > self.limit_ || self.used_.fetch_add(size, std::memory_order_relaxed) + size > self.limit_) {
            if (size <= self.limit_) self.used_.fetch_sub(size, std::memory_order_relaxed);
            self.refused_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        auto* block = static_cast<std::uint8_t*>(std::malloc(size + kHead));
        if (!block) {
            self.used_.fetch_sub(size, std::memory_order_relaxed);
            self.refused_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        std::memcpy(block, &size, sizeof size);
        return block + kHead;
    }
    static void Free(void* opaque, void* address) noexcept {
        if (!address) return;
        auto& self = *static_cast<CountedMemory*>(opaque);
        std::uint8_t* block = static_cast<std::uint8_t*>(address) - kHead;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self.used_.fetch_sub(size, std::memory_order_relaxed);
        std::free(block);
    }

    JxlMemoryManager manager_{};
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<bool> refused_{false};
};

struct DecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct PoolFree {
    void operator()(void* p) const { JxlThreadParallelRunnerDestroy(p); }
};

[[noreturn]] void Refuse(const char* why) {
    throw platform::Error(std::string("cannot decode the picture: ") + why);
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeJxl(const PictureFile& file, const platform::PictureFacts& facts,
                                        const DecodeRequest& request) {
    CountedMemory memory(platform::kMemoryBudget);
    const std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(memory.manager()));
    const std::unique_ptr<void, PoolFree> pool(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!decoder || !pool) Refuse("libjxl has no memory");
    Runner runner{pool.get(), request.cancel};
    JxlDecoder* d = decoder.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, Run, &runner) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(d, JXL_FALSE) != JXL_DEC_SUCCESS)
        Refuse("libjxl refused its settings");

    std::optional<ScaledRows> rows;
    std::optional<RowAssembly> assembly;
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    float peak = 0;                 // the brightest light the picture was mastered for, in cd/m²
    std::vector<std::uint8_t> hdr;  // an HDR picture's tone map, from its 16-bit samples

    std::vector<std::uint8_t> input;       // what the decoder has not yet taken, then the next piece
    FileStream stream(file, kInputChunk);  // a read error ends the data as the end of the file does
    bool closed = false;
    const auto feed = [&] {
        const std::size_t kept = input.size();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, stream.Left()));
        input.resize(kept + want);
        input.resize(kept + stream.Read(input.data() + kept, want));
        if (JxlDecoderSetInput(d, input.data(), input.size()) != JXL_DEC_SUCCESS) Refuse("libjxl refused its input");
        if (stream.Ended()) {
            JxlDecoderCloseInput(d);
            closed = true;
        }
    };
    feed();

    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_NEED_MORE_INPUT && !closed) {
            CheckCancel(request);
            const std::size_t left = JxlDecoderReleaseInput(d);
            input.erase(input.begin(), input.end() - static_cast<std::ptrdiff_t>(left));
            feed();
            continue;
        }
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) Refuse("libjxl cannot read the header");
            // libjxl turns the picture upright: the size as shown.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const std::uint32_t w = turned ? info.ysize : info.xsize, h = turned ? info.xsize : info.ysize;
            // The budget was sized from our own reading of the header: libjxl must read the same.
            if (w != facts.width || h != facts.height) Refuse("libjxl reads another size than the header declares");
            if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) throw platform::TooLargeToOpen();
            peak = info.intensity_target;
            if (info.alpha_bits != 0) {
                format.num_channels = 4;
                if (info.alpha_premultiplied) JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE);
            }
            // Besides the colour channels: each extra channel (alpha, depth, spots) is a plane of
            // 32-bit samples, an animation keeps the frame before as a reference, and the rows
            // held back for groups that came out of order.
            const std::uint64_t pixels = std::uint64_t{w} * h;
            const std::size_t heldRows = std::min<std::size_t>(h, kHeldRows);
            const std::uint64_t extra = pixels * 4 * info.num_extra_channels + (info.have_animation ? pixels * 12 : 0) +
                                        std::uint64_t{heldRows} * w * format.num_channels;
            // The budget, checked again for the size libjxl read, before any of the picture exists.
            rows.emplace(static_cast<int>(w), static_cast<int>(h), facts.decoderBytes + kInputChunk * 2 + extra,
                         request);
            assembly.emplace(*rows, static_cast<int>(w), static_cast<int>(format.num_channels), heldRows);
            continue;
        }
        if (status == JXL_DEC_COLOR_ENCODING) {
            // The colours the rows will come in, converted at the scale shown: named ones (sRGB, a
            // phone's Display P3) from their primaries and curve, any other from the profile.
            JxlColorEncoding named{};
            std::size_t size = 0;
            if (rows && assembly &&
                JxlDecoderGetColorAsEncodedProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, &named) == JXL_DEC_SUCCESS &&
                named.color_space == JXL_COLOR_SPACE_RGB &&
                (named.transfer_function == JXL_TRANSFER_FUNCTION_PQ ||
                 named.transfer_function == JXL_TRANSFER_FUNCTION_HLG)) {
                // HDR: the samples at 16 bits in the picture's own curve and primaries, shown through
                // our tone map (libjxl's own is not one to rely on), then from the primaries as any
                // picture. libjxl writes 10000 cd/m² as the peak of a PQ picture whose writer named
                // none: that says nothing of the picture.
                const bool pq = named.transfer_function == JXL_TRANSFER_FUNCTION_PQ;
                hdr = platform::HdrToneMap(pq ? platform::HdrCurve::Pq : platform::HdrCurve::Hlg,
                                           platform::HdrToneMap::ContentPeak(0, pq && peak >= 10000 ? 0 : peak))
                          .Table(16);
                format.data_type = JXL_TYPE_UINT16;
                assembly->SetCurve(hdr.data());
                if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65) {
                    ColourConversion::Signal signal;  // sRGB's curve: the tone map's
                    signal.white[0] = named.white_point_xy[0], signal.white[1] = named.white_point_xy[1];
                    signal.red[0] = named.primaries_red_xy[0], signal.red[1] = named.primaries_red_xy[1];
                    signal.green[0] = named.primaries_green_xy[0], signal.green[1] = named.primaries_green_xy[1];
                    signal.blue[0] = named.primaries_blue_xy[0], signal.blue[1] = named.primaries_blue_xy[1];
                    rows->SetColours(ColourConversion::FromSignal(signal, request.colours));
                }
                continue;
            }
            if (rows &&
                JxlDecoderGetColorAsEncodedProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, &named) == JXL_DEC_SUCCESS &&
                named.color_space == JXL_COLOR_SPACE_RGB &&
                (named.transfer_function == JXL_TRANSFER_FUNCTION_SRGB ||
                 named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA)) {
                if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65 ||
                    named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA) {
                    ColourConversion::Signal signal;
                    if (named.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && named.gamma > 0)
                        signal.gamma = 1 / named.gamma;
                    if (named.primaries != JXL_PRIMARIES_SRGB || named.white_point != JXL_WHITE_POINT_D65) {
                        signal.white[0] = named.white_point_xy[0], signal.white[1] = named.white_point_xy[1];
                        signal.red[0] = named.primaries_red_xy[0], signal.red[1] = named.primaries_red_xy[1];
                        signal.green[0] = named.primaries_green_xy[0], signal.green[1] = named.primaries_green_xy[1];
                        signal.blue[0] = named.primaries_blue_xy[0], signal.blue[1] = named.primaries_blue_xy[1];
                    }
                    rows->SetColours(ColourConversion::FromSignal(signal, request.colours));
                }
            } else if (rows &&
                       JxlDecoderGetICCProfileSize(d, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
                       size > 0 && size <= (4u << 20)) {
                std::vector<std::uint8_t> icc(size);
                if (JxlDecoderGetColorAsICCProfile(d, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
                    JXL_DEC_SUCCESS)
                    rows->SetColours(
                        ColourConversion::From(icc.data(), icc.size(), ColourConversion::Input::Bgr, request.colours));
            }
            continue;
        }
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (!assembly) Refuse("the picture came before its header");
            if (JxlDecoderSetImageOutCallback(d, &format, OnPixels, &*assembly) != JXL_DEC_SUCCESS)
                Refuse("libjxl refused the rows' format");
            continue;
        }
        if (status == JXL_DEC_FULL_IMAGE || status == JXL_DEC_SUCCESS) break;  // the first frame is whole
        // An error, or the data ended early.
        CheckCancel(request);
        if (memory.refused()) throw platform::TooLargeToOpen();
        if (assembly && assembly->failed()) Refuse("its rows could not be kept");
        if (rows && assembly && assembly->rowsDone() > 0) break;  // what was decoded is shown
        Refuse(status == JXL_DEC_NEED_MORE_INPUT ? "the file ends before the picture" : "libjxl found the data broken");
    }
    if (!rows) Refuse("the file holds no picture");
    CheckCancel(request);
    if (assembly && assembly->failed()) Refuse("its rows could not be kept");
    return rows->Finish();
}

}  // namespace lc::win32
