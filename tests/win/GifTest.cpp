// GIF through giflib: frames composed on the logical screen, written here block by block (every
// disposal method, offsets, clipping, transparency, interlacing, local colour tables), files
// cut short, and the frames of an animation in the order they play.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/GifCanvas.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/FramePlayer.h"
#include "platform/win32/decoding/FrameSource.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/decoding/Win32Picture.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::test::Bytes;
using lc::test::Near;
using lc::test::Rgb;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;
using lc::win32::Win32Picture;

constexpr Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

// The file's colour table: 0 red, 1 green, 2 blue, 3 black.
const std::vector<Rgb> kPalette{kRed, kGreen, kBlue, kBlack};

struct GifFrame {
    int left, top, width, height;
    int disposal = 0;          // 0-3, as the graphic control extension has it
    int transparent = -1;      // the index that draws nothing
    int delay = 10;            // hundredths of a second
    std::vector<int> indices;  // width x height, top to bottom; one value fills the frame
    bool interlaced = false;
    std::vector<Rgb> local;  // a colour table of its own
};

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A colour table of a power of two entries; returns the three-bit size field.
int PutTable(Bytes& b, const std::vector<Rgb>& colours) {
    int bits = 1;
    while ((1 << bits) < static_cast<int>(colours.size())) ++bits;
    for (int i = 0; i < (1 << bits); ++i) {
        const Rgb c = i < static_cast<int>(colours.size()) ? colours[i] : kBlack;
        b.insert(b.end(),
                 {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)});
    }
    return bits - 1;
}

// LZW data that never builds a string: 9-bit codes, with a clear code often enough that the
// table never grows to 10 bits. Every decoder reads it; it is only larger than it need be.
void PutPixels(Bytes& b, const std::vector<std::uint8_t>& pixels) {
    constexpr int kClear = 256, kEnd = 257;
    std::vector<int> codes;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 128 == 0) codes.push_back(kClear);
        codes.push_back(pixels[i]);
    }
    codes.push_back(kEnd);
    Bytes packed;
    unsigned acc = 0, bits = 0;
    for (const int c : codes) {
        acc |= static_cast<unsigned>(c) << bits;
        bits += 9;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
    b.push_back(8);  // the minimum code size
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                 packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.push_back(0);
}

// A GIF of the given logical screen and frames, written block by block.
Bytes MakeGif(int screenWidth, int screenHeight, const std::vector<GifFrame>& frames, std::optional<int> loop = {}) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, screenWidth);
    Put16(b, screenHeight);
    Bytes table;
    const int size = PutTable(table, kPalette);
    b.insert(b.end(), {static_cast<std::uint8_t>(0xF0 | size), 0, 0});
    b.insert(b.end(), table.begin(), table.end());
    if (loop) {
        const char* app = "NETSCAPE2.0";
        b.insert(b.end(), {0x21, 0xFF, 11});
        b.insert(b.end(), app, app + 11);
        b.insert(b.end(), {3, 1});
        Put16(b, *loop);
        b.push_back(0);
    }
    for (const GifFrame& f : frames) {
        b.insert(b.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0))});
        Put16(b, f.delay);
        b.insert(b.end(), {static_cast<std::uint8_t>(std::max(f.transparent, 0)), 0});
        b.push_back(0x2C);
        Put16(b, f.left);
        Put16(b, f.top);
        Put16(b, f.width);
        Put16(b, f.height);
        Bytes local;
        const int localSize = f.local.empty() ? 0 : PutTable(local, f.local);
        b.push_back(static_cast<std::uint8_t>((f.local.empty() ? 0 : 0x80 | localSize) | (f.interlaced ? 0x40 : 0)));
        b.insert(b.end(), local.begin(), local.end());
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < f.height; ++i) {
            // Rows are stored in the order an interlaced frame's passes have them.
            const int y = lc::platform::GifRowAt(i, f.height, f.interlaced);
            for (int x = 0; x < f.width; ++x)
                pixels.push_back(
                    static_cast<std::uint8_t>(f.indices.size() == 1 ? f.indices[0] : f.indices[y * f.width + x]));
        }
        PutPixels(b, pixels);
    }
    b.push_back(0x3B);
    return b;
}

