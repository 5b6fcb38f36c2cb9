#include "platform/win32/windows/ScaledCopy.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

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

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr long long kBandsFrom = 256 * 1024;

// Scales `from` into `to` as two bands of rows, the lower one on a second thread, so that a zoom's
// step is painted in about half the time on a machine with two cores or more. Each band writes
// only its own rows.
template <class Scale>
void InBands(const PixelRect& from, bool bands, const Scale& scale, const Pixels& to) {
    const int split = from.height / 2;
    const platform::PartOf upper{from.left, from.top, from.width, split};
    const platform::PartOf lower{from.left, from.top + split, from.width, from.height - split};
    std::uint8_t* const lowerRows = to.bits() + static_cast<std::ptrdiff_t>(split) * to.stride();
    if (!bands || static_cast<long long>(from.width) * from.height < kBandsFrom ||
        std::thread::hardware_concurrency() < 2) {
        scale(platform::PartOf{from.left, from.top, from.width, from.height}, to.bits());
        return;
    }
    std::exception_ptr failed;  // the second band's, given to the caller once it is joined
    std::thread second;
    try {
        second = std::thread([&]() noexcept {
            try {
                scale(lower, lowerRows);
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        scale(lower, lowerRows);  // no thread to be had: both bands here
    }
    try {
        scale(upper, to.bits());
    } catch (...) {
        if (second.joinable()) second.join();  // it writes into `to`: never left running
        throw;
    }
    if (second.joinable()) second.join();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace

Pixels ScaledCopy::NewPixels(int width, int height) {
    const std::uint64_t bytes = platform::BitmapBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (bytes > memoryBytes_) {
        memory_.reset();
        memoryBytes_ = 0;
        const std::uint64_t grown = (bytes + (1u << 20) - 1) & ~std::uint64_t{(1u << 20) - 1};
        memory_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                         static_cast<DWORD>(grown >> 32), static_cast<DWORD>(grown), nullptr));
        if (memory_) memoryBytes_ = grown;
    }
    HANDLE own = nullptr;
    if (memory_ && DuplicateHandle(GetCurrentProcess(), memory_.get(), GetCurrentProcess(), &own, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS)) {
        try {
            return Pixels::OverSection(Handle(own), 0, width, height);
        } catch (const platform::Error&) {
            // fresh memory, then
        }
    }
    return Pixels::Create(width, height, false);
}

ScaledCopy::Copy ScaledCopy::Make(const Pixels& held, PixelSize shown, int quarters, Quality quality, PixelRect part,
                                  bool bands) {
    // Scaled upright, then turned: the upright part is what the turned part shows.
    const PixelSize upright = platform::TurnedSize(shown, quarters);
    const PixelRect from = platform::UpturnedRect(part, upright, quarters);
    // Turned, the copy is made in the memory kept for copies once the upright part is scaled.
    Pixels scaled = quarters == 0 ? NewPixels(from.width, from.height) : Pixels::Create(from.width, from.height, false);
    const bool average = quality == Quality::Average || held.width() >= upright.width;
    InBands(
        from, bands,
        [&](const platform::PartOf& at, std::uint8_t* out) {
            if (average)
                platform::ResampleBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                            upright.height, at, out, scaled.stride());
            else
                platform::EnlargeBgr24Part(held.bits(), held.width(), held.height(), held.stride(), upright.width,
                                           upright.height, at, out, scaled.stride(), quality == Quality::Smooth);
        },
        scaled);
    if (quarters != 0) {
        Pixels turned = NewPixels(part.width, part.height);
        platform::TurnBgr24(scaled.bits(), scaled.width(), scaled.height(), scaled.stride(), quarters, turned.bits(),
                            turned.stride());
        scaled = std::move(turned);
    }
    return Copy{std::move(scaled), &held, shown, quarters, quality, part};
}

void ScaledCopy::Prepare(const Pixels& held, std::shared_ptr<const void> owner, const platform::ViewModel& model,
                         Quality quality) {
    Clear();
    const PixelRect seen = model.Visible();
    if (seen.width <= 0 || seen.height <= 0) return;
    preparingFrom_ = std::move(owner);
    try {
        preparing_ = std::thread([this, &held, shown = model.Shown(), quarters = model.Turn(), quality, seen] {
            try {
                // One band: the other core is the resize's.
                prepared_.emplace(Make(held, shown, quarters, quality, seen, false));
            } catch (const std::exception& e) {
                TraceFailure(L"scaling the picture ahead", e);  // Draw scales it itself
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: Draw scales it when it comes.
    }
}

void ScaledCopy::TakePrepared() {
    if (preparing_.joinable()) preparing_.join();
    preparingFrom_.reset();
}

void ScaledCopy::Clear() {
    TakePrepared();
    prepared_.reset();
    copy_.reset();
    // A screenful or two is kept for the next picture; what a large zoomed copy took goes.
    if (memoryBytes_ > kKeptBytes) {
        memory_.reset();
        memoryBytes_ = 0;
    }
}

bool ScaledCopy::Draw(HDC dc, HDC mem, const Pixels& held, const platform::ViewModel& model, Quality quality) {
    const PixelSize shown = model.Shown();
    const int quarters = model.Turn();
    const PixelRect seen = model.Visible();
    const platform::PixelPoint off = model.Offset();
    const auto covers = [&](const std::optional<Copy>& c) {
        return c && c->from == &held && c->shown == shown && c->quarters == quarters && c->quality == quality &&
               seen.left >= c->part.left && seen.top >= c->part.top && seen.right() <= c->part.right() &&
               seen.bottom() <= c->part.bottom();
    };
    if (preparing_.joinable() || prepared_) {
        TakePrepared();
        if (covers(prepared_)) copy_ = std::move(prepared_);
        prepared_.reset();
    }
    if (!covers(copy_) && seen.width > 0 && seen.height > 0) {
        // A margin of half the part seen on each side, when the picture reaches that far, for a
        // pan to come; a new size (a zoom's step) scales the part seen alone, at once.
        const bool panning = copy_ && copy_->from == &held && copy_->shown == shown && copy_->quarters == quarters;
        copy_.reset();
        const int mx = panning ? seen.width / 2 : 0, my = panning ? seen.height / 2 : 0;
        const int left = std::max(0, seen.left - mx), top = std::max(0, seen.top - my);
        const PixelRect part{left, top, std::min(shown.width, seen.right() + mx) - left,
                             std::min(shown.height, seen.bottom() + my) - top};
        try {
            copy_.emplace(Make(held, shown, quarters, quality, part, true));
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
