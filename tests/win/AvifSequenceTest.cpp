// Animated AVIFs through the program's own decode: the frames in order with their durations, the
// play count of the edit list, a damaged frame that ends the play on the frame before it, the
// frame on show decoded again whole, alpha laid on white, a PQ sequence tone mapped as a still HDR
// picture is, and files refused as bad pictures. The
// sequences are written at build time by avifenc (tests/win/avif_sequence.py) from frames of two
// plain halves, red|blue, lime|yellow, blue|red and white|black, shown 100, 200, 300 and 400 ms.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture/HdrToneMap.h"
#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/FrameSource.h"

namespace {

using lc::platform::Error;
using lc::win32::Decode;
using lc::win32::Win32Picture;

std::wstring Fixture(const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"avif-sequences\\" + name;
}

using Rgb = std::array<int, 3>;
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kLime{0, 255, 0}, kYellow{255, 255, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// The colour at a point given as a fraction of the picture, whatever scale it holds.
Rgb At(const Win32Picture& p, double fx, double fy) {
    const auto& px = p.pixels();
    const std::uint8_t* bgr = px.row(static_cast<int>(fy * px.height())) + static_cast<int>(fx * px.width()) * 3;
    return {bgr[2], bgr[1], bgr[0]};
}
bool Near(const Rgb& seen, const Rgb& want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(seen[i] - want[i]) > 40) return false;
    return true;
}
// Which of the four frames the picture shows, told by its two halves; -1 for none.
int FrameShown(const Win32Picture& p) {
    const std::pair<Rgb, Rgb> frames[] = {{kRed, kBlue}, {kLime, kYellow}, {kBlue, kRed}, {kWhite, kBlack}};
    const Rgb left = At(p, 0.2, 0.5), right = At(p, 0.8, 0.5);
    for (int i = 0; i < 4; ++i)
        if (Near(left, frames[i].first) && Near(right, frames[i].second)) return i;
    return -1;
}

TEST(AvifSequence, FramesPlayInOrderWithTheirDurationsForEver) {
    const auto first = Decode(Fixture(L"seq.avif"), {});
    EXPECT_EQ(first->PixelWidth(), 64);
    EXPECT_EQ(first->PixelHeight(), 48);
    ASSERT_TRUE(first->Animated());
    EXPECT_EQ(first->animation().frame, 0u);
    EXPECT_EQ(first->animation().delayMs, 100);
    EXPECT_EQ(FrameShown(*first), 0);
    auto source = first->animation().next(*first);
    std::atomic<bool> cancel{false};
    // Without an edit list it plays for ever: the first frame comes again, and again.
    const std::pair<int, int> expected[] = {{1, 200}, {2, 300}, {3, 400}, {0, 100},
                                            {1, 200}, {2, 300}, {3, 400}, {0, 100}};
    for (const auto& [frame, ms] : expected) {
        const auto next = source->Next({64, 48}, cancel);
        ASSERT_TRUE(next);
        EXPECT_EQ(FrameShown(*next->picture), frame);
        EXPECT_EQ(next->delayMs, ms);
        EXPECT_EQ(next->picture->animation().frame, static_cast<std::uint32_t>(frame));
    }
    // At the size the view shows, and no larger.
    const auto small = source->Next({16, 12}, cancel);
    ASSERT_TRUE(small);
    EXPECT_LT(small->picture->pixels().width(), 64);
    EXPECT_EQ(small->picture->PixelWidth(), 64);
    EXPECT_EQ(FrameShown(*small->picture), 1);
    cancel = true;
    EXPECT_THROW((void)source->Next({64, 48}, cancel), lc::win32::Cancelled);
}

TEST(AvifSequence, TheFrameOnShowDecodesAgainWholeFromItsKeyFrame) {
    for (std::uint32_t frame = 0; frame < 4; ++frame) {
        const auto picture = Decode(Fixture(L"seq.avif"), {.whole = true, .frame = frame});
        EXPECT_TRUE(picture->Whole());
        EXPECT_EQ(FrameShown(*picture), static_cast<int>(frame));
        EXPECT_EQ(picture->animation().frame, frame);
    }
}

TEST(AvifSequence, ItPlaysAsOftenAsItsEditListSays) {
    const auto first = Decode(Fixture(L"twice.avif"), {});
    ASSERT_TRUE(first->Animated());
    auto source = first->animation().next(*first);
    std::atomic<bool> cancel{false};
    std::vector<int> shown;
    while (const auto next = source->Next({64, 48}, cancel)) {
        shown.push_back(FrameShown(*next->picture));
        ASSERT_LT(shown.size(), 20u) << "it should have stopped";
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 0, 1, 2, 3}));
}