class GifTest : public ::testing::Test {
protected:
    std::shared_ptr<Win32Picture> Open(const Bytes& file, std::uint32_t frame = 0) {
        const std::wstring path = dir_ / (L"p" + std::to_wstring(++serial_) + L".gif");
        WriteBytes(path, file);
        return Decode(path, {.frame = frame});
    }
    TempDir dir_;
    int serial_ = 0;
};

TEST_F(GifTest, AFrameSmallerThanItsScreenShowsAtItsOffsetOnTheWholeScreen) {
    const auto pic = Open(MakeGif(75, 50, {{20, 5, 50, 40, 0, -1, 10, {0}}}));
    EXPECT_EQ(pic->PixelWidth(), 75);
    EXPECT_EQ(pic->PixelHeight(), 50);
    EXPECT_TRUE(pic->Whole());
    EXPECT_FALSE(pic->Animated());
    EXPECT_TRUE(Near(*pic, 19, 20, kWhite, 0)) << "left of the frame: nothing drawn";
    EXPECT_TRUE(Near(*pic, 20, 5, kRed, 0));
    EXPECT_TRUE(Near(*pic, 69, 44, kRed, 0));
    EXPECT_TRUE(Near(*pic, 70, 44, kWhite, 0));
    EXPECT_TRUE(Near(*pic, 69, 45, kWhite, 0));
}

// Frame by frame, each decoded as the frame to show, the screen's four corners of 2x2 cells.
TEST_F(GifTest, EveryDisposalMethodLeavesTheScreenAsItSays) {
    const Bytes file =
        MakeGif(4, 2,
                {
                    {0, 0, 4, 2, 1, -1, 10, {2}},                          // blue everywhere, kept
                    {0, 0, 2, 2, 2, -1, 10, {0}},                          // red on the left, then cleared
                    {2, 0, 2, 2, 3, -1, 10, {1}},                          // green on the right, then put back
                    {1, 0, 2, 1, 0, 0, 10, {0, 3}},                        // red transparent, black at (2,0)
                    {3, 1, 5, 5, 0, -1, 10, {0}, false, {kGreen, kBlue}},  // local table, mostly off the screen
                },
                0);
    struct Case {
        std::uint32_t frame;
        Rgb row0[4], row1[4];
    } cases[] = {
        {0, {kBlue, kBlue, kBlue, kBlue}, {kBlue, kBlue, kBlue, kBlue}},
        {1, {kRed, kRed, kBlue, kBlue}, {kRed, kRed, kBlue, kBlue}},
        {2, {kWhite, kWhite, kGreen, kGreen}, {kWhite, kWhite, kGreen, kGreen}},
        {3, {kWhite, kWhite, kBlack, kBlue}, {kWhite, kWhite, kBlue, kBlue}},
        {4, {kWhite, kWhite, kBlack, kBlue}, {kWhite, kWhite, kBlue, kGreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame);
        const auto pic = Open(file, c.frame);
        ASSERT_EQ(pic->PixelWidth(), 4);
        EXPECT_TRUE(pic->Animated());
        EXPECT_EQ(pic->animation().frame, c.frame);
        for (int x = 0; x < 4; ++x) {
            EXPECT_TRUE(Near(*pic, x, 0, c.row0[x], 0));
            EXPECT_TRUE(Near(*pic, x, 1, c.row1[x], 0));
        }
    }
}

TEST_F(GifTest, AnInterlacedFrameHasEveryRowInItsPlace) {
    std::vector<int> rows;
    for (int y = 0; y < 11; ++y) rows.push_back(y % 3);
    const auto pic = Open(MakeGif(1, 11, {{0, 0, 1, 11, 0, -1, 10, rows, true}}));
    for (int y = 0; y < 11; ++y) EXPECT_TRUE(Near(*pic, 0, y, kPalette[y % 3], 0)) << "row " << y;
}

TEST_F(GifTest, AFileCutShortShowsWhatItHad) {
    std::vector<int> noise;
    for (int i = 0; i < 64 * 64; ++i) noise.push_back((i * 7 + i / 5) % 3);
    Bytes file = MakeGif(64, 64, {{0, 0, 64, 64, 0, -1, 10, noise}, {0, 0, 64, 64, 0, -1, 10, {3}}});
    const Bytes whole = file;
    file.resize(file.size() / 4);  // inside the first frame's data
    const auto pic = Open(file);
    EXPECT_EQ(pic->PixelWidth(), 64);
    EXPECT_TRUE(Near(*pic, 0, 0, kPalette[0], 0)) << "the first rows were decoded";
    EXPECT_TRUE(Near(*pic, 63, 63, kWhite, 0)) << "the rest stays white";
    EXPECT_FALSE(pic->Animated()) << "nothing follows a frame cut short";
    // Cut before any frame: no picture at all.
    Bytes header(whole.begin(), whole.begin() + 13 + 12);
    EXPECT_THROW((void)Open(header), lc::platform::Error);
}

TEST_F(GifTest, AFrameClaimingFarMoreThanItsScreenOpensAsTheScreenAtOnce) {
    // A 10x10 screen whose frame claims 65535 x 65535 and whose data ends at once.
    Bytes b{'G', 'I',  'F', '8', '9', 'a', 10,   0,    10,   0,    0x80, 0, 0, 0,    0,    0, 255, 255,
            255, 0x2C, 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2, 2, 0x4C, 0x01, 0, 0x3B};
    const DWORD start = GetTickCount();
    const auto pic = Open(b);
    EXPECT_EQ(pic->PixelWidth(), 10);
    EXPECT_EQ(pic->PixelHeight(), 10);
    EXPECT_LT(GetTickCount() - start, 10000u);
}

// A frame of 65535 x 65535 pixels of colour 0 in 1.7 MB: LZW codes for ever longer runs, then the
// longest over and over. Decoded whole it would keep the window waiting for most of a minute.
Bytes HugeFrameGif(int screenWidth, int screenHeight) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, screenWidth);
    Put16(b, screenHeight);
    b.insert(b.end(), {0xF1, 0, 0});
    PutTable(b, kPalette);
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 65535);
    Put16(b, 65535);
    b.push_back(0);
    std::vector<int> codes{256, 0};
    for (int c = 258; c <= 4095; ++c) codes.push_back(c);
    codes.insert(codes.end(), 1120000, 4095);
    codes.push_back(257);
    Bytes packed;
    std::uint32_t acc = 0;
    int bits = 0, width = 9, read = 0;  // codes read since the clear, as the decoder counts them
    for (std::size_t i = 0; i < codes.size(); ++i) {
        acc |= static_cast<std::uint32_t>(codes[i]) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (i > 0 && ++read + 258 > (1 << width) && width < 12) ++width;
    }
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
    b.push_back(8);
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                 packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.insert(b.end(), {0, 0x3B});
    return b;
}

