// The rows of a JPEG XL frame as libjxl gives them, in the one pixel format this program asks it
// for, gathered into whole rows for the scaler.
#pragma once

#include <windows.h>

#include <jxl/decode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/win32/decoding/ScaledRows.h"

namespace lc::win32 {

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

// The pixels asked of libjxl for a picture with this header: 8-bit RGB, or RGBA when it has alpha
// (unpremultiplied when it is stored premultiplied, which `decoder` is told). Every frame's rows
// come in it, and RowAssembly::Put is what turns them into the scaler's.
[[nodiscard]] JxlPixelFormat JxlRowFormat(JxlDecoder* decoder, const JxlBasicInfo& info);

// Has libjxl hand the rows of the frame now decoded to `rows`, in `format`. False when it refuses.
[[nodiscard]] bool SendRows(JxlDecoder* decoder, const JxlPixelFormat& format, RowAssembly& rows);

}  // namespace lc::win32
