// Saving a turn into a JPEG file without decoding it again: the blocks, the orientation and the
// EXIF thumbnail, partial edge blocks, and a save that fails anywhere leaving the file byte for
// byte as it was, with no file of ours left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <turbojpeg.h>
// clang-format on

#include "platform/Utf8.h"
#include "platform/picture/Exif.h"
#include "platform/picture/ExifEdit.h"
#include "platform/picture/JpegLayout.h"
#include "platform/picture/XmpDirectory.h"
#include "platform/picture/Orientation.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/files/LosslessTurn.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::TempDir;
using lc::test::WriteBytes;
namespace win32 = lc::win32;

// Channels are plain ints so Near can subtract them and take the magnitude without unsigned
// wrap-around.
struct Colour {
    int r, g, b;
};
// Four quarters of clearly different colours: where each quarter lands tells the turn.
Colour QuarterColour(int x, int y, int w, int h) {
    // The halves split at w / 2 and h / 2 by integer division. For 64 x 32, columns 32 and on are
    // right and rows 16 and on are bottom, giving red top left, green top right, blue bottom left
    // and white bottom right. With an odd width such as 33, the right half starts at column 16.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (bottom) return right ? Colour{255, 255, 255} : Colour{0, 0, 255};
    return right ? Colour{0, 255, 0} : Colour{255, 0, 0};
}

// Fills a tightly packed RGB buffer with the four quarters and encodes it through TurboJPEG at the
// given chroma subsampling and quality. It uses EXPECT rather than ASSERT, since gtest's ASSERT
// macros only work in functions returning void.
Bytes Compress(int w, int h, int subsampling, int quality = 95) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = QuarterColour(x, y, w, h);
            // The offset is widened to size_t before multiplying, so the product cannot overflow
            // int.
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(c.r);
            p[1] = static_cast<unsigned char>(c.g);
            p[2] = static_cast<unsigned char>(c.b);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG the rows are w * 3 bytes with no padding; it allocates the
    // output itself and reports its size.
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsampling, quality, 0), 0);
    // The output is copied out before tjFree, because TurboJPEG owns that buffer.
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// Little-endian writers, matching the 'II' byte order declared in the TIFF header below.
void Put16Le(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32Le(Bytes& b, std::uint32_t v) {
    Put16Le(b, v & 0xFFFF);
    Put16Le(b, v >> 16);
}

// An EXIF payload: IFD0 with the orientation and a pointer to the EXIF directory (pixel sizes),
// IFD1 with a JPEG thumbnail.
Bytes ExifPayload(int orientation, int w, int h, const Bytes& thumbnail) {
    // Six bytes of EXIF identifier come first, then the TIFF header: byte order, 42, and IFD0 at
    // offset 8. Every offset in the payload counts from the TIFF header, that is from payload
    // index 6.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // Writes one 12-byte directory entry with a count of 1: tag, type, count, then a 4-byte value
    // field. A type 3 (SHORT) value fills the first two bytes and is padded with zero; any other
    // type is written as 32 bits.
    const auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
        Put16Le(b, tag);
        Put16Le(b, type);
        Put32Le(b, 1);
        if (type == 3) {
            Put16Le(b, value);
            Put16Le(b, 0);
        } else {
            Put32Le(b, value);
        }
    };
    // IFD0 holds two entries, 2 + 2 * 12 + 4 = 30 bytes from offset 8, so it ends at 38, exactly
    // where the EXIF pointer entry says the EXIF directory starts.
    Put16Le(b, 2);
    entry(0x0112, 3, static_cast<std::uint32_t>(orientation));
    entry(0x8769, 4, 38);
    // IFD0's next-directory link: the EXIF directory runs 30 bytes from 38 to 68, so IFD1 starts
    // at 68.
    Put32Le(b, 68);
    Put16Le(b, 2);
    entry(0xA002, 4, static_cast<std::uint32_t>(w));
    entry(0xA003, 4, static_cast<std::uint32_t>(h));
    // Zero ends the chain after the EXIF directory; the tests read its two values back at 6 + 38 +
    // 2 + 8 and 12 bytes further on.
    Put32Le(b, 0);
    // IFD1 also takes 30 bytes, from 68 to 98, so the thumbnail bytes appended below begin at TIFF
    // offset 98, the value of its offset tag.
    Put16Le(b, 2);
    entry(0x0201, 4, 98);
    entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    Put32Le(b, 0);
    // With an empty thumbnail the payload ends here at 6 + 98 = 104 bytes, and the thumbnail
    // offset points just past the last directory.
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    return b;
}

