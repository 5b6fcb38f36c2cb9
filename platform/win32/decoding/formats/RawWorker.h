// Camera RAW files through LibRaw (libraw.dll beside the program, loaded by the worker on first
// use). LibRaw parses files from any camera and has a long record of memory-safety fixes, so it
// never runs in the viewer: a worker process (WorkerProcess.h) reads the file, says what it holds,
// and develops it into a section the viewer shares. The worker stays for the next RAW, as starting
// a process costs more than reading what a RAW holds; one that fails, hangs or is cancelled is ended. The embedded JPEG
// preview is decoded by the viewer's own JPEG decoder, straight from the file, at the scale the view needs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// How long a worker may take to read what a RAW holds, and to develop it.
inline constexpr DWORD kRawReadLimitMs = 20000;
inline constexpr DWORD kRawDevelopLimitMs = 120000;

// What LibRaw says of a file, before it develops anything.
struct RawFacts {
    platform::PixelSize developed;  // the size development gives, upright
    int orientation = 1;            // how the sensor's pictures are turned upright (1..8)
    std::uint32_t rawWidth = 0, rawHeight = 0;
    // The largest JPEG preview: where it is in the file (length 0 when there is none) and its
    // stored size as LibRaw read it (0 when unknown).
    std::uint64_t previewOffset = 0, previewLength = 0;
    std::uint32_t previewWidth = 0, previewHeight = 0;
};

// Asks a worker what the RAW `file` holds. Fails like an unreadable file: not a RAW LibRaw reads,
// a damaged file, a worker that crashed or took too long, no libraw.dll beside the program.
[[nodiscard]] RawFacts ReadRawFacts(const PictureFile& file, const DecodeRequest& request,
                                    DWORD timeLimitMs = kRawReadLimitMs);

// What a development holds, besides the bitmap it makes: LibRaw's copy of the sensor's data, its
// four-colour image, and the developed picture before it reaches the section.
[[nodiscard]] std::uint64_t RawDevelopmentBytes(const RawFacts& facts, bool half);

// Develops the RAW in a worker: LibRaw's default demosaic, the camera's white balance, no automatic
// brightening, sRGB primaries and tone curve; at half size when `half`. Checked against the budget
// before the worker starts; cancelled by the request's flag.
[[nodiscard]] std::shared_ptr<Win32Picture> DevelopRaw(const PictureFile& file, const RawFacts& facts, bool half,
                                                       const DecodeRequest& request,
                                                       DWORD timeLimitMs = kRawDevelopLimitMs);

// The picture for the view: the preview when it covers what the view needs, else a development at
// half size when that covers it, else in full; always the full development for a whole picture.
[[nodiscard]] std::shared_ptr<Win32Picture> DecodeRaw(const PictureFile& file, const platform::PictureFacts& facts,
                                                      const DecodeRequest& request);

// Starts the worker now, so that it is ready when the picture is opened.
void PrepareRawWorker();

// The worker kept between requests (its process id), or 0 when none is.
[[nodiscard]] DWORD IdleRawWorker();

// When this process was started as a RAW worker: does the work and gives the exit code.
[[nodiscard]] std::optional<int> RunAsRawWorker();

}  // namespace lc::win32
