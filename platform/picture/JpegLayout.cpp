/*
 * Reading checks a JPEG's tail against its two indexes and splits it into pieces; assembling uses
 * that layout to rebuild the file around changed pictures. ReadJpegLayout finds where the first
 * picture ends and reads the MPF index and the XMP directory from inside it. It checks every
 * listed picture against the file, against the other pictures and against the directory, then cuts
 * everything past the first picture into pieces in file order. AssembleJpeg needs that layout and
 * the same `file`. It rewrites the directory's lengths first, rereads the MPF index from the
 * changed first picture, and patches the index's sizes and offsets. Last, it appends the pieces in
 * layout order, so the patched offsets match the output.
 */
#include "platform/picture/JpegLayout.h"

#include <algorithm>
#include <optional>

#include "platform/picture/JpegMarkers.h"
#include "platform/picture/XmpDirectory.h"

namespace lc::platform {

namespace {

// Compared with an entry's type shifted right by 16 bits; a match refuses the whole file.
constexpr std::uint32_t kMultiFrameClass = 0x02;  // panorama frames, stereo pairs, multi-angle views

// Taken by reference: a reason read from the layout itself is copied before the layout moves.
JpegLayout Faulty(JpegLayout& layout, std::string why) {
    layout.fault = std::move(why);
    layout.tail.clear();
    layout.xmpEntries.clear();
    return std::move(layout);
}

// Half-open ranges: ones that only touch do not overlap, e.g. a=10, an=5, b=15 gives 10<15+bn but
// not 15<15.
bool Overlap(std::uint64_t a, std::uint64_t an, std::uint64_t b, std::uint64_t bn) {
    return a < b + bn && b < a + an;
}

}  // namespace

JpegLayout ReadJpegLayout(std::span<const std::uint8_t> file) {
    JpegLayout layout;
    // A picture cut short ends with the file: then nothing follows it.
    layout.primaryEnd = PictureEnd(file).value_or(file.size());
    // Both indexes are searched only within the first picture, never in the bytes appended after
    // it.
    const auto primary = file.first(layout.primaryEnd);
    layout.mpf = ReadMpfIndex(primary);
    const MpfIndex& mpf = layout.mpf;
    // A damaged index refuses the file, but an absent one leaves no entries, so only the directory
    // and the trailing bytes count.
    if (!mpf.fault.empty()) return Faulty(layout, mpf.fault);

    struct Placed {
        std::uint64_t at, length;
        int entry;
    };
    std::vector<Placed> pictures;
    for (std::size_t i = 0; i < mpf.entries.size(); ++i) {
        const MpfEntry& e = mpf.entries[i];
        if ((e.Type() >> 16) == kMultiFrameClass)
            return Faulty(layout, "it is a set of views (a stereo pair, a panorama) that one turn breaks");
        if (e.Format() != 0) return Faulty(layout, "it lists a picture that is not a JPEG");
        // Entry 0 stands for the first picture itself, so it is never placed in the tail.
        if (i == 0) {
            if (e.offset != 0) return Faulty(layout, "its first entry is not the first picture");
            continue;
        }
        // Offsets count from the index's base, not from the file's start: base 100 and offset 5000
        // give a picture at 5100.
        const std::uint64_t at = mpf.base + static_cast<std::uint64_t>(e.offset);
        if (e.offset == 0 || at < layout.primaryEnd)
            return Faulty(layout, "a picture it lists lies inside the first picture");
        // Sizes are compared with the room left rather than added to `at`, so a size near 2^32
        // cannot wrap.
        if (at > file.size() || e.size > file.size() - at)
            return Faulty(layout, "a picture it lists lies past the end of the file");
        // The size test also keeps `at + 1` inside the file, since `e.size` already fits in what
        // follows `at`.
        if (e.size < 4 || file[at] != 0xFF || file[at + 1] != 0xD8)
            return Faulty(layout, "no picture starts where it lists one");
        for (const Placed& p : pictures)
            if (Overlap(at, e.size, p.at, p.length)) return Faulty(layout, "two pictures it lists overlap");
        pictures.push_back({at, e.size, static_cast<int>(i)});
    }
    // The index may list pictures out of file order; each keeps its entry number so the rebuilt
    // index can find its slot.
    std::sort(pictures.begin(), pictures.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });

    const std::uint64_t tailLength = file.size() - layout.primaryEnd;
    if (const auto xmp = ReadXmpDirectory(primary)) {
        // The video offset counts back from the file's end: file 10000, tail from 6000 and n=3000
        // put the video at 7000..10000.
        if (xmp->microVideoOffset) {
            const std::uint64_t n = *xmp->microVideoOffset;
            if (n == 0 || n > tailLength) return Faulty(layout, "its video does not lie after the picture as it says");
            for (const Placed& p : pictures)
                if (Overlap(file.size() - n, n, p.at, p.length))
                    return Faulty(layout, "its video overlaps a picture it lists");
        }
        // The directory's items after the first lie end to end from the first picture's end,
        // each followed by its padding.
        std::uint64_t at = layout.primaryEnd;
        // Item 0 is the first picture, which has no length here; only its padding moves `at`.
        for (std::size_t i = 0; i < xmp->items.size(); ++i) {
            const XmpItem& item = xmp->items[i];
            int entry = -1;
            if (i > 0) {
                if (!item.length) return Faulty(layout, "its directory gives an item no length");
                const std::uint64_t n = *item.length;
                if (n > file.size() - std::min<std::uint64_t>(at, file.size()) || at > file.size())
                    return Faulty(layout, "its directory's lengths run past the end of the file");
                for (const Placed& p : pictures) {
                    // A listed picture must match an item exactly; a partial overlap means the two
                    // indexes disagree.
                    if (p.at == at && p.length == n) {
                        entry = p.entry;
                    } else if (Overlap(at, n, p.at, p.length)) {
                        return Faulty(layout, "its directory and its picture index disagree");
                    }
                }
                if (entry < 0 && item.semantic == "GainMap")
                    return Faulty(layout, "its directory names a gain map the picture index does not list");
                at += n;
            }
            // Bounding each padding by the file's size keeps the running sum from wrapping; a
            // past-the-end `at` is caught by the next item or after the loop.
            if (item.padding > file.size()) return Faulty(layout, "its directory's padding is too long");
            at += item.padding;
            // One value per item, in directory order; item 0 always gets -1.
            layout.xmpEntries.push_back(entry);
        }
        // A directory with only the first item is not checked against the file's end.
        if (xmp->items.size() > 1 && at > file.size())
            return Faulty(layout, "its directory's lengths run past the end of the file");
    }