// Marker bytes, then the big-endian segment length, which counts its own two bytes plus the
// payload; a payload over 65533 bytes would not fit and is not checked.
Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    Bytes s = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// The JPEG with the segments put right after its start marker.
Bytes WithSegments(Bytes jpeg, const std::vector<Bytes>& segments) {
    // Position 2 is just past the two-byte start-of-image marker, and advancing by each segment's
    // size keeps the segments in the order given.
    std::size_t at = 2;
    for (const auto& s : segments) {
        jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), s.begin(), s.end());
        at += s.size();
    }
    return jpeg;
}

// Tightly packed RGB, three bytes a pixel. At does no bounds checks, so callers keep x and y
// within w and h.
struct Decoded {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    [[nodiscard]] Colour At(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};
// Reads the header first to size the buffer, then decompresses to RGB with pitch 0; the
// subsampling and colourspace are read but not used.
Decoded Decode(const Bytes& jpeg) {
    Decoded d;
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &d.w, &d.h, &sub, &cs), 0);
    d.rgb.resize(static_cast<std::size_t>(d.w) * d.h * 3);
    EXPECT_EQ(
        tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), d.rgb.data(), d.w, 0, d.h, TJPF_RGB, 0),
        0);
    tjDestroy(tj);
    return d;
}

// A tolerance of 40 on each channel absorbs JPEG error. Any two of the four quarter colours differ
// by 255 in at least one channel, so no colour can pass for another.
bool Near(Colour a, Colour b) {
    return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
}

// Every DCT coefficient of every component, as libjpeg reads them.
std::vector<std::vector<JCOEF>> Coefficients(const Bytes& jpeg) {
    // Reads the quantised DCT blocks without decoding pixels, so the comparison is exact: any
    // lossy step in a turn would change some coefficient.
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    std::vector<std::vector<JCOEF>> all;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        std::vector<JCOEF> coefs;
        // Each component has its own block grid. For 64 x 32 at 4:2:0 the luma is 8 x 4 blocks and
        // each chroma plane 4 x 2, so a component's vector holds its blocks row by row, 64
        // coefficients each.
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY blocks =
                (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col)
                coefs.insert(coefs.end(), blocks[0][col], blocks[0][col] + DCTSIZE2);
        }
        all.push_back(std::move(coefs));
    }
    // Completes the read cycle before the decompressor and its memory are freed.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return all;
}

// 64 x 32 is a whole number of the largest blocks any of these subsamplings uses (16 x 16 for
// 4:2:0). No edge needs cutting, so four quarter turns must return every coefficient exactly, for
// colour and grey alike.
TEST(LosslessTurn, FourQuarterTurnsGiveBackTheSameCoefficients) {
    for (const int subsampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY}) {
        SCOPED_TRACE(subsampling);
        const Bytes original = Compress(64, 32, subsampling);
        Bytes turned = original;
        for (int i = 0; i < 4; ++i) {
            turned = win32::TurnJpegBytes(turned, 1, false);
            const Decoded d = Decode(turned);
            // The width alternates with each turn: 32 after the first and third, 64 after the
            // second and fourth.
            EXPECT_EQ(d.w, i % 2 == 0 ? 32 : 64);
        }
        EXPECT_EQ(Coefficients(turned), Coefficients(original));
        // And one turn back undoes one turn.
        EXPECT_EQ(Coefficients(win32::TurnJpegBytes(win32::TurnJpegBytes(original, 1, false), -1, false)),
                  Coefficients(original));
    }
}

