// Saving the view's turn into a JPEG file without decoding its pixels again, as jpegtran does
// (libjpeg-turbo's TurboJPEG transform), and without ever damaging the file: the turned file is
// written beside it, flushed, read back and decoded, and only then takes the original's place
// (ReplaceFileW, with a backup, so that the file keeps its attributes, security and creation time).
// Every failure leaves the original as it was and no file of ours behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lc::win32 {

// What the tests put in the system's place, to make it fail where it rarely does.
struct SaveHooks {
    std::function<BOOL(HANDLE file, const void* data, DWORD size, DWORD* written)> write;  // WriteFile
    std::function<BOOL(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup)>
        replace;                                           // ReplaceFileW
    std::function<void()> beforeReplace;                   // runs once the new file is checked
    std::function<void()> whileHeld;                       // runs between the last check and the replace
    std::function<HANDLE(const wchar_t* path)> createNew;  // CreateFileW of the new file
};

// The JPEG's bytes turned `quarters` quarter-turns clockwise on top of its own orientation, the
// EXIF block rewritten (orientation 1, pixel sizes, the thumbnail turned too). With `cutEdges`
// the partial blocks at the edges are dropped; otherwise a picture that has any fails.
[[nodiscard]] std::vector<std::uint8_t> TurnJpegBytes(std::span<const std::uint8_t> jpeg, int quarters, bool cutEdges);

// Whether the file is a JPEG, and what a turn of it would cut.
[[nodiscard]] platform::TurnPlan PlanJpegTurn(const platform::FileIdentity& file, int quarters);

// Writes the turn into the file, safely.
void SaveJpegTurn(const platform::FileIdentity& file, int quarters, bool cutEdges, const SaveHooks& hooks = {});

}  // namespace lc::win32