TEST_F(GifTest, AFrameFarLargerThanItsScreenIsNotReadToItsEnd) {
    const Bytes file = HugeFrameGif(16, 16);
    ASSERT_LT(file.size(), 2u << 20);
    const DWORD start = GetTickCount();
    const auto pic = Open(file);
    EXPECT_LT(GetTickCount() - start, 5000u) << "read whole, it takes 10 s here";
    EXPECT_EQ(pic->PixelWidth(), 16);
    EXPECT_TRUE(Near(*pic, 0, 0, kRed, 0)) << "the frame's data is read";
    EXPECT_TRUE(Near(*pic, 15, 15, kRed, 0));
}

TEST_F(GifTest, TheFramesOfAnAnimationPlayWithTheirDelaysAsOftenAsTheFileSays) {
    const std::vector<GifFrame> frames{
        {0, 0, 8, 8, 1, -1, 1, {0}},  // under 2 hundredths: 10
        {0, 0, 8, 8, 1, -1, 5, {1}},
        {0, 0, 8, 8, 1, -1, 20, {2}},
    };
    const std::atomic<bool> cancel{false};
    struct Case {
        std::optional<int> loop;
        int frames;  // shown after the first before it stops (-1: still going after 12)
    } cases[] = {{std::nullopt, 2}, {1, 5}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "loop " << c.loop.value_or(-1));
        const auto first = Open(MakeGif(8, 8, frames, c.loop));
        ASSERT_TRUE(first->Animated());
        EXPECT_EQ(first->animation().delayMs, 100);
        auto source = first->animation().next(*first);
        const int expectDelay[] = {100, 50, 200};
        const Rgb expectColour[] = {kRed, kGreen, kBlue};
        int shown = 0;
        for (; shown < 12; ++shown) {
            const auto next = source->Next({4, 4}, cancel);
            if (!next) break;
            const int index = (shown + 1) % 3;
            EXPECT_EQ(next->delayMs, expectDelay[index]);
            EXPECT_EQ(next->picture->animation().frame, static_cast<std::uint32_t>(index));
            EXPECT_EQ(next->picture->PixelWidth(), 8) << "the canvas's size, whatever is held";
            EXPECT_EQ(next->picture->pixels().width(), 4) << "scaled to what the view needs";
            EXPECT_TRUE(Near(*next->picture, 1, 1, expectColour[index], 0)) << "frame " << shown + 1;
        }
        EXPECT_EQ(shown, c.frames == -1 ? 12 : c.frames);
    }
}