// Each of the eight EXIF orientations is combined with zero to three quarter turns. The saved file
// must say orientation 1 and hold pixels laid out as the picture was shown, then turned.
TEST(LosslessTurn, EveryOrientationWithEveryTurnShowsAsTheUserSawIt) {
    const int w = 64, h = 32;
    const Bytes thumbnail = Compress(32, 16, TJSAMP_420, 90);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bytes original =
            WithSegments(Compress(w, h, TJSAMP_420), {Segment(0xE1, ExifPayload(orientation, w, h, thumbnail))});
        for (int quarters = 0; quarters < 4; ++quarters) {
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", turns " << quarters);
            const Bytes turned = win32::TurnJpegBytes(original, quarters, false);
            const auto seg = lc::platform::FindExifSegment(turned);
            ASSERT_TRUE(seg);
            // Even with zero quarters the orientation comes back as 1, so the stored orientation
            // is carried into the blocks rather than kept in the tag.
            EXPECT_EQ(lc::platform::ExifOrientation(turned.data() + seg->payload, seg->length), 1);
            // What the user saw: the stored picture shown upright, then turned.
            const int total = lc::platform::TurnedOrientation(orientation, quarters);
            const lc::platform::Size shown = lc::platform::ShownSize(total, w, h);
            const Decoded d = Decode(turned);
            ASSERT_EQ(d.w, shown.width);
            ASSERT_EQ(d.h, shown.height);
            // Sample points sit eight pixels in from each stored corner: (8,8), (55,8), (8,23) and
            // (55,23) for 64 x 32. They stay clear of the quarter borders, and ShownPlace says
            // where each must land.
            for (const auto [sx, sy] : {std::pair{8, 8}, {w - 9, 8}, {8, h - 9}, {w - 9, h - 9}}) {
                const lc::platform::Point at = lc::platform::ShownPlace(total, w, h, sx, sy);
                EXPECT_TRUE(Near(d.At(at.x, at.y), QuarterColour(sx, sy, w, h))) << sx << "," << sy;
            }
            // The thumbnail is turned the same way: its sides follow.
            const Bytes payload(turned.begin() + static_cast<std::ptrdiff_t>(seg->payload),
                                turned.begin() + static_cast<std::ptrdiff_t>(seg->payload + seg->length));
            // Offsets into the rewritten payload: 6 for the EXIF identifier, 68 for IFD1, 2 for
            // its entry count and 8 to the first entry's value. That gives 84 for the thumbnail's
            // offset and 96 for its length, which hold only while the directories keep the layout
            // ExifPayload gave them.
            const std::uint32_t at = lc::test::Get32(payload, 6 + 68 + 2 + 8);
            const std::uint32_t length = lc::test::Get32(payload, 6 + 68 + 2 + 12 + 8);
            // The rewritten offset and length must stay inside the segment before the thumbnail is
            // sliced out of it.
            ASSERT_LE(6 + at + length, payload.size());
            const Decoded thumb = Decode(Bytes(payload.begin() + 6 + at, payload.begin() + 6 + at + length));
            const lc::platform::Size thumbShown = lc::platform::ShownSize(total, 32, 16);
            EXPECT_EQ(thumb.w, thumbShown.width);
            EXPECT_EQ(thumb.h, thumbShown.height);
            // Stored point (2,2) of the thumbnail is in its red top-left quarter; wherever the
            // turn puts it, it must still be red.
            const lc::platform::Point corner = lc::platform::ShownPlace(total, 32, 16, 2, 2);
            EXPECT_TRUE(Near(thumb.At(corner.x, corner.y), Colour{255, 0, 0}));
            // The EXIF pixel sizes are those of the saved picture.
            EXPECT_EQ(lc::test::Get32(payload, 6 + 38 + 2 + 8), static_cast<std::uint32_t>(shown.width));
            EXPECT_EQ(lc::test::Get32(payload, 6 + 38 + 2 + 12 + 8), static_cast<std::uint32_t>(shown.height));
        }
    }
}

