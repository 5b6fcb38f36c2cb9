// The frames of an animation after the one first shown, one at a time, for whichever format has
// them: each frame composed as the file says and scaled for the view, with how long it stays.
// A format's decoder marks the first picture as animated (Win32Picture::SetAnimation) with the
// function that opens its frames; the view's player calls Next on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

struct AnimationFrame {
    std::shared_ptr<Win32Picture> picture;  // its natural size is the animation's canvas
    int delayMs = 0;                        // how long it stays on show
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame, at the smallest scale that covers `need`, wrapping round to the first as often
    // as the file says it loops; nothing once it has played that often, or when the file holds no
    // more frames after damage. Throws Cancelled when `cancel` is raised (checked between rows),
    // platform::Error when the file has changed or cannot be read.
    virtual std::optional<AnimationFrame> Next(platform::PixelSize need, const std::atomic<bool>& cancel) = 0;
};

}  // namespace lc::win32