TEST_F(GifTest, AFrameSourceStopsWhenCancelled) {
    const auto first = Open(MakeGif(8, 8, {{0, 0, 8, 8, 1, -1, 5, {0}}, {0, 0, 8, 8, 1, -1, 5, {1}}}, 0));
    auto source = first->animation().next(*first);
    const std::atomic<bool> cancel{true};
    EXPECT_THROW((void)source->Next({8, 8}, cancel), lc::win32::Cancelled);
}

TEST_F(GifTest, TheFrameOnShowIsTheOneDecodedAgainWholeOrSharper) {
    const std::vector<GifFrame> frames{
        {0, 0, 8, 8, 1, -1, 5, {0}}, {0, 0, 8, 8, 1, -1, 5, {1}}, {0, 0, 8, 8, 1, -1, 5, {2}}};
    const std::wstring path = dir_ / L"three.gif";
    WriteBytes(path, MakeGif(8, 8, frames, 0));
    const auto small = Decode(path, {.need = {2, 2}, .frame = 2});
    ASSERT_FALSE(small->Whole());
    lc::win32::PictureLoader loader({2, 2});
    const auto whole = loader.Whole(*small);  // what the clipboard and the wallpaper take
    ASSERT_TRUE(whole->Whole());
    EXPECT_EQ(whole->animation().frame, 2u);
    EXPECT_TRUE(Near(*whole, 7, 7, kBlue, 0));
}

// The player decodes ahead on its own thread and hands each frame over once; then it ends.
TEST_F(GifTest, ThePlayerHandsOverEachFrameInTurnAndThenEnds) {
    const std::vector<GifFrame> frames{
        {0, 0, 8, 8, 1, -1, 5, {0}}, {0, 0, 8, 8, 1, -1, 5, {1}}, {0, 0, 8, 8, 1, -1, 5, {2}}};
    const auto first = Open(MakeGif(8, 8, frames));  // plays once
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::vector<int> shown;
    {
        lc::win32::FramePlayer player(first, {8, 8}, [ready] { SetEvent(ready); });
        for (int steps = 0; steps < 20; ++steps) {
            lc::win32::AnimationFrame frame;
            const auto step = player.Take(frame);
            if (step == lc::win32::FramePlayer::Step::Ended) break;
            if (step == lc::win32::FramePlayer::Step::Frame)
                shown.push_back(static_cast<int>(frame.picture->animation().frame));
            else
                ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
        }
    }
    CloseHandle(ready);
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
}

}  // namespace

namespace {

// Not a test: how long each frame of a large animation takes to decode, at its own size and
// scaled. LC_GIF_TIMING names the file.
TEST(GifTiming, DISABLED_FramesOfALargeAnimation) {
    const char* file = std::getenv("LC_GIF_TIMING");
    if (!file) GTEST_SKIP() << "set LC_GIF_TIMING";
    const std::string narrow(file);
    const auto first = Decode(std::wstring(narrow.begin(), narrow.end()), {});
    const std::atomic<bool> cancel{false};
    for (const lc::platform::PixelSize need :
         {lc::platform::PixelSize{first->PixelWidth(), first->PixelHeight()},
          lc::platform::PixelSize{first->PixelWidth() * 9 / 10, first->PixelHeight() * 9 / 10}}) {
        auto source = first->animation().next(*first);
        LARGE_INTEGER f, a, b;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&a);
        constexpr int kFrames = 24;
        for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(source->Next(need, cancel));
        QueryPerformanceCounter(&b);
        std::printf("%dx%d: %.1f ms a frame\n", need.width, need.height,
                    1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart) / kFrames);
    }
}

}  // namespace