// An APP2 segment and a comment segment follow the EXIF one; each must be found unchanged in the
// turned file, marker and length included.
TEST(LosslessTurn, EveryOtherMarkerIsKept) {
    const Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9, 8, 7};
    const Bytes comment = {'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'};
    const Bytes original = WithSegments(Compress(32, 16, TJSAMP_420), {Segment(0xE1, ExifPayload(6, 32, 16, {})),
                                                                       Segment(0xE2, icc), Segment(0xFE, comment)});
    const Bytes turned = win32::TurnJpegBytes(original, 1, false);
    const auto contains = [&](const Bytes& what) {
        return std::search(turned.begin(), turned.end(), what.begin(), what.end()) != turned.end();
    };
    EXPECT_TRUE(contains(Segment(0xE2, icc)));
    EXPECT_TRUE(contains(Segment(0xFE, comment)));
    const auto seg = lc::platform::FindExifSegment(turned);
    ASSERT_TRUE(seg);
    // Rewritten in place: the same length, and only the orientation and the sizes differ.
    EXPECT_EQ(seg->length, ExifPayload(6, 32, 16, {}).size());
    EXPECT_EQ(lc::platform::ExifOrientation(turned.data() + seg->payload, seg->length), 1);
}

// 33 x 17 at 4:2:0 leaves one pixel column and one pixel row beyond the 16 x 16 blocks. After a
// quarter turn only the stored bottom row has to go. The saved picture is 16 wide (the 17 stored
// rows less one) and 33 high (the stored width kept whole).
TEST(LosslessTurn, PartialEdgeBlocksAreAskedAboutAndCutOnlyWhenAllowed) {
    TempDir dir;
    const std::wstring path = dir / L"odd.jpg";
    const Bytes original = Compress(33, 17, TJSAMP_420);
    WriteBytes(path, original);
    const auto file = win32::IdentifyFile(path);
    const lc::platform::TurnPlan plan = win32::PlanJpegTurn(file, 1);
    EXPECT_TRUE(plan.jpeg);
    EXPECT_EQ(plan.cutLeft, 1);  // the stored bottom row of partial blocks, on the left once turned
    EXPECT_EQ(plan.cutTop + plan.cutRight + plan.cutBottom, 0);
    // Without leave to cut, the save throws and the file keeps its bytes; with leave, the file is
    // replaced and the folder holds nothing else.
    EXPECT_THROW(win32::SaveJpegTurn(file, 1, false), Error);
    EXPECT_EQ(ReadBytes(path), original);
    win32::SaveJpegTurn(file, 1, true);
    const Decoded d = Decode(ReadBytes(path));
    EXPECT_EQ(d.w, 16);
    EXPECT_EQ(d.h, 33);
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"odd.jpg"});
    // Whole blocks: nothing to ask.
    WriteBytes(path, Compress(32, 16, TJSAMP_420));
    // 32 x 16 is whole 16 x 16 blocks, so Cuts() is false.
    EXPECT_FALSE(win32::PlanJpegTurn(win32::IdentifyFile(path), 1).Cuts());
    // Not a JPEG at all.
    WriteBytes(path, Bytes{'B', 'M', 0, 0, 0, 0});
    // A file starting with 'BM' is planned as not a JPEG rather than failing.
    EXPECT_FALSE(win32::PlanJpegTurn(win32::IdentifyFile(path), 1).jpeg);
}

TEST(LosslessTurn, TheOrientationIsSetToOneInWhicheverIntegerTypeItWasWritten) {
    const int w = 64, h = 32;
    for (const std::uint16_t type : {1, 6, 3, 8, 4, 9}) {  // BYTE, SBYTE, SHORT, SSHORT, LONG, SLONG
        SCOPED_TRACE(type);
        Bytes payload = ExifPayload(6, w, h, {});
        // Index 18 is the entry's type field: 6 identifier bytes, 8 to IFD0, 2 for its entry count
        // and 2 for the tag. The value field holds 06 00 00 00, which reads as 6 at one, two or
        // four bytes little-endian.
        payload[6 + 8 + 2 + 2] = static_cast<std::uint8_t>(type);  // the orientation entry's type; 6 fits every width
        const Bytes turned =
            win32::TurnJpegBytes(WithSegments(Compress(w, h, TJSAMP_420), {Segment(0xE1, payload)}), 1, false);
        const auto seg = lc::platform::FindExifSegment(turned);
        ASSERT_TRUE(seg);
        EXPECT_EQ(lc::platform::ExifOrientation(turned.data() + seg->payload, seg->length), 1);
        // Orientation 6 and a quarter clockwise: half a turn of the stored picture.
        const Decoded d = Decode(turned);
        ASSERT_EQ(d.w, w);
        EXPECT_TRUE(Near(d.At(8, 8), QuarterColour(w - 9, h - 9, w, h)));
    }
}

