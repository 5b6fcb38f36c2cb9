#include "platform/win32/windows/ScaledCopy.h"

#include <algorithm>

#include "platform/picture/Resample.h"
#include "platform/win32/services/Handles.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

using platform::PixelRect;
using platform::PixelSize;

ScaledCopy::Quality ScaledCopy::For(bool zoomed, double scale) {
    if (!zoomed || scale < 1) return Quality::Average;
    return scale < 4 ? Quality::Smooth : Quality::Crisp;
}

bool ScaledCopy::WantsSharper(const Pixels& held, PixelSize upright, PixelSize natural) {
    return held.width() < std::min(upright.width, natural.width) ||
           held.height() < std::min(upright.height, natural.height);
}

bool ScaledCopy::Draw(HDC dc, HDC mem, const Pixels& held, const platform::ViewModel& model, Quality quality) {
    const PixelSize shown = model.Shown();
    const int quarters = model.Turn();
    const PixelRect seen = model.Visible();
    const platform::PixelPoint off = model.Offset();
    const bool fresh = copy_ && copy_->from == &held && copy_->shown == shown && copy_->quarters == quarters &&
                       copy_->quality == quality && seen.left >= copy_->part.left && seen.top >= copy_->part.top &&
                       seen.right() <= copy_->part.right() && seen.bottom() <= copy_->part.bottom();
    if (!fresh && seen.width > 0 && seen.height > 0) {
        // A margin of half the part seen on each side, when the picture reaches that far, for a
        // pan to come; a new size (a zoom's step) scales the part seen alone, at once.
        const bool panning = copy_ && copy_->from == &held && copy_->shown == shown && copy_->quarters == quarters;
        copy_.reset();
        const int mx = panning ? seen.width / 2 : 0, my = panning ? seen.height / 2 : 0;
        const int left = std::max(0, seen.left - mx), top = std::max(0, seen.top - my);
        const PixelRect part{left, top, std::min(shown.width, seen.right() + mx) - left,
                             std::min(shown.height, seen.bottom() + my) - top};
        try {
            // Scaled upright, then turned: the upright part is what the turned part shows.
            const PixelSize upright = platform::TurnedSize(shown, quarters);
            const PixelRect from = platform::UpturnedRect(part, upright, quarters);
            Pixels scaled = Pixels::Create(from.width, from.height, false);
            const platform::PartOf at{from.left, from.top, from.width, from.height};
            if (quality == Quality::Average || held.width() >= upright.width)
                platform::ResampleBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                            upright.height, at, scaled.bits(), scaled.stride());
            else
                platform::EnlargeBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                           upright.height, at, scaled.bits(), scaled.stride(),
                                           quality == Quality::Smooth);
            if (quarters != 0) {
                Pixels turned = Pixels::Create(part.width, part.height, false);
                platform::TurnBgr24(scaled.bits(), scaled.width(), scaled.height(), scaled.stride(), quarters,
                                    turned.bits(), turned.stride());
                scaled = std::move(turned);
            }
            copy_.emplace(Copy{std::move(scaled), &held, shown, quarters, quality, part});
        } catch (const std::exception& e) {
            TraceFailure(L"scaling the picture", e);
        }
    }
    if (!copy_) return false;
    Selected keep(mem, copy_->pixels.bitmap());
    BitBlt(dc, copy_->part.left - off.x, copy_->part.top - off.y, copy_->part.width, copy_->part.height, mem, 0, 0,
           SRCCOPY);
    return true;
}

}  // namespace lc::win32
