// Metafiles are played in a worker process: the system's metafile player is not safe against a
// damaged file, and a fault there must end the worker, not the viewer. The worker is this same
// program, started with a request in its environment; it draws into a section the viewer shares,
// so the pixels come back without a copy. Workers run inside a job that ends them with the viewer.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

// How long a metafile may take to draw before its worker is ended.
inline constexpr DWORD kMetafileTimeLimitMs = 5000;

// Plays the EMF or placeable WMF `file` at its natural size (`facts`). A worker that crashes,
// takes longer than the limit or gives back anything but the picture fails the decode like an
// unreadable file.
[[nodiscard]] std::shared_ptr<Win32Picture> PlayMetafile(const PictureFile& file, const platform::PictureFacts& facts,
                                                         const DecodeRequest& request,
                                                         DWORD timeLimitMs = kMetafileTimeLimitMs);

// When this process was started as a metafile worker: does the work and gives the exit code.
// Every program that can open metafiles calls this first thing in its entry point.
[[nodiscard]] std::optional<int> RunAsMetafileWorker();

}  // namespace lc::win32