// Turning a four-component CMYK JPEG through the file must give exactly the bytes the in-memory
// turn gives, with no other file left.
TEST(LosslessTurn, ACmykPictureIsSaved) {
    TempDir dir;
    const std::wstring path = dir / L"print.jpg";
    std::vector<unsigned char> cmyk(64 * 32 * 4);
    // There are four bytes a pixel and 64 pixels a row, so i / 4 % 64 is the column: the left 32
    // columns are 0 in every channel and the right ones 200.
    for (std::size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<unsigned char>((i / 4 % 64) < 32 ? 0 : 200);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, cmyk.data(), 64, 0, 32, TJPF_CMYK, &out, &size, TJSAMP_444, 90, 0), 0);
    const Bytes original(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    WriteBytes(path, original);
    win32::SaveJpegTurn(win32::IdentifyFile(path), 1, false);
    const Bytes saved = ReadBytes(path);
    EXPECT_EQ(saved, win32::TurnJpegBytes(original, 1, false));
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"print.jpg"});
}

// Phone pictures come from the phone-jpegs fixture folder; the UTF-8 name is widened for the Win32
// path.
std::wstring PhoneFixture(const std::string& name) {
    return lc::test::Fixture(L"phone-jpegs", lc::platform::WidenUtf8(name));
}

// Slices out a piece the layout reader found. There is no bounds check, so the piece must lie
// inside the file.
Bytes Part(const Bytes& file, const lc::platform::JpegPiece& p) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(p.at),
                 file.begin() + static_cast<std::ptrdiff_t>(p.at + p.length));
}

// The grey make_phone_jpegs.py gives the gain map's quarter stored where the picture's quarter
// of colour `c` is stored (top left, top right, bottom left, bottom right); -1 for no such colour.
int GainLevel(Colour c) {
    static constexpr int kLevels[] = {0, 85, 170, 255};
    const int w = 2, h = 2;
    for (int q = 0; q < 4; ++q)
        if (Near(c, QuarterColour(q % 2, q / 2, w, h))) return kLevels[q];
    return -1;
}

