/*
 * Scales 24-bit BGR pixels in two separable passes with fixed-point weights. Taps works out, for
 * each target column or row, the run of source pixels it draws on and their weights. A horizontal
 * pass turns each source row into a 16-bit row at the target width, and a vertical pass blends
 * those rows into output bytes. ResampleBgr24Part does this for a rectangle of the target from a
 * whole source in memory; RowResampler does it for rows pushed one at a time, keeping its taps and
 * a ring of horizontally scaled rows as state. EnlargeBgr24Part samples instead of averaging,
 * TurnBgr24 turns by quarters, and LayOnBackground flattens alpha onto a colour before scaling.
 */
#include "platform/picture/Resample.h"

#include <algorithm>
#include <vector>

namespace lc::platform {

namespace {

// Weights have 14 fractional bits, so kOne stands for a whole weight of 1. A byte times a weight
// (at most 255 x 16384) fits 32 bits, and so does a 16-bit row value times a weight (at most 65280
// x 16384).
constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

// One target pixel's run of source pixels: `count` consecutive pixels from `first`, whose weights
// are `count` entries of the weights vector starting at `offset`.
struct Tap {
    int first;  // first source index
    int count;
    int offset;  // into the weights
};
using TapList = std::vector<Tap>;

// For each target index, the source indices it covers and their weights (summing to kOne).
void Taps(int srcLen, int dstLen, std::vector<Tap>& taps, std::vector<int>& weights) {
    taps.resize(static_cast<std::size_t>(dstLen));
    weights.clear();
    // When shrinking, target pixel d covers the source span [d*scale, (d+1)*scale). For example, 3
    // source pixels to 2 gives scale 1.5: pixel 0 takes source 0 wholly and half of source 1
    // (weights 10923 and 5461), and pixel 1 takes the other half of 1 and all of 2 (weights 5462
    // and 10922).
    const double scale = static_cast<double>(srcLen) / dstLen;
    for (int d = 0; d < dstLen; ++d) {
        double from = d * scale, to = (d + 1) * scale;
        if (scale < 1) {  // enlarging: blend the two nearest source pixels
            // Centres line up. For 2 source pixels to 4, target 1 has centre 0.25 and spans [0.25,
            // 1.25), giving 12288 to source 0 and 4096 to source 1. Target 0, whose centre is
            // -0.25, is held at 0 and takes source 0 alone.
            const double centre = (d + 0.5) * scale - 0.5;
            from = std::max(0.0, centre), to = from + 1;
        }
        int first = static_cast<int>(from);
        // The small margin stops a span that ends exactly on a pixel boundary, such as 1.5 to 3,
        // from taking the pixel that starts there. The clamps below keep at least one pixel, and
        // keep it inside the row.
        int last = std::min(srcLen - 1, static_cast<int>(to - 1e-9));
        first = std::min(first, srcLen - 1);
        last = std::max(last, first);
        const auto offset = static_cast<int>(weights.size());
        // Weights from the running total of the coverage, so they always add up to kOne.
        double covered = 0;
        int given = 0;
        for (int s = first; s <= last; ++s) {
            covered += std::max(0.0, std::min<double>(to, s + 1) - std::max<double>(from, s));
            const int upto = s == last ? kOne : static_cast<int>(covered / (to - from) * kOne + 0.5);
            weights.push_back(upto - given);
            given = upto;
        }
        taps[static_cast<std::size_t>(d)] = {first, last - first + 1, offset};
    }
}

// The horizontal pass over one source row, when every target pixel takes exactly N source pixels
// (fewer are padded with zero weights): a fixed count the compiler unrolls.
template <int N>
void ScaleRowFixed(const std::uint8_t* row, const int* firsts, const int* weights, int width, std::uint16_t* out) {
    // The weights run N per target pixel, so `weights` steps by N after each one; `firsts` has
    // already placed all N pixels inside the row.
    for (int x = 0; x < width; ++x, weights += N) {
        const std::uint8_t* p = row + firsts[x] * 3;
        // Sums reach at most 255 x 16384. Shifting by 6, with half of 64 added first, rounds them
        // to 0..65280: the byte value with 8 fractional bits kept.
        std::uint32_t b = 0, g = 0, r = 0;
        for (int i = 0; i < N; ++i) {
            const auto w = static_cast<std::uint32_t>(weights[i]);
            b += p[i * 3 + 0] * w, g += p[i * 3 + 1] * w, r += p[i * 3 + 2] * w;
        }
        // 8 fractional bits survive into the second pass.
        out[x * 3 + 0] = static_cast<std::uint16_t>((b + (1 << (kShift - 9))) >> (kShift - 8));
        out[x * 3 + 1] = static_cast<std::uint16_t>((g + (1 << (kShift - 9))) >> (kShift - 8));
        out[x * 3 + 2] = static_cast<std::uint16_t>((r + (1 << (kShift - 9))) >> (kShift - 8));
    }
}

using FixedScaler = void (*)(const std::uint8_t*, const int*, const int*, int, std::uint16_t*);
constexpr int kMostFixed = 8;
// The table is indexed by tap count. Entry 0 is never chosen, since every column has at least one
// tap; counts above kMostFixed take the general loop instead.
constexpr FixedScaler kFixed[kMostFixed + 1] = {nullptr,          ScaleRowFixed<1>, ScaleRowFixed<2>,
                                                ScaleRowFixed<3>, ScaleRowFixed<4>, ScaleRowFixed<5>,
                                                ScaleRowFixed<6>, ScaleRowFixed<7>, ScaleRowFixed<8>};

}  // namespace

void ResampleBgr24(const std::uint8_t* src, int sw, int sh, int sstride, std::uint8_t* dst, int dw, int dh,
                   int dstride) {
    // The whole target is scaled as a single part.
    ResampleBgr24Part(src, sw, sh, sstride, dw, dh, {0, 0, dw, dh}, dst, dstride);
}

void ResampleBgr24Part(const std::uint8_t* src, int sw, int sh, int sstride, int dw, int dh, PartOf part,
                       std::uint8_t* dst, int dstride) {
    // Any empty size leaves dst untouched.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // The part is clipped to the target, and a part lying wholly outside it writes nothing.
    part.x = std::clamp(part.x, 0, dw);
    part.y = std::clamp(part.y, 0, dh);
    part.width = std::clamp(part.width, 0, dw - part.x);
    part.height = std::clamp(part.height, 0, dh - part.y);
    if (part.width == 0 || part.height == 0) return;
    std::vector<Tap> xt, yt;
    std::vector<int> xw, yw;
    // Taps are worked out for the whole target, so a part's pixels equal the matching pixels of a
    // full resample.
    Taps(sw, dw, xt, xw);
    Taps(sh, dh, yt, yw);

    // Source rows go through the horizontal pass once each, as the output rows reach them, into a
    // ring of 16-bit rows kept at higher precision: no more rows are held than one output row
    // needs.
    const int pw = part.width;
    const std::size_t rowValues = static_cast<std::size_t>(pw) * 3;
    int ring = 1;
    // The ring is as deep as the widest vertical tap in the part. Each output row's source rows
    // are consecutive and start no earlier than the previous row's, so rows first..first+count-1
    // always fall into different slots of sy % ring.
    for (int y = part.y; y < part.y + part.height; ++y) ring = std::max(ring, yt[static_cast<std::size_t>(y)].count);
    std::vector<std::uint16_t> rowsHeld(rowValues * static_cast<std::size_t>(ring));
    int next = yt[static_cast<std::size_t>(part.y)].first;  // the next source row to scale
    // The taps of the columns wanted, all the same length: each starts early enough to stay inside
    // the row, and the pixels it need not take get no weight.
    int taps = 1;
    for (int x = 0; x < pw; ++x) taps = std::max(taps, xt[static_cast<std::size_t>(part.x + x)].count);
    taps = std::min(taps, sw);
    std::vector<int> firsts(static_cast<std::size_t>(pw));
    std::vector<int> padded(static_cast<std::size_t>(pw) * static_cast<std::size_t>(taps), 0);
    for (int x = 0; x < pw; ++x) {
        const Tap& t = xt[static_cast<std::size_t>(part.x + x)];
        // Moving `first` back keeps all `taps` pixels inside the row. With sw 10 and 3 taps, a
        // column whose only source pixel is 9 starts at 7 and puts its weight in slot 2, while
        // slots 0 and 1 stay 0.
        const int first = std::min(t.first, sw - taps);
        firsts[static_cast<std::size_t>(x)] = first;
        for (int i = 0; i < t.count; ++i)
            padded[static_cast<std::size_t>(x) * static_cast<std::size_t>(taps) +
                   static_cast<std::size_t>(t.first - first + i)] = xw[static_cast<std::size_t>(t.offset + i)];
    }
    // With up to kMostFixed taps, every column goes through the unrolled scaler. Wider taps, as in
    // a large shrink, use the loop below with each column's own count.
    const FixedScaler fixed = taps <= kMostFixed ? kFixed[taps] : nullptr;
    const auto scaleRow = [&](int sy) {
        const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(sy) * sstride;
        // Row sy goes into slot sy % ring, overwriting a row that no later output row still needs.
        std::uint16_t* out = rowsHeld.data() + static_cast<std::size_t>(sy % ring) * rowValues;
        if (fixed) {
            fixed(row, firsts.data(), padded.data(), pw, out);
            return;
        }
        for (int x = 0; x < pw; ++x) {
            const Tap& t = xt[static_cast<std::size_t>(part.x + x)];
            std::uint32_t b = 0, g = 0, r = 0;
            for (int i = 0; i < t.count; ++i) {
                const std::uint8_t* p = row + (t.first + i) * 3;
                const auto w = static_cast<std::uint32_t>(xw[static_cast<std::size_t>(t.offset + i)]);
                b += p[0] * w, g += p[1] * w, r += p[2] * w;
            }
            // 8 fractional bits survive into the second pass.
            out[x * 3 + 0] = static_cast<std::uint16_t>((b + (1 << (kShift - 9))) >> (kShift - 8));
            out[x * 3 + 1] = static_cast<std::uint16_t>((g + (1 << (kShift - 9))) >> (kShift - 8));
            out[x * 3 + 2] = static_cast<std::uint16_t>((r + (1 << (kShift - 9))) >> (kShift - 8));
        }
    };
    // Vertical pass.
    std::vector<std::uint32_t> acc(rowValues);
    // Output row y of the part is written at dst + y x dstride, so dst holds the part alone, not
    // the whole target.
    for (int y = 0; y < part.height; ++y) {
        const Tap& t = yt[static_cast<std::size_t>(part.y + y)];
        // Taps only move forward, so the rows before t.first are no longer needed.
        next = std::max(next, t.first);
        // Each source row is scaled once, in order, just before the first output row that needs
        // it.
        for (; next < t.first + t.count; ++next) scaleRow(next);
        std::fill(acc.begin(), acc.end(), 0u);
        for (int i = 0; i < t.count; ++i) {
            const auto w = static_cast<std::uint32_t>(yw[static_cast<std::size_t>(t.offset + i)]);
            const std::uint16_t* in = rowsHeld.data() + static_cast<std::size_t>((t.first + i) % ring) * rowValues;
            // A 16-bit value (at most 65280) times weights that sum to kOne stays under 2^31.
            for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += in[k] * w;
        }
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstride;
        for (std::size_t k = 0; k < acc.size(); ++k) {
            // Shifting by 22 removes both the 14 weight bits and the 8 fractional bits, rounding
            // to nearest; the min holds the result to a byte.
            const std::uint32_t v = (acc[k] + (1u << (kShift + 7))) >> (kShift + 8);
            out[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
        }
    }
}

void EnlargeBgr24Part(const std::uint8_t* src, int sw, int sh, int sstride, int dw, int dh, PartOf part,
                      std::uint8_t* dst, int dstride, bool smooth) {
    // The same empty-size rule applies as in ResampleBgr24Part, but here the part is used as
    // given, without clipping.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Where each target column samples the source: the pixel to its left (or the one it lies in)
    // and, smoothly, how far towards the next one, in 256ths.
    struct Sample {
        int first, second, weight;
    };
    const auto samples = [smooth](int srcLen, int dstLen, int from, int count) {
        std::vector<Sample> out(static_cast<std::size_t>(std::max(0, count)));
        for (int i = 0; i < count; ++i) {
            const int d = from + i;
            if (!smooth) {
                const int s =
                    static_cast<int>(std::min<long long>(srcLen - 1, static_cast<long long>(d) * srcLen / dstLen));
                out[static_cast<std::size_t>(i)] = {s, s, 0};
                continue;
            }
            // When smoothing, pixel centres map onto pixel centres, and the position is held
            // inside the source so edge pixels repeat. For 2 to 4, target 1 lands at 0.25: source
            // 0 with weight 64. At the last pixel, `second` equals `first`.
            const double at = (d + 0.5) * srcLen / dstLen - 0.5;
            const double clamped = std::clamp(at, 0.0, static_cast<double>(srcLen - 1));
            const int s = std::min(srcLen - 1, static_cast<int>(clamped));
            const int w = static_cast<int>((clamped - s) * 256 + 0.5);
            out[static_cast<std::size_t>(i)] = {s, std::min(srcLen - 1, s + 1), std::min(256, w)};
        }
        return out;
    };
    const std::vector<Sample> xs = samples(sw, dw, part.x, part.width);
    const std::vector<Sample> ys = samples(sh, dh, part.y, part.height);
    for (int y = 0; y < part.height; ++y) {
        const Sample sy = ys[static_cast<std::size_t>(y)];
        const std::uint8_t* r0 = src + static_cast<std::size_t>(sy.first) * sstride;
        const std::uint8_t* r1 = src + static_cast<std::size_t>(sy.second) * sstride;
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * dstride;
        for (int x = 0; x < part.width; ++x) {
            const Sample sx = xs[static_cast<std::size_t>(x)];
            const std::uint8_t* a = r0 + sx.first * 3;
            if (!smooth) {
                out[0] = a[0], out[1] = a[1], out[2] = a[2];
                out += 3;
                continue;
            }
            const std::uint8_t* b = r0 + sx.second * 3;
            const std::uint8_t* c = r1 + sx.first * 3;
            const std::uint8_t* d = r1 + sx.second * 3;
            const int wx = sx.weight, wy = sy.weight;
            for (int k = 0; k < 3; ++k) {
                const int top = a[k] * (256 - wx) + b[k] * wx;
                const int bottom = c[k] * (256 - wx) + d[k] * wx;
                // Each one-way blend is in 256ths, and the two together are in 65536ths. Adding
                // 32768 rounds to nearest, and the largest total, 255 x 65536, still fits an int.
                out[k] = static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
            out += 3;
        }
    }
}

void TurnBgr24(const std::uint8_t* src, int w, int h, int sstride, int quarters, std::uint8_t* dst, int dstride) {
    // Any count, negative ones included, comes to 0..3: -1 becomes 3, a quarter turn
    // anticlockwise.
    quarters = ((quarters % 4) + 4) % 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(y) * sstride;
        for (int x = 0; x < w; ++x, in += 3) {
            int tx = x, ty = y;
            switch (quarters) {
                // A quarter turn clockwise sends (x, y) to (h-1-y, x) in a picture h wide. In a 4
                // x 2 picture, the top-left pixel lands at (1, 0), the new top-right.
                case 1: tx = h - 1 - y, ty = x; break;
                case 2: tx = w - 1 - x, ty = h - 1 - y; break;
                case 3: tx = y, ty = w - 1 - x; break;
                default: break;
            }
            std::uint8_t* out = dst + static_cast<std::size_t>(ty) * dstride + static_cast<std::size_t>(tx) * 3;
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
    }
}

namespace {

// One layout's loop: the colour channels' places in the input pixel, B, G, R.
template <int B, int G, int R, bool Premultiplied>
bool Lay(const std::uint8_t* in, int width, const unsigned (&back)[3], std::uint8_t* out) {
    bool blended = false;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned a = in[3], rest = 255 - a;
        // `blended` stays false only if every pixel has alpha 255.
        if (rest != 0) blended = true;
        if constexpr (Premultiplied) {
            // A colour is itself plus what the alpha leaves of the background.
            out[0] = static_cast<std::uint8_t>(std::min(255u, in[B] + (back[0] * rest + 127) / 255));
            // The cap at 255 keeps a colour larger than its alpha within a byte, since
            // premultiplied input does not rule that case out.
            out[1] = static_cast<std::uint8_t>(std::min(255u, in[G] + (back[1] * rest + 127) / 255));
            out[2] = static_cast<std::uint8_t>(std::min(255u, in[R] + (back[2] * rest + 127) / 255));
        } else {
            // Straight alpha gives (colour x a + background x (255 - a) + 127) / 255, the weighted
            // mean rounded to nearest. Alpha 0 gives exactly the background, and alpha 255 exactly
            // the colour.
            out[0] = static_cast<std::uint8_t>((in[B] * a + back[0] * rest + 127) / 255);
            out[1] = static_cast<std::uint8_t>((in[G] * a + back[1] * rest + 127) / 255);
            out[2] = static_cast<std::uint8_t>((in[R] * a + back[2] * rest + 127) / 255);
        }
    }
    return blended;
}

}  // namespace

bool LayOnBackground(const std::uint8_t* in, AlphaPixels layout, int width, std::uint32_t background,
                     std::uint8_t* out) {
    // The background unpacks from the lowest byte up into B, G, R, so the blue of 0xRRGGBB comes
    // from its low byte.
    const unsigned back[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};  // B, G, R
    switch (layout) {
        // The template arguments are where B, G and R sit in the input pixel: RGBA keeps red at 0
        // and blue at 2.
        case AlphaPixels::Rgba: return Lay<2, 1, 0, false>(in, width, back, out);
        case AlphaPixels::Bgra: return Lay<0, 1, 2, false>(in, width, back, out);
        case AlphaPixels::PremultipliedBgra: return Lay<0, 1, 2, true>(in, width, back, out);
    }
    // This is reached only for a value outside the listed layouts, and nothing is written.
    return false;
}

RowResampler::RowResampler(int sw, int sh, int dw, int dh, std::uint8_t* dst, int dstride, std::uint32_t background)
    : srcWidth_(sw),
      srcHeight_(sh),
      dstWidth_(dw),
      dstHeight_(dh),
      dst_(dst),
      dstStride_(dstride),
      background_(background) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        srcHeight_ = 0;  // nothing to do: every push is ignored
        return;
    }
    TapList xt, yt;
    // Taps are made as in ResampleBgr24Part and copied into the class's own Tap type. The ring is
    // as deep as the widest vertical tap over the whole picture, since every output row will be
    // written.
    Taps(sw, dw, xt, xw_);
    Taps(sh, dh, yt, yw_);
    for (const auto& t : xt) xt_.push_back({t.first, t.count, t.offset});
    for (const auto& t : yt) {
        yt_.push_back({t.first, t.count, t.offset});
        ring_ = std::max(ring_, t.count);
    }
    const std::size_t values = static_cast<std::size_t>(dw) * 3;
    // bgr_ holds one source row, held_ holds ring_ rows at the target width, and acc_ holds one
    // output row of sums.
    bgr_.resize(static_cast<std::size_t>(sw) * 3);
    held_.resize(values * static_cast<std::size_t>(ring_));
    acc_.resize(values);
}

