// Metafiles that fault or hang the system's metafile player under Wine 8: records whose sizes or
// counts point past the end of the file. Built byte by byte, each a few dozen bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lc::test {

class MetafileBytes {
public:
    void U16(std::uint16_t x) {
        bytes.push_back(static_cast<std::uint8_t>(x));
        bytes.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    void U32(std::uint32_t x) {
        U16(static_cast<std::uint16_t>(x));
        U16(static_cast<std::uint16_t>(x >> 16));
    }
    // An enhanced metafile's header record, 26 mm square, for a file of `total` bytes.
    void EmfHeader(std::uint32_t total, std::uint32_t records) {
        U32(1), U32(88);                          // EMR_HEADER and its size
        U32(0), U32(0), U32(99), U32(99);         // bounds, device pixels
        U32(0), U32(0), U32(2600), U32(2600);     // frame, 0.01 mm
        U32(0x464D4520), U32(0x00010000);         // " EMF", version
        U32(total), U32(records);                 // bytes, records
        U16(1), U16(0);                           // handles, reserved
        U32(0), U32(0), U32(0);                   // description, palette
        U32(1024), U32(768), U32(270), U32(203);  // device in pixels and millimetres
    }
    void EmfEnd() { U32(14), U32(20), U32(0), U32(16), U32(20); }  // EMR_EOF
    // A placeable Windows metafile's header, 1000 units square at 1440 an inch, then the
    // metafile header for `words` 16-bit words in all.
    void WmfHeaders(std::uint32_t words, std::uint32_t largestRecord) {
        U32(0x9AC6CDD7), U16(0), U16(0), U16(0), U16(1000), U16(1000), U16(1440), U32(0);
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) sum ^= static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        U16(sum);
        U16(1), U16(9), U16(0x0300);  // in memory, header words, version
        U32(words);
        U16(0), U32(largestRecord), U16(0);
    }
    void WmfEnd() { U32(3), U16(0); }
    std::vector<std::uint8_t> bytes;
};

// A polyline that claims 0x10000000 points and holds one: the player reads far past the record.
inline std::vector<std::uint8_t> EmfCrash() {
    MetafileBytes m;
    m.EmfHeader(140, 3);
    m.U32(87), m.U32(32);  // EMR_POLYLINE16
    m.U32(0), m.U32(0), m.U32(50), m.U32(50);
    m.U32(0x10000000);  // points: a lie
    m.U16(10), m.U16(10);
    m.EmfEnd();
    return m.bytes;
}

// A record whose size is 0: the player replays it for ever.
inline std::vector<std::uint8_t> EmfHang() {
    MetafileBytes m;
    m.EmfHeader(120, 3);
    m.U32(18), m.U32(0), m.U32(2);  // EMR_SETBKMODE, size 0, OPAQUE
    m.EmfEnd();
    return m.bytes;
}

// A stretched bitmap of 4096 x 4096 pixels with no pixels after it: converting the metafile
// copies 48 MB from past the end.
inline std::vector<std::uint8_t> WmfCrash() {
    MetafileBytes m;
    m.WmfHeaders(9 + 34 + 3, 34);
    m.U32(34), m.U16(0x0F43);                     // META_STRETCHDIB, 34 words
    m.U16(0x0020), m.U16(0x00CC), m.U16(0);       // SRCCOPY, DIB_RGB_COLORS
    m.U16(16), m.U16(16), m.U16(4080), m.U16(0);  // source
    m.U16(100), m.U16(100), m.U16(0), m.U16(0);   // destination
    m.U32(40), m.U32(4096), m.U32(4096), m.U16(1), m.U16(24);
    for (int i = 0; i < 6; ++i) m.U32(0);
    m.WmfEnd();
    return m.bytes;
}

// An unknown record 0x80000000 words long: twice that wraps to 0, and converting the metafile
// replays the record for ever.
inline std::vector<std::uint8_t> WmfHang() {
    MetafileBytes m;
    m.WmfHeaders(9 + 3 + 3, 3);
    m.U32(0x80000000), m.U16(0x0FFF);
    m.WmfEnd();
    return m.bytes;
}

}  // namespace lc::test