bool Holds(const Bytes& bytes, const std::string& what) {
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

TEST(LosslessTurn, WhatAPhoneAppendsIsKeptTheGainMapTurnedAndTheIndexesTrue) {
    // 27 is the literal's full length, so the string carries no terminator into the byte search.
    const std::string iso("urn:iso:std:iso:ts:21496:-1", 27);
    // Each case names a fixture, the primary picture's own orientation and its gain map's stored
    // size; the primary is 64 x 48 as stored.
    struct Case {
        const char* name;
        int orientation;   // the picture's own
        int gainW, gainH;  // as stored; 0: no gain map
    } cases[] = {
        {"gainmap.jpg", 1, 32, 24},
        {"gainmap-odd.jpg", 6, 30, 21},
        {"motion.jpg", 1, 32, 24},
        {"tail.jpg", 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Both directions of quarter turn are tried for every fixture, each in a fresh folder.
        for (const int quarters : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", turns " << quarters);
            TempDir dir;
            const std::wstring path = dir / L"phone.jpg";
            const Bytes original = ReadBytes(PhoneFixture(c.name));
            ASSERT_FALSE(original.empty());
            WriteBytes(path, original);
            win32::SaveJpegTurn(win32::IdentifyFile(path), quarters, false);
            const Bytes saved = ReadBytes(path);
            EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"phone.jpg"});
            // Both layouts are read so the saved file's pieces can be matched to the original's by
            // position in the tail.
            const auto before = lc::platform::ReadJpegLayout(original), after = lc::platform::ReadJpegLayout(saved);
            ASSERT_EQ(after.fault, "");
            ASSERT_EQ(after.tail.size(), before.tail.size());
            const int total = lc::platform::TurnedOrientation(c.orientation, quarters);
            const lc::platform::Size shown = lc::platform::ShownSize(total, 64, 48);
            // Only the bytes up to primaryEnd are decoded, so nothing appended after the first
            // picture can affect the check.
            const Decoded first = Decode(Bytes(saved.begin(), saved.begin() + after.primaryEnd));
            EXPECT_EQ(first.w, shown.width);
            EXPECT_EQ(first.h, shown.height);
            const lc::platform::Point corner = lc::platform::ShownPlace(total, 64, 48, 4, 4);
            EXPECT_TRUE(Near(first.At(corner.x, corner.y), Colour{255, 0, 0}));
            for (std::size_t i = 0; i < after.tail.size(); ++i) {
                const Bytes now = Part(saved, after.tail[i]), was = Part(original, before.tail[i]);
                // A tail piece with a negative entry is listed by no index, so it must come
                // through untouched and still unlisted.
                if (before.tail[i].entry < 0) {
                    EXPECT_EQ(after.tail[i].entry, -1);
                    EXPECT_EQ(now, was) << "bytes nothing lists as a picture stay as they were";
                    continue;
                }
                ASSERT_EQ(after.tail[i].entry, before.tail[i].entry);
                // The gain map took the picture's whole turn; the partial blocks of its edges went.
                const lc::platform::EdgeCut cut = lc::platform::LosslessCut(total, c.gainW, c.gainH, 8, 8);
                const lc::platform::Size gainShown = lc::platform::ShownSize(total, c.gainW, c.gainH);
                const Decoded gain = Decode(now);
                EXPECT_EQ(gain.w, gainShown.width - cut.left - cut.right);
                EXPECT_EQ(gain.h, gainShown.height - cut.top - cut.bottom);
                // It still lies over the picture: under each quarter of the picture, the gain
                // map's grey of the same stored quarter.
                for (const auto& [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
                    // Samples at a quarter and three quarters along each side of the saved picture
                    // and of the gain map, points well inside matching quarters of both.
                    const Colour seen = first.At(first.w * fx / 4, first.h * fy / 4);
                    const int level = GainLevel(seen);
                    ASSERT_GE(level, 0) << "the picture's quarter is not one of the four colours";
                    // The greys sit 85 apart, so a tolerance of 40 on the red channel cannot
                    // confuse neighbouring levels.
                    EXPECT_LT(std::abs(gain.At(gain.w * fx / 4, gain.h * fy / 4).r - level), 40)
                        << "the gain map's quarter under the picture's quarter " << fx << "/4, " << fy << "/4";
                }
                EXPECT_TRUE(Holds(now, "hdrgm:GainMapMax") && Holds(now, iso)) << "the gain map's blocks are kept";
                // The directory names it with its new length.
                const auto xmp = lc::platform::ReadXmpDirectory(saved);
                ASSERT_TRUE(xmp);
                ASSERT_GE(xmp->items.size(), 2u);
                EXPECT_EQ(xmp->items[1].length, now.size());
            }
            if (c.gainW) {
                EXPECT_TRUE(Holds(Bytes(saved.begin(), saved.begin() + after.primaryEnd), iso));
                // The first entry of the MPF index must measure the primary picture as saved.
                ASSERT_FALSE(after.mpf.entries.empty());
                EXPECT_EQ(after.mpf.entries[0].size, after.primaryEnd) << "the index's size of the first picture";
            }
            // The video at the very end, byte for byte.
            if (std::string(c.name) == "motion.jpg") {
                // Compares the last 4000 bytes, so the fixture must be at least that long.
                EXPECT_TRUE(std::equal(original.end() - 4000, original.end(), saved.end() - 4000));
            }
        }
    }
}

// Both fixtures carry an index the save cannot keep consistent. The save must refuse with that
// message, leave the bytes as they were and make no other file.
TEST(LosslessTurn, AnIndexThatCannotBeKeptTrueRefusesTheSave) {
    for (const char* name : {"stale.jpg", "stereo.jpg"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::wstring path = dir / L"phone.jpg";
        const Bytes original = ReadBytes(PhoneFixture(name));
        ASSERT_FALSE(original.empty());
        WriteBytes(path, original);
        try {
            win32::SaveJpegTurn(win32::IdentifyFile(path), 1, false);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("index of the pictures it holds does not match its contents"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"phone.jpg"});
    }
}

// Each test starts from a 64 x 32 JPEG with EXIF orientation 1. Members initialise in declaration
// order, so dir exists before path is built from it, and the constructor body runs last, writing
// the file and taking its identity.
class SaveTest : public ::testing::Test {
protected:
    SaveTest() {
        original = WithSegments(Compress(64, 32, TJSAMP_420), {Segment(0xE1, ExifPayload(1, 64, 32, {}))});
        WriteBytes(path, original);
        file = win32::IdentifyFile(path);
    }
    // The shared check after a refused save: the same bytes, and only photo.jpg in the folder.
    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"photo.jpg"}) << "no file of ours is left";
    }
    TempDir dir;
    std::wstring path = dir / L"photo.jpg";
    Bytes original;
    lc::platform::FileIdentity file;
};