    // The tail, piece by piece: the listed pictures, and the bytes between and after them as they are.
    std::uint64_t at = layout.primaryEnd;
    // The pieces cover the tail end to end: tail from 6000, a picture at 6100 of 900, file 8000
    // give (6000,100), the picture, and (7000,1000).
    for (const Placed& p : pictures) {
        if (p.at > at) layout.tail.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(p.at - at), -1});
        layout.tail.push_back({static_cast<std::size_t>(p.at), static_cast<std::size_t>(p.length), p.entry});
        at = p.at + p.length;
    }
    if (file.size() > at)
        layout.tail.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(file.size() - at), -1});
    return layout;
}

std::vector<std::uint8_t> AssembleJpeg(const JpegLayout& layout, std::span<const std::uint8_t> file,
                                       std::vector<std::uint8_t> primary,
                                       const std::vector<std::vector<std::uint8_t>>& pictures, std::string& fault) {
    fault.clear();
    const auto fail = [&](const char* why) {
        fault = why;
        return std::vector<std::uint8_t>{};
    };
    // A layout that failed cannot be assembled; its reason is passed on.
    if (!layout.fault.empty()) return fail(layout.fault.c_str());
    // Entry 0 and entries beyond `pictures` give nothing, so `pictures[0]` is never used.
    const auto sizeOf = [&](int entry) -> std::optional<std::uint64_t> {
        if (entry < 1 || static_cast<std::size_t>(entry) >= pictures.size()) return std::nullopt;
        return pictures[static_cast<std::size_t>(entry)].size();
    };
    // Every listed picture needs a replacement before anything is written.
    for (const JpegPiece& p : layout.tail)
        if (p.entry >= 0 && !sizeOf(p.entry)) return fail("a picture of the file is missing");

    // The directory first: its new lengths change the first picture's length, which the picture
    // index's offsets then count.
    bool lengthsChange = false;
    std::vector<std::optional<std::uint64_t>> lengths;
    for (const int entry : layout.xmpEntries) {
        lengths.push_back(sizeOf(entry));
        // The directory is rewritten only when some listed picture's new size differs from its old
        // MPF size.
        lengthsChange = lengthsChange || (entry >= 1 && *lengths.back() != layout.mpf.entries[entry].size);
    }
    if (lengthsChange) {
        auto edited = WithItemLengths(primary, lengths);
        if (!edited) return fail("its directory cannot be rewritten");
        primary = std::move(*edited);
    }

    // The index is read again from the changed first picture, since rewriting the directory can
    // shift where the index lies.
    if (layout.mpf.found) {
        const MpfIndex now = ReadMpfIndex(primary);
        if (!now.found || !now.fault.empty() || now.entries.size() != layout.mpf.entries.size())
            return fail("its picture index was not kept");
        if (primary.size() > 0xFFFFFFFFu) return fail("the file is too large for its picture index");
        // Entry 0 gets the whole new first picture's size at offset 0. The patch is in place and
        // changes no length, so `primary.size()` is final here.
        WriteMpfEntry(primary, now, 0, static_cast<std::uint32_t>(primary.size()), 0);
        // `at` tracks the output position: primary 50000 and base 200 put the first tail picture
        // at offset 49800, the next piece at 49800+its size past base.
        std::uint64_t at = primary.size();
        for (const JpegPiece& p : layout.tail) {
            if (p.entry >= 0) {
                const std::uint64_t offset = at - now.base, size = *sizeOf(p.entry);
                if (offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
                    return fail("the file is too large for its picture index");
                WriteMpfEntry(primary, now, static_cast<std::size_t>(p.entry), static_cast<std::uint32_t>(size),
                              static_cast<std::uint32_t>(offset));
                at += size;
            } else {
                // Bytes nothing indexes keep their old length, so they only shift what follows.
                at += p.length;
            }
        }
    }

    // Appending in tail order lays the pictures exactly where the offsets written above say.
    std::vector<std::uint8_t> out = std::move(primary);
    for (const JpegPiece& p : layout.tail) {
        if (p.entry >= 0) {
            const auto& picture = pictures[static_cast<std::size_t>(p.entry)];
            out.insert(out.end(), picture.begin(), picture.end());
        } else {
            const auto bytes = layout.Bytes(file, p);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

}  // namespace lc::platform
