// A part of the picture scaled, and turned, to the size it is shown at: made once per size and
// larger than the part seen, so that moving the picture only copies pixels already scaled. It
// also says when the pixels held are too few for the size shown, so that sharper ones are
// decoded.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "platform/picture/ViewModel.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

class ScaledCopy {
public:
    // How the held pixels become the shown ones: averaged over the area each covers (every
    // reduction, and the sizes the rules give), smoothly enlarged (a zoom up to 400%), or each
    // pixel a crisp square (a zoom from 400% on).
    enum class Quality { Average, Smooth, Crisp };
    [[nodiscard]] static Quality For(bool zoomed, double scale);

    // True when `held` has fewer pixels than a picture of `natural` size shown at `upright`
    // (its size before the view's turn) can use.
    [[nodiscard]] static bool WantsSharper(const Pixels& held, platform::PixelSize upright,
                                           platform::PixelSize natural);

    // Draws what the model shows of `held` on `dc`: the part seen, scaled to the model's shown
    // size and turned by its turn, at the model's offset. Remakes the copy when the part seen is
    // no longer within it; false when no copy can be had (no memory).
    bool Draw(HDC dc, HDC mem, const Pixels& held, const platform::ViewModel& model, Quality quality);

    // Starts scaling what `model` will show of `held`, on a thread of its own: for a view about to
    // take another size (full screen), while its window is being resized. Draw takes it if the view
    // then shows just that, and lets it go otherwise. `owner` (the picture `held` belongs to) is
    // kept until the thread is done, whatever the view shows meanwhile.
    void Prepare(const Pixels& held, std::shared_ptr<const void> owner, const platform::ViewModel& model,
                 Quality quality);

    // Lets go of the copy, and of one being prepared once it is done.
    void Clear();

    ScaledCopy() = default;
    ScaledCopy(const ScaledCopy&) = delete;
    ScaledCopy& operator=(const ScaledCopy&) = delete;
    ~ScaledCopy() { Clear(); }

private:
    struct Copy {
        Pixels pixels;
        const Pixels* from;
        platform::PixelSize shown;
        int quarters;
        Quality quality;
        platform::PixelRect part;  // of the shown (turned) picture
    };
    // A bitmap in the memory kept for copies (grown as needed), or in new memory when that cannot
    // be had. New memory costs the system a fault and a cleared page for every 4 KB, a few
    // milliseconds for a screenful, on every zoom step: the copies are made in the same memory, one
    // at a time (the last is let go before the next is made).
    Pixels NewPixels(int width, int height);
    // `part` of `held` shown at `shown`, turned by `quarters`; in two bands of rows on two threads
    // when `bands`.
    Copy Make(const Pixels& held, platform::PixelSize shown, int quarters, Quality quality,
                     platform::PixelRect part, bool bands);
    // The copy being prepared, once its thread is joined.
    void TakePrepared();

    static constexpr std::uint64_t kKeptBytes = std::uint64_t{32} << 20;  // kept by Clear
    Handle memory_;  // before the copies made in it: they go first
    std::uint64_t memoryBytes_ = 0;
    std::optional<Copy> copy_;
    std::thread preparing_;
    std::shared_ptr<const void> preparingFrom_;  // the picture being scaled ahead
    std::optional<Copy> prepared_;
};

}  // namespace lc::win32
