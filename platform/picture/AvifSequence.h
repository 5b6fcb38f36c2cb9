// An AVIF image sequence (an animated AVIF): the `moov` track of AV1 samples that plays, beside
// the still picture its `meta` names for readers that only know stills. Its sample table says
// where each frame's coded data lies in the file and how long the frame shows; its edit list how
// often it plays. Every count, offset and length is untrusted: each is checked against the box
// that holds it and the file itself. Portable: tested natively over bytes in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/picture/PictureFacts.h"

namespace lc::platform {

// Whether `head` (a file's first bytes) is a `ftyp` box naming the image sequence brand `avis`.
[[nodiscard]] bool IsAvifSequenceStart(std::span<const std::uint8_t> head);

// One frame's coded data (an AV1 temporal unit) and how long it shows.
struct AvifSample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;  // in the track's timescale
    bool sync = true;            // decodes without the frames before it
};

// The colours a track's sample entry declares (`colr`): code points of ITU-T H.273, or a profile.
struct AvifColours {
    bool nclx = false;
    std::uint16_t primaries = 2, transfer = 2, matrix = 2;  // 2: unspecified
    bool fullRange = false;
    std::vector<std::uint8_t> icc;  // `prof` or `rICC`
};

struct AvifTrack {
    std::uint32_t id = 0;
    std::uint32_t width = 0, height = 0;  // the sample entry's: every frame's size
    std::uint32_t timescale = 0;          // units a second of the samples' durations
    int depth = 8;                        // from `av1C`: 8, 10 or 12 bits a sample
    bool monochrome = false;
    int subsamplingX = 1, subsamplingY = 1;
    AvifColours colours;
    std::vector<AvifSample> samples;  // in decoding order, which is the showing order
};

struct AvifSequence {
    AvifTrack colour;
    std::optional<AvifTrack> alpha;  // an auxiliary track of alpha, frame for frame
    int plays = 0;                   // how often it plays through; 0 for ever
};

// More frames than this are refused: the table of a sequence is held whole while it plays.
inline constexpr std::uint64_t kAvifSampleLimit = 1u << 20;

// The file's image sequence: the first track of AV1 pictures (handler `pict`) and the track of
// alpha that refers to it. Nothing when the file holds no such track (a still AVIF). Fails with
// Error when a box overruns what holds it, the sample table is inconsistent, lists more samples
// than the file could hold, or places a sample outside the file, or the first frame needs frames
// before it.
[[nodiscard]] std::optional<AvifSequence> ReadAvifSequence(const ReadAt& read, std::uint64_t fileSize);

// How long a frame of `duration` units of `timescale` shows, in milliseconds: a frame of no
// duration shows for 100 ms, as browsers show a GIF's, and none for less than 10 ms.
[[nodiscard]] int AvifFrameDelayMs(std::uint32_t duration, std::uint32_t timescale);

// The CIE xy chromaticities of H.273's colour primaries: red, green, blue and white, in that order.
// Nothing for codes it does not list, or that name sRGB's own (1) or none (2).
struct CicpChromaticities {
    double red[2], green[2], blue[2], white[2];
};
[[nodiscard]] std::optional<CicpChromaticities> CicpPrimaries(std::uint16_t code);

}  // namespace lc::platform