void RowResampler::PushBgr(const std::uint8_t* row) {
    if (Done()) return;
    // Exactly srcWidth x 3 bytes are copied from `row`.
    std::copy(row, row + bgr_.size(), bgr_.begin());
    Push();
}

void RowResampler::PushRgba(const std::uint8_t* row) {
    if (Done()) return;
    // Once any row has a pixel below full alpha, Blended() stays true.
    if (LayOnBackground(row, AlphaPixels::Rgba, srcWidth_, background_, bgr_.data())) blended_ = true;
    Push();
}

void RowResampler::Push() {
    const std::size_t values = static_cast<std::size_t>(dstWidth_) * 3;
    // The new row takes slot next_ % ring_, with the same rounding to 8 fractional bits as
    // ResampleBgr24Part, but every column goes through the general loop.
    std::uint16_t* out = held_.data() + static_cast<std::size_t>(next_ % ring_) * values;
    for (int x = 0; x < dstWidth_; ++x) {
        const Tap& t = xt_[static_cast<std::size_t>(x)];
        std::uint32_t b = 0, g = 0, r = 0;
        for (int i = 0; i < t.count; ++i) {
            const std::uint8_t* p = bgr_.data() + static_cast<std::size_t>(t.first + i) * 3;
            const auto w = static_cast<std::uint32_t>(xw_[static_cast<std::size_t>(t.offset + i)]);
            b += p[0] * w, g += p[1] * w, r += p[2] * w;
        }
        out[x * 3 + 0] = static_cast<std::uint16_t>((b + (1 << (kShift - 9))) >> (kShift - 8));
        out[x * 3 + 1] = static_cast<std::uint16_t>((g + (1 << (kShift - 9))) >> (kShift - 8));
        out[x * 3 + 2] = static_cast<std::uint16_t>((r + (1 << (kShift - 9))) >> (kShift - 8));
    }
    ++next_;
    // Every output row whose last source row has now come.
    while (nextOut_ < dstHeight_) {
        const Tap& t = yt_[static_cast<std::size_t>(nextOut_)];
        // Output rows come out in order, each only once its last source row has arrived. One push
        // may release none, or several: when enlarging, a single source row is the last for more
        // than one output row.
        if (t.first + t.count > next_) break;
        std::fill(acc_.begin(), acc_.end(), 0u);
        for (int i = 0; i < t.count; ++i) {
            const auto w = static_cast<std::uint32_t>(yw_[static_cast<std::size_t>(t.offset + i)]);
            const std::uint16_t* in = held_.data() + static_cast<std::size_t>((t.first + i) % ring_) * values;
            for (std::size_t k = 0; k < values; ++k) acc_[k] += in[k] * w;
        }
        // Unlike ResampleBgr24Part, dst_ is the whole target, and row nextOut_ is written at its
        // own place.
        std::uint8_t* o = dst_ + static_cast<std::ptrdiff_t>(nextOut_) * dstStride_;
        for (std::size_t k = 0; k < values; ++k) {
            const std::uint32_t v = (acc_[k] + (1u << (kShift + 7))) >> (kShift + 8);
            o[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
        }
        ++nextOut_;
    }
}

}  // namespace lc::platform