TEST(AvifSequence, ADamagedFrameEndsThePlayOnTheFrameBeforeIt) {
    const auto first = Decode(Fixture(L"damaged.avif"), {});
    ASSERT_TRUE(first->Animated());
    EXPECT_EQ(FrameShown(*first), 0);
    auto source = first->animation().next(*first);
    std::atomic<bool> cancel{false};
    const auto second = source->Next({64, 48}, cancel);
    ASSERT_TRUE(second);
    EXPECT_EQ(FrameShown(*second->picture), 1);
    EXPECT_FALSE(source->Next({64, 48}, cancel));
    // Asked again for the damaged frame itself (a copy of it), the decode fails as a bad picture.
    EXPECT_THROW((void)Decode(Fixture(L"damaged.avif"), {.whole = true, .frame = 2}), Error);
}

TEST(AvifSequence, ATableOutsideTheFileOrFramesLargerThanTheCanvasAreRefused) {
    for (const wchar_t* name : {L"outside.avif", L"small-canvas.avif"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        EXPECT_THROW((void)Decode(Fixture(name), {}), Error);
    }
}

TEST(AvifSequence, AlphaIsLaidOnTheBackgroundFrameByFrame) {
    const auto first = Decode(Fixture(L"alpha.avif"), {});
    ASSERT_TRUE(first->Animated());
    EXPECT_TRUE(Near(At(*first, 0.2, 0.5), kWhite));
    EXPECT_TRUE(Near(At(*first, 0.8, 0.5), kRed));
    std::atomic<bool> cancel{false};
    const auto second = first->animation().next(*first)->Next({64, 48}, cancel);
    ASSERT_TRUE(second);
    // Frames for the screen are laid on the view's own colour.
    const std::uint32_t back = lc::win32::ViewBackground();
    const Rgb face{static_cast<int>(back >> 16), static_cast<int>(back >> 8 & 0xFF), static_cast<int>(back & 0xFF)};
    EXPECT_TRUE(Near(At(*second->picture, 0.2, 0.5), kRed));
    EXPECT_TRUE(Near(At(*second->picture, 0.8, 0.5), face));
}

TEST(AvifSequence, APqSequenceShowsItsGreyAtTheToneMapsLevel) {
    // Code 128 of 255 is about 94 cd/m²: about half the screen's white, so far brighter than 128;
    // a code either side moves it three levels.
    const lc::platform::HdrToneMap map(lc::platform::HdrCurve::Pq, lc::platform::HdrToneMap::kUnknownPeak);
    const int want = map.Shown(128.0 / 255);
    const auto first = Decode(Fixture(L"pq.avif"), {});
    ASSERT_TRUE(first->Animated());
    std::atomic<bool> cancel{false};
    const auto frame = first->animation().next(*first)->Next({64, 48}, cancel);
    ASSERT_TRUE(frame);
    for (const Win32Picture* p : {first.get(), frame->picture.get()}) {
        const Rgb seen = At(*p, 0.5, 0.5);
        for (int c : seen) EXPECT_NEAR(c, want, 4) << "the grey shown is " << c;
    }
}

TEST(AvifSequence, ACancelledDecodeStops) {
    std::atomic<bool> cancel{true};
    EXPECT_THROW((void)Decode(Fixture(L"seq.avif"), {.cancel = &cancel}), lc::win32::Cancelled);
}

}  // namespace