TEST_F(SaveTest, ASavedTurnReplacesTheFileAndLeavesNothingElse) {
    // Archive and not-content-indexed are set on the original; after the save the file must not be
    // hidden.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    win32::SaveJpegTurn(file, 1, false);
    EXPECT_EQ(ReadBytes(path), win32::TurnJpegBytes(original, 1, false));
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"photo.jpg"});
    EXPECT_FALSE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "the original's attributes, not ours";
}

// Each case swaps one system call the save makes for one that fails or lies. The same file serves
// every case, so each starts from what the previous one left, which ExpectUntouched has just
// confirmed.
TEST_F(SaveTest, EveryFailureLeavesTheOriginalByteForByte) {
    struct Case {
        const char* name;
        std::function<void(win32::SaveHooks&)> arrange;
    } cases[] = {
        {"a full disk",
         [](win32::SaveHooks& h) {
             h.write = [](HANDLE, const void*, DWORD, DWORD*) {
                 SetLastError(ERROR_DISK_FULL);
                 return FALSE;
             };
         }},
        {"a folder where no file can be made",
         [](win32::SaveHooks& h) {
             h.createNew = [](const wchar_t*) {
                 SetLastError(ERROR_ACCESS_DENIED);
                 return INVALID_HANDLE_VALUE;
             };
         }},
        {"a write that puts other bytes on the disk",
         [](win32::SaveHooks& h) {
             h.write = [](HANDLE f, const void* data, DWORD size, DWORD* wrote) {
                 std::vector<std::uint8_t> wrong(static_cast<const std::uint8_t*>(data),
                                                 static_cast<const std::uint8_t*>(data) + size);
                 // XOR with 0xFF always changes the middle byte, so the file on disk differs from
                 // what the save meant to write while the call itself reports success.
                 wrong[size / 2] ^= 0xFF;
                 return WriteFile(f, wrong.data(), size, wrote, nullptr);
             };
         }},
        {"a replace that fails having moved the original away",
         [](win32::SaveHooks& h) {
             h.replace = [](const wchar_t* replaced, const wchar_t*, const wchar_t* backup) {
                 // Moves the original to the backup name and then reports failure, as if the
                 // replace had stopped half way; the save must bring the original back under its
                 // own name.
                 MoveFileExW(replaced, backup, 0);
                 SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
                 return FALSE;
             };
         }},
        {"a replace that fails outright",
         [](win32::SaveHooks& h) {
             h.replace = [](const wchar_t*, const wchar_t*, const wchar_t*) {
                 // Nothing has moved here, so the turned file the save wrote is the only thing
                 // that must not remain.
                 SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
                 return FALSE;
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win32::SaveHooks hooks;
        c.arrange(hooks);
        EXPECT_THROW(win32::SaveJpegTurn(file, 1, false, hooks), Error);
        ExpectUntouched();
    }
}

// Three ways the file can differ from the identity taken earlier; each must make the save refuse
// and leave the file as the other writer made it.
TEST_F(SaveTest, AFileChangedSinceItWasOpenedIsNotReplaced) {
    // Changed before the save began.
    Bytes changed = original;
    changed.push_back(0);
    WriteBytes(path, changed);
    EXPECT_THROW(win32::SaveJpegTurn(file, 1, false), Error);
    EXPECT_EQ(ReadBytes(path), changed);
    WriteBytes(path, original);
    // The identity is taken again from the restored file, so the next refusal can only come from
    // the change made during the save.
    file = win32::IdentifyFile(path);
    // Changed while the turned file was being written: caught before the replace.
    win32::SaveHooks hooks;
    // Runs after the turned file is written and before the replace, rewriting the original with
    // one extra byte.
    hooks.beforeReplace = [&] { WriteBytes(path, changed); };
    EXPECT_THROW(win32::SaveJpegTurn(file, 1, false, hooks), Error);
    EXPECT_EQ(ReadBytes(path), changed);
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"photo.jpg"});
    // Replaced by another file of the same name.
    file = win32::IdentifyFile(path);
    DeleteFileW(path.c_str());
    WriteBytes(dir / L"other.jpg", changed);
    MoveFileW((dir / L"other.jpg").c_str(), path.c_str());
    EXPECT_THROW(win32::SaveJpegTurn(file, 1, false), Error);
    EXPECT_EQ(ReadBytes(path), changed);
}

// While the save holds the file, a writer asking for full sharing must be refused with a sharing
// violation, and the held file must still be replaceable.
TEST_F(SaveTest, NoOtherWriterGetsInBetweenTheLastCheckAndTheReplace) {
    // A write that landed there would go into the original, which becomes the backup and goes.
    const Bytes turned = win32::TurnJpegBytes(original, 1, false);
    win32::SaveHooks hooks;
    DWORD refusedWith = 0;
    hooks.whileHeld = [&] {
        const HANDLE writer =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        // The open was refused: record why and write nothing.
        if (writer == INVALID_HANDLE_VALUE) {
            refusedWith = GetLastError();
            return;
        }
        DWORD wrote = 0;
        WriteFile(writer, "late", 4, &wrote, nullptr);
        CloseHandle(writer);
    };
    win32::SaveJpegTurn(file, 1, false, hooks);
    // The refusal code is the evidence that the file was held; the turned bytes must still arrive
    // afterwards.
    EXPECT_EQ(refusedWith, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ReadBytes(path), turned) << "and the replace works while the file is held";
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"photo.jpg"});
}

