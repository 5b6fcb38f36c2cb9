// What a lossless turn changes besides the blocks: the orientation composed with the turn, the
// edges that lose partial blocks, and the EXIF block rewritten in place.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/picture/Exif.h"
#include "platform/picture/ExifEdit.h"

namespace lc::platform {
namespace {

TEST(TurnedOrientation, ComposesTheFilesOrientationWithTheViewsTurn) {
    struct Case {
        int orientation, quarters, want;
    } cases[] = {
        {1, 0, 1}, {1, 1, 6}, {1, 2, 3}, {1, 3, 8}, {1, -1, 8}, {1, 5, 6},  // turns alone
        {6, 3, 1}, {6, 1, 3}, {8, 1, 1}, {3, 2, 1}, {3, 1, 8},              // a sideways photo set upright
        {2, 2, 4}, {2, 1, 7}, {4, 1, 5}, {5, 1, 2}, {7, 3, 2},              // mirrored ones stay mirrored
        {0, 1, 6}, {9, 1, 6},                                               // no orientation: as stored
    };
    for (const auto& c : cases)
        EXPECT_EQ(TurnedOrientation(c.orientation, c.quarters), c.want) << c.orientation << " + " << c.quarters;
}

TEST(LosslessCut, PartialBlocksAreNamedByTheEdgeTheUserSeesThemOn) {
    struct Case {
        int orientation, width, height;
        EdgeCut want;
    } cases[] = {
        {6, 33, 17, {1, 0, 0, 0}},  // a quarter clockwise: the stored bottom becomes the left
        {8, 33, 17, {0, 1, 0, 0}},  // anticlockwise: the stored right becomes the top
        {3, 33, 17, {1, 1, 0, 0}},  // half a turn: both land left and top
        {5, 33, 17, {0, 0, 0, 0}},  // the main diagonal moves whole blocks only
        {2, 33, 17, {1, 0, 0, 0}}, {4, 33, 17, {0, 1, 0, 0}}, {6, 32, 16, {0, 0, 0, 0}},  // whole blocks: nothing lost
        {1, 33, 17, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const EdgeCut cut = LosslessCut(c.orientation, c.width, c.height, 16, 16);
        EXPECT_EQ(cut.left, c.want.left) << c.orientation;
        EXPECT_EQ(cut.top, c.want.top) << c.orientation;
        EXPECT_EQ(cut.right, c.want.right) << c.orientation;
        EXPECT_EQ(cut.bottom, c.want.bottom) << c.orientation;
    }
}

// A little-endian EXIF block: IFD0 with the orientation, a pointer to the EXIF directory (with
// PixelXDimension and PixelYDimension as LONGs) and IFD1 with a thumbnail at the end.
std::vector<std::uint8_t> ExifBlock(int orientation, std::vector<std::uint8_t> thumbnail, bool thumbLast = true) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(static_cast<std::uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    // IFD0 at 8: 2 entries -> 2 + 24 + 4 = 30 bytes, ends at 38. EXIF IFD at 38: 2 entries, ends
    // at 68. IFD1 at 68: 2 entries, ends at 98. Then 4 filler bytes, the thumbnail at 102.
    const std::uint32_t thumbAt = 102;
    u16(2);
    entry(0x0112, 3, static_cast<std::uint32_t>(orientation));
    entry(0x8769, 4, 38);
    u32(68);
    u16(2);
    entry(0xA002, 4, 640);
    entry(0xA003, 4, 480);
    u32(0);
    u16(2);
    entry(0x0201, 4, thumbAt);
    entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    u32(0);
    b.insert(b.end(), {0xAB, 0xCD, 0xEF, 0x01});
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    if (!thumbLast) b.insert(b.end(), {0x55, 0x66});
    return b;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(TurnedExif, OrientationBecomesOneSizesFollowAndTheThumbnailIsTurned) {
    for (const bool thumbLast : {true, false}) {
        for (const std::size_t newLength : {3u, 5u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "last " << thumbLast << ", new length " << newLength);
            const std::vector<std::uint8_t> thumb = {1, 2, 3, 4, 5};
            const auto block = ExifBlock(6, thumb, thumbLast);
            std::vector<std::uint8_t> seen;
            const auto out = TurnedExif(block, 480, 640, [&](std::span<const std::uint8_t> t) {
                seen.assign(t.begin(), t.end());
                return std::vector<std::uint8_t>(newLength, 0x77);
            });
            ASSERT_TRUE(out);
            EXPECT_EQ(seen, thumb);
            EXPECT_EQ(ExifOrientation(out->data(), out->size()), 1);
            const std::size_t t = 6;  // the TIFF block's start
            EXPECT_EQ(Le32(*out, t + 38 + 2 + 8), 480u);
            EXPECT_EQ(Le32(*out, t + 38 + 2 + 12 + 8), 640u);
            const std::uint32_t at = Le32(*out, t + 68 + 2 + 8), length = Le32(*out, t + 68 + 2 + 12 + 8);
            EXPECT_EQ(length, newLength);
            ASSERT_LE(t + at + length, out->size());
            EXPECT_EQ(std::vector<std::uint8_t>(out->begin() + t + at, out->begin() + t + at + length),
                      std::vector<std::uint8_t>(newLength, 0x77));
            // Everything else stays: the filler before the thumbnail, and what followed it.
            EXPECT_EQ(std::vector<std::uint8_t>(out->begin() + t + 98, out->begin() + t + 102),
                      (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF, 0x01}));
            if (!thumbLast && newLength != thumb.size()) EXPECT_EQ((*out)[t + 102 + 5], 0x55);
        }
    }
}

// IFD0 holding the orientation alone, in `type` and byte order `big`; `pointer` ends the directory
// with its next-IFD pointer, as most writers do, or leaves it out, as some do.
std::vector<std::uint8_t> OrientationBlock(std::uint16_t type, int orientation, bool big, bool pointer) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (big ? bytes - 1 - i : i))));
    };
    b.insert(b.end(),
             big ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    put(42, 2);
    put(8, 4);
    put(1, 2);
    put(0x0112, 2);
    put(type, 2);
    put(1, 4);
    const int width = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : 4;
    put(static_cast<std::uint32_t>(orientation), width);
    put(0, 4 - width);
    if (pointer) put(0, 4);
    return b;
}

