// Composing a GIF's frames on its logical screen: offsets, clipping, transparency, every disposal
// method, interlaced rows; and the timing rules of an animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/picture/GifCanvas.h"

namespace lc::test {
namespace {

using platform::GifCanvas;
using platform::GifDisposal;
using platform::GifRect;

// A frame drawn with letters: 'a' is colour index 0, 'b' 1, ...; its rows top to bottom.
struct Frame {
    // The frame's place on the logical screen as left, top, width and height: the first case's {1,
    // 1, 2, 2} puts "bc" and "de" at columns 1 to 2 of rows 1 to 2. GifCanvasSize likewise adds
    // left to width and top to height.
    GifRect rect;
    GifDisposal disposal = GifDisposal::Keep;
    // -1 is passed where no index is see-through; the cases that want 'a' to let the frame below
    // show pass 0 instead.
    int transparent = -1;
    std::vector<std::string> rows;
};

// Colour i is (i + 1, 0, 0), so the screen reads back as letters; '.' where nothing shows.
std::vector<std::string> Compose(int width, int height, const std::vector<Frame>& frames, int colours = 8) {
    // Three bytes a colour. Red is i + 1 rather than i, so index 0 still reads back nonzero and
    // stays apart from the black '#' that an out-of-range index gives.
    std::vector<std::uint8_t> palette(static_cast<std::size_t>(colours) * 3, 0);
    for (int i = 0; i < colours; ++i) palette[i * 3] = static_cast<std::uint8_t>(i + 1);
    GifCanvas canvas(width, height);
    for (const Frame& f : frames) {
        // The disposal given here belongs to this frame. The cases show it taking effect only when
        // the next BeginFrame comes, never while this is the last frame drawn.
        canvas.BeginFrame(f.rect, f.disposal, palette.data(), colours, f.transparent);
        for (int y = 0; y < static_cast<int>(f.rows.size()); ++y) {
            std::vector<std::uint8_t> indices;
            // Letters past the table, such as 'z' (index 25 with 8 colours), give indices the
            // canvas must draw as black.
            for (char c : f.rows[y]) indices.push_back(static_cast<std::uint8_t>(c - 'a'));
            // Row numbers count from the top of the frame's rectangle, not the screen. Rows and
            // columns that fall past the screen's edge must be dropped by the canvas.
            canvas.PutRow(y, indices.data());
        }
    }
    std::vector<std::string> out;
    for (int y = 0; y < height; ++y) {
        std::string line;
        // Four bytes a pixel: byte 3 is alpha, and byte 0 carries the palette's first component.
        const std::uint8_t* p = canvas.Row(y);
        for (int x = 0; x < width; ++x, p += 4)
            line += p[3] == 0 ? '.' : p[0] == 0 ? '#' : static_cast<char>('a' + p[0] - 1);
        out.push_back(line);
    }
    return out;
}

// In the "previous" case, the third frame is one pixel of transparent index 0. It draws nothing,
// so it only brings on the second frame's disposal, which puts the 'b's back under both columns of
// 'c's.
TEST(GifCanvas, FramesAreComposedOnTheLogicalScreen) {
    struct Case {
        const char* name;
        platform::PixelSize size;
        std::vector<Frame> frames;
        std::vector<std::string> screen;
    } cases[] = {
        {"a frame smaller than the screen, at its offset",
         {4, 3},
         {{{1, 1, 2, 2}, GifDisposal::Keep, -1, {"bc", "de"}}},
         {"....", ".bc.", ".de."}},
        {"a frame reaching past the right and bottom edges is clipped",
         {3, 3},
         {{{2, 1, 3, 3}, GifDisposal::Keep, -1, {"bcd", "efg", "hhh"}}},
         {"...", "..b", "..e"}},
        {"a frame wholly outside the screen draws nothing",
         {2, 2},
         {{{5, 0, 1, 1}, GifDisposal::Keep, -1, {"b"}}},
         {"..", ".."}},
        {"the transparent index lets the frame below show",
         {3, 1},
         {{{0, 0, 3, 1}, GifDisposal::Keep, -1, {"bcd"}}, {{0, 0, 3, 1}, GifDisposal::Keep, 0, {"aea"}}},
         {"bed"}},
        {"an index beyond the colour table draws black",
         {2, 1},
         {{{0, 0, 2, 1}, GifDisposal::Keep, -1, {"bz"}}},
         {"b#"}},
        {"kept: the next frame draws over what the last one left",
         {3, 2},
         {{{0, 0, 3, 2}, GifDisposal::Keep, -1, {"bbb", "bbb"}},
          {{1, 0, 1, 1}, GifDisposal::Keep, -1, {"c"}},
          {{2, 1, 1, 1}, GifDisposal::Keep, -1, {"d"}}},
         {"bcb", "bbd"}},
        {"background: the frame's area is cleared to transparent before the next one",
         {3, 2},
         {{{0, 0, 3, 2}, GifDisposal::Keep, -1, {"bbb", "bbb"}},
          {{1, 0, 2, 1}, GifDisposal::Background, -1, {"cc"}},
          {{0, 1, 1, 1}, GifDisposal::Keep, -1, {"d"}}},
         {"b..", "dbb"}},
        {"previous: the frame's area is put back as it was before it",
         {3, 2},
         {{{0, 0, 3, 2}, GifDisposal::Keep, -1, {"bbb", "bbb"}},
          {{1, 0, 2, 2}, GifDisposal::Previous, -1, {"cc", "cc"}},
          {{0, 0, 1, 1}, GifDisposal::Keep, 0, {"a"}}},
         {"bbb", "bbb"}},
        {"previous on the first frame goes back to transparent",
         {2, 1},
         {{{0, 0, 2, 1}, GifDisposal::Previous, -1, {"cc"}}, {{0, 0, 1, 1}, GifDisposal::Keep, -1, {"d"}}},
         {"d."}},
        {"a clipped frame's disposal stays inside the screen",
         {2, 2},
         {{{0, 0, 2, 2}, GifDisposal::Keep, -1, {"bb", "bb"}},
          {{1, 1, 4, 4}, GifDisposal::Background, -1, {"cccc", "cccc", "cccc", "cccc"}},
          {{0, 0, 1, 1}, GifDisposal::Keep, -1, {"d"}}},
         {"db", "b."}},
        {"the last frame's own disposal is not applied while it is on show",
         {2, 1},
         {{{0, 0, 2, 1}, GifDisposal::Background, -1, {"cd"}}},
         {"cd"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Compose(c.size.width, c.size.height, c.frames), c.screen) << c.name;
}

TEST(GifCanvas, ClearStartsAgainFromTransparent) {
    const std::uint8_t palette[] = {9, 9, 9};
    GifCanvas canvas(1, 1);
    const std::uint8_t index = 0;
    canvas.BeginFrame({0, 0, 1, 1}, GifDisposal::Previous, palette, 1, -1);
    canvas.PutRow(0, &index);
    EXPECT_EQ(canvas.Row(0)[3], 255);
    // Clear drops the screen and also the first frame's pending Previous disposal. The BeginFrame
    // after it puts no row, so its check sees only what disposal alone would have left.
    canvas.Clear();
    EXPECT_EQ(canvas.Row(0)[3], 0);
    // The frame before the clear is not disposed of over the new start.
    canvas.BeginFrame({0, 0, 1, 1}, GifDisposal::Keep, palette, 1, 0);
    EXPECT_EQ(canvas.Row(0)[3], 0);
}

// The four GIF interlace passes store rows 0, 8, 16 and so on, then 4, 12 and so on, then 2, 6, 10
// and so on, then the odd rows. For 10 rows that gives 0 and 8, then 4, then 2 and 6, then 1, 3,
// 5, 7 and 9.
TEST(GifCanvas, InterlacedRowsGoWhereTheirPassPutsThem) {
    struct Case {
        int height;
        std::vector<int> rows;  // where each stored row is drawn
    } cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {5, {0, 4, 2, 1, 3}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int i = 0; i < c.height; ++i) got.push_back(platform::GifRowAt(i, c.height, true));
        EXPECT_EQ(got, c.rows) << c.height << " rows";
    }
    // Without interlace, the stored row is the drawn row.
    EXPECT_EQ(platform::GifRowAt(3, 10, false), 3);
}

// Each axis is taken on its own. A zero width or height becomes the first frame's left plus width
// or top plus height, so {3, 4, 10, 20} gives 13 by 24. A nonzero figure stands even when the
// frame is larger, as 8 does against a frame 10 wide.
TEST(GifCanvas, TheScreenSizeIsTheLogicalScreenOrTheFirstFramesExtent) {
    EXPECT_EQ(platform::GifCanvasSize(75, 50, {10, 0, 50, 50}), (platform::PixelSize{75, 50}));
    EXPECT_EQ(platform::GifCanvasSize(32, 32, {0, 0, 16, 16}), (platform::PixelSize{32, 32}));
    EXPECT_EQ(platform::GifCanvasSize(0, 0, {3, 4, 10, 20}), (platform::PixelSize{13, 24}));
    EXPECT_EQ(platform::GifCanvasSize(8, 0, {0, 0, 10, 20}), (platform::PixelSize{8, 20}));
}

TEST(GifCanvas, MemoryCountsTheSavedScreenOnlyWhenAFrameNeedsIt) {
    // At four bytes a pixel, 100 x 50 x 4 = 20000. The flag adds a second screen's worth for the
    // saved copy, making 40000.
    EXPECT_EQ(GifCanvas::BytesFor(100, 50, false), 20000u);
    EXPECT_EQ(GifCanvas::BytesFor(100, 50, true), 40000u);
    // At the largest screen, 2 x 4 x 65535 x 65535 is about 3.4e10 bytes, beyond 32 bits, so the
    // product must not be formed in 32-bit arithmetic.
    EXPECT_EQ(GifCanvas::BytesFor(65535, 65535, true), 2ull * 4 * 65535 * 65535);
}

// Delays come in hundredths of a second and become milliseconds at ten each. 0 and 1 are raised to
// 10 hundredths, or 100 ms, while 2 already gives 20 ms and 65535 passes through unclamped as
// 655350.
TEST(GifAnimation, DelaysUnderTwoHundredthsAreTakenAsTen) {
    struct Case {
        int hundredths, ms;
    } cases[] = {{0, 100}, {1, 100}, {2, 20}, {5, 50}, {10, 100}, {65535, 655350}};
    for (const Case& c : cases) EXPECT_EQ(platform::GifFrameDelayMs(c.hundredths), c.ms) << c.hundredths;
}

// The count is repeats after the first play, so n gives n + 1 plays, and 65535 gives 65536, which
// needs more than 16 bits. 0 maps to 0, the mark for endless play.
TEST(GifAnimation, TheLoopCountCountsRepeatsAndZeroLoopsForever) {
    EXPECT_EQ(platform::GifPlays(std::nullopt), 1);  // no looping extension: once
    EXPECT_EQ(platform::GifPlays(0), 0);             // forever
    EXPECT_EQ(platform::GifPlays(1), 2);
    EXPECT_EQ(platform::GifPlays(65535), 65536);
}

}  // namespace
}  // namespace lc::test