TEST_F(SaveTest, TheBackupStaysWhenTheTurnedPictureIsNotFoundInThePicturesPlace) {
    // The system says the replace was made, yet the picture's place holds other bytes of the same
    // length: the original must not go with the backup.
    const Bytes turned = win32::TurnJpegBytes(original, 1, false);
    win32::SaveHooks hooks;
    // Performs the real replace, then overwrites the picture's place with 0x5A bytes of the turned
    // length, so only a content check, not a size check, can see it.
    hooks.replace = [&](const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
        if (!ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return FALSE;
        WriteBytes(path, Bytes(turned.size(), 0x5A));
        return TRUE;
    };
    std::string why;
    try {
        win32::SaveJpegTurn(file, 1, false, hooks);
    } catch (const Error& e) {
        why = e.what();
    }
    const auto kept = why.find("kept under the name ");
    ASSERT_NE(kept, std::string::npos) << why;
    // The name follows the 20 characters of "kept under the name " and runs to the message's last
    // character, which is dropped.
    const std::string name = why.substr(kept + 20, why.size() - kept - 21);
    // The backup under that name must hold the original bytes.
    EXPECT_EQ(ReadBytes(lc::platform::WidenUtf8(name)), original);
}

TEST_F(SaveTest, ReadOnlyLockedAndLinkedFilesAreRefused) {
    // The read-only file must be refused with a message naming it; then the attribute is cleared
    // and the file identified again before the next case.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    file = win32::IdentifyFile(path);
    try {
        win32::SaveJpegTurn(file, 1, false);
        ADD_FAILURE() << "a read-only file was saved";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    file = win32::IdentifyFile(path);
    ExpectUntouched();
    {
        // Held open by another program without sharing.
        const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_THROW(win32::SaveJpegTurn(file, 1, false), Error);
        CloseHandle(held);
    }
    ExpectUntouched();
    // A second name for the same file; the save must refuse with a message about hard links. The
    // folder now holds two names, so only the bytes are checked.
    ASSERT_TRUE(CreateHardLinkW((dir / L"second name.jpg").c_str(), path.c_str(), nullptr));
    file = win32::IdentifyFile(path);
    try {
        win32::SaveJpegTurn(file, 1, false);
        ADD_FAILURE() << "a file with two names was saved";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("hard links"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(path), original);
}

}  // namespace