TEST(TurnedExif, TheOrientationIsRewrittenInEveryIntegerTypeItIsReadIn) {
    for (const std::uint16_t type : {1, 6, 3, 8, 4, 9}) {  // BYTE, SBYTE, SHORT, SSHORT, LONG, SLONG
        for (int orientation = 1; orientation <= 8; ++orientation) {
            for (const bool big : {false, true}) {
                for (const bool pointer : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << "type " << type << ", orientation " << orientation
                                                      << (big ? ", MM" : ", II") << (pointer ? "" : ", no pointer"));
                    const auto block = OrientationBlock(type, orientation, big, pointer);
                    ASSERT_EQ(ExifOrientation(block.data(), block.size()), orientation);
                    const auto out = TurnedExif(block, 64, 32, nullptr);
                    ASSERT_TRUE(out);
                    EXPECT_EQ(ExifOrientation(out->data(), out->size()), 1);
                    // Only the value changed: the type and every other byte stay.
                    EXPECT_EQ(*out, OrientationBlock(type, 1, big, pointer));
                }
            }
        }
    }
}

TEST(TurnedExif, DamagedOrForeignBlocksAreLeftAlone) {
    auto block = ExifBlock(6, {1, 2, 3});
    EXPECT_FALSE(TurnedExif(std::vector<std::uint8_t>(block.begin(), block.begin() + 12), 1, 1, nullptr));
    block[6] = 'X';
    EXPECT_FALSE(TurnedExif(block, 1, 1, nullptr));
    const std::vector<std::uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e'};
    EXPECT_FALSE(TurnedExif(xmp, 1, 1, nullptr));
}

TEST(ExifSegment, FoundBeforeThePicturesDataAndReplacedWithItsLength) {
    const std::vector<std::uint8_t> payload = ExifBlock(6, {9, 9});
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'};  // an APP0 first
    jpeg.insert(jpeg.end(), {0xFF, 0xE1, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                             static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)});
    jpeg.insert(jpeg.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
    const auto seg = FindExifSegment(jpeg);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->payload, 12u);
    EXPECT_EQ(seg->length, payload.size());
    const std::vector<std::uint8_t> shorter(payload.begin(), payload.end() - 1);
    const auto out = ReplaceSegment(jpeg, *seg, shorter);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), jpeg.size() - 1);
    const auto again = FindExifSegment(*out);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->length, shorter.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out->end() - 6, out->end()),
              (std::vector<std::uint8_t>{0xFF, 0xDA, 0, 2, 0xFF, 0xD9}));
    // After the picture's data starts, nothing is looked for.
    const std::vector<std::uint8_t> late = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
    EXPECT_FALSE(FindExifSegment(late));
    EXPECT_FALSE(ReplaceSegment(jpeg, *seg, std::vector<std::uint8_t>(0xFFFF, 0)));
}

}  // namespace
}  // namespace lc::platform
