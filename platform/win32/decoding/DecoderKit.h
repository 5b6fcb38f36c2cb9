// What every format's decoder shares, so that each keeps only what is its format's own: the check
// of the cancel flag, the file read a block at a time for a library that asks for its data in
// pieces, and the mark of pixels made for this screen alone. With it come the budget's rules (the
// scale a decode is planned at, "too large to open") and alpha laid over the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/picture/PictureRules.h"
#include "platform/picture/Resample.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// Whether the flag says the picture is no longer wanted (no flag: it is wanted). For the places
// that cannot throw: libraries' callbacks, their threads.
[[nodiscard]] inline bool CancelRaised(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}
// Throws Cancelled when it does; decoders call it between rows, blocks and frames.
inline void CheckCancel(const std::atomic<bool>* flag) {
    if (CancelRaised(flag)) throw Cancelled();
}
inline void CheckCancel(const DecodeRequest& request) {
    CheckCancel(request.cancel);
}

// The file read front to back a block at a time, for a library that asks for a few bytes at a
// time: each read of the file is a call to the system. Nothing is read after the end.
class FileStream {
public:
    enum class OnFailure {
        End,    // a read that fails ends the data as the end of the file does (Failed() tells)
        Throw,  // it fails the decode
    };
    // From `begin` up to `end` (the end of the file when it is past it).
    FileStream(const PictureFile& file, std::size_t blockSize, std::uint64_t begin = 0,
               std::uint64_t end = ~std::uint64_t{0}, OnFailure onFailure = OnFailure::End);

    // The bytes not yet taken, up to a block, reading the next block when none are left; empty at
    // the end. They stay valid until the next call.
    [[nodiscard]] std::span<const std::uint8_t> Next();
    // Copies up to `count` bytes to `out`; fewer only at the end.
    [[nodiscard]] std::size_t Read(std::uint8_t* out, std::size_t count);
    // Passes over `count` bytes.
    void Skip(std::uint64_t count);

    // Bytes still to come, as the file's size says.
    [[nodiscard]] std::uint64_t Left() const;
    // Nothing more comes: the end was reached, or a read failed.
    [[nodiscard]] bool Ended() const { return Left() == 0; }
    [[nodiscard]] bool Failed() const { return failed_; }

private:
    // Reads up to `count` bytes of the file at the offset into `out`, marking the end.
    std::size_t ReadFile(std::uint8_t* out, std::size_t count);
    // A new block; false at the end.
    bool Fill();

    const PictureFile& file_;
    std::size_t blockSize_;
    std::uint64_t offset_;  // of the next read of the file
    std::uint64_t end_;
    OnFailure onFailure_;
    std::vector<std::uint8_t> block_;
    std::size_t at_ = 0;  // the next byte of the block to give
    bool ended_ = false, failed_ = false;
};

// Marks pixels made for this screen alone, which a bitmap that leaves the program (the clipboard,
// the wallpaper) never takes: it is decoded again in sRGB, on white. They are when their colours
// were put into the screen's profile and it is not sRGB (`screenColours`), or when transparency
// was laid on a background other than white.
void MarkScreenOnly(Win32Picture& picture, bool screenColours, bool blended = false,
                    std::uint32_t background = 0xFFFFFF);

// Puts a picture meant for the screen into the screen's colours when its decoder took them as
// sRGB and the screen's profile is not sRGB; otherwise leaves it alone.
void InScreenColours(Win32Picture& picture);

}  // namespace lc::win32
