#include "platform/picture/ExifEdit.h"

#include <cstring>

#include "platform/picture/Exif.h"
#include "platform/picture/Orientation.h"
#include "platform/picture/TiffBlock.h"

namespace lc::platform {

int TurnedOrientation(int orientation, int quarters) noexcept {
    if (orientation < 1 || orientation > 8) orientation = 1;
    quarters = ((quarters % 4) + 4) % 4;
    // Compared on a picture whose sides differ: the one orientation that puts every stored pixel
    // where the orientation and then the turns put it.
    constexpr int w = 3, h = 2;
    for (int candidate = 1; candidate <= 8; ++candidate) {
        bool same = true;
        for (int y = 0; y < h && same; ++y) {
            for (int x = 0; x < w && same; ++x) {
                Point p = ShownPlace(orientation, w, h, x, y);
                Size s = ShownSize(orientation, w, h);
                for (int q = 0; q < quarters; ++q) {
                    p = {s.height - 1 - p.y, p.x};  // a quarter clockwise
                    s = {s.height, s.width};
                }
                const Point c = ShownPlace(candidate, w, h, x, y);
                same = c.x == p.x && c.y == p.y;
            }
        }
        if (same) return candidate;
    }
    return 1;
}

EdgeCut LosslessCut(int orientation, int width, int height, int mcuWidth, int mcuHeight) noexcept {
    EdgeCut cut;
    if (mcuWidth <= 0 || mcuHeight <= 0 || width <= 0 || height <= 0) return cut;
    const int partialX = width % mcuWidth, partialY = height % mcuHeight;
    // The stored edges whose partial blocks a transform drops (as jpegtran's trim does).
    bool right = false, bottom = false;
    switch (orientation) {
        case 2: right = true; break;           // mirrored left-right
        case 3: right = bottom = true; break;  // half a turn
        case 4: bottom = true; break;          // mirrored top-bottom
        case 6: bottom = true; break;          // a quarter clockwise
        case 7: right = bottom = true; break;  // across the other diagonal
        case 8: right = true; break;           // a quarter anticlockwise
        default: break;                        // as stored, or across the main diagonal
    }
    const Size shown = ShownSize(orientation, width, height);
    // Where a stored edge lands: two of its corners tell the shown edge.
    const auto place = [&](int pixels, Point a, Point b) {
        if (pixels <= 0) return;
        const Point p = ShownPlace(orientation, width, height, a.x, a.y);
        const Point q = ShownPlace(orientation, width, height, b.x, b.y);
        if (p.x == q.x)
            (p.x == 0 ? cut.left : cut.right) += pixels;
        else if (p.y == q.y)
            (p.y == 0 ? cut.top : cut.bottom) += pixels;
        (void)shown;
    };
    if (right) place(partialX, {width - 1, 0}, {width - 1, height - 1});
    if (bottom) place(partialY, {0, height - 1}, {width - 1, height - 1});
    return cut;
}

std::optional<Segment> FindExifSegment(std::span<const std::uint8_t> jpeg) noexcept {
    return FindSegment(jpeg, 0xE1, std::string_view("Exif\0\0", 6));
}

std::optional<std::vector<std::uint8_t>> ReplaceSegment(std::span<const std::uint8_t> jpeg, const Segment& segment,
                                                        std::span<const std::uint8_t> payload) {
    if (payload.size() + 2 > 0xFFFF || segment.payload < 2 || segment.payload + segment.length > jpeg.size())
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() - segment.length + payload.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(segment.payload - 2));
    out.push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
    out.push_back(static_cast<std::uint8_t>((payload.size() + 2) & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(segment.payload + segment.length), jpeg.end());
    return out;
}

namespace {

constexpr std::size_t kHeader = 6;  // "Exif\0\0"
constexpr std::uint16_t kShort = 3;

}  // namespace

std::optional<std::vector<std::uint8_t>> TurnedExif(std::span<const std::uint8_t> payload, int width, int height,
                                                    const ThumbnailTurner& turnThumbnail) {
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (payload.size() < kHeader + 8 || std::memcmp(payload.data(), kExif, kHeader) != 0) return std::nullopt;
    std::vector<std::uint8_t> out(payload.begin(), payload.end());
    // The TIFF block inside the payload, read and written in its own byte order.
    const auto block = [](std::vector<std::uint8_t>& v) { return std::span<std::uint8_t>(v).subspan(kHeader); };
    const std::optional<bool> big = TiffBlock::BigEndian(block(out));
    if (!big) return std::nullopt;
    const TiffBlock tiff(block(out), *big);
    if (tiff.U16(2) != 42) return std::nullopt;
    const std::uint64_t ifd0 = tiff.U32(4);
    const auto dir0 = tiff.Directory(ifd0);
    if (!dir0) return std::nullopt;

    // The orientation is written back in the type it was read in, whichever that is.
    if (const auto field = FindOrientation(out.data(), out.size())) WriteOrientation(out.data(), *field, 1);
    if (const auto exifIfd = tiff.Find(ifd0, 0x8769)) {
        const std::uint64_t sub = tiff.U32(*exifIfd + 8);
        if (const auto x = tiff.Find(sub, 0xA002))
            PutLoneValue(block(out), *big, *x, static_cast<std::uint32_t>(width));
        if (const auto y = tiff.Find(sub, 0xA003))
            PutLoneValue(block(out), *big, *y, static_cast<std::uint32_t>(height));
    }

    // The thumbnail: IFD1's JPEG, at JPEGInterchangeFormat for JPEGInterchangeFormatLength bytes.
    const std::uint64_t pointer = dir0->first + dir0->second * 12;
    const std::uint64_t ifd1 = tiff.Holds(pointer, 4) ? tiff.U32(pointer) : 0;
    const auto offsetEntry = tiff.Find(ifd1, 0x0201), lengthEntry = tiff.Find(ifd1, 0x0202);
    if (!turnThumbnail || !offsetEntry || !lengthEntry || tiff.U32(*offsetEntry + 4) != 1 ||
        tiff.U32(*lengthEntry + 4) != 1)
        return out;
    const auto value = [&](std::uint64_t entry) -> std::uint64_t {
        return tiff.U16(entry + 2) == kShort ? tiff.U16(entry + 8) : tiff.U32(entry + 8);
    };
    const std::uint64_t at = value(*offsetEntry), length = value(*lengthEntry);
    if (length == 0 || !tiff.Holds(at, length)) return out;
    const std::vector<std::uint8_t> turned =
        turnThumbnail(std::span<const std::uint8_t>(out.data() + kHeader + at, static_cast<std::size_t>(length)));
    if (turned.empty()) return out;
    std::vector<std::uint8_t> next = out;
    const auto size = [&] { return std::uint64_t{next.size() - kHeader}; };
    std::uint64_t place = at;
    if (turned.size() == length) {
        // In place.
    } else if (at + length == size()) {
        next.resize(static_cast<std::size_t>(kHeader + at));  // it was last: it stays last
    } else {
        if (next.size() % 2) next.push_back(0);  // TIFF offsets are even
        place = size();
    }
    if (place + turned.size() > size()) next.resize(static_cast<std::size_t>(kHeader + place + turned.size()));
    std::memcpy(next.data() + kHeader + place, turned.data(), turned.size());
    if (next.size() + 2 > 0xFFFF || !PutLoneValue(block(next), *big, *offsetEntry, static_cast<std::uint32_t>(place)) ||
        !PutLoneValue(block(next), *big, *lengthEntry, static_cast<std::uint32_t>(turned.size())))
        return out;  // no room in a marker for it: the block keeps its old thumbnail
    return next;
}

}  // namespace lc::platform
