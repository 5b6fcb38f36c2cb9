/*
 * Reads a HEIF grid's stored (index 0) and shown (index 1) tilings and decodes the grid tile by
 * tile into a ScaledRows bitmap. GridLayout checks that the shown grid is the stored one, only
 * turned or mirrored, with every cell a distinct item. From where the shown first tile's
 * neighbours lie in the stored grid, it works out how many spare pixels precede the first shown
 * column and row. DecodeTiles takes that TileLayout and places every shown tile by its position
 * minus those spare pixels. It decodes, scales and colour-converts tiles on several threads that
 * draw tile indices from one atomic counter, and rethrows the first failure only after all threads
 * have joined. RepeatsATile only reports whether any stored cell's id occurs twice.
 */
#include "platform/win32/decoding/formats/heif/HeifTiles.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/picture/Resample.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/formats/heif/BgrRows.h"

namespace lc::win32 {

bool RepeatsATile(const HeifApi& heif, const heif_image_handle* handle) {
    heif_image_tiling t{};
    t.version = 1;
    // A grid of fewer than 2 or more than 4096 cells counts as no repeat. The products are taken
    // in 64 bits so they cannot overflow.
    if (heif.heif_image_handle_get_image_tiling(handle, 0, &t).code != heif_error_Ok ||
        std::uint64_t{t.num_columns} * t.num_rows < 2 || std::uint64_t{t.num_columns} * t.num_rows > 4096)
        return false;
    std::vector<heif_item_id> ids;
    for (std::uint32_t y = 0; y < t.num_rows; ++y)
        for (std::uint32_t x = 0; x < t.num_columns; ++x) {
            heif_item_id id = 0;
            if (heif.heif_image_handle_get_grid_image_tile_id(handle, 0, x, y, &id).code != heif_error_Ok) return false;
            ids.push_back(id);
        }
    // Sorting puts equal ids side by side, so adjacent_find finds any repeat. For example, {7, 3,
    // 7} becomes {3, 7, 7}.
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

std::optional<TileLayout> GridLayout(const HeifApi& heif, const heif_image_handle* handle, int width, int height) {
    heif_image_tiling stored{};
    TileLayout l;
    stored.version = l.shown.version = 1;
    if (heif.heif_image_handle_get_image_tiling(handle, 0, &stored).code != heif_error_Ok ||
        heif.heif_image_handle_get_image_tiling(handle, 1, &l.shown).code != heif_error_Ok)
        return std::nullopt;
    const heif_image_tiling& s = stored;
    // These are the unused pixels past the picture in the last stored column. For example, 8
    // columns of 512 give 4096, so a 4032-wide picture leaves 64.
    const std::uint64_t spareX = std::uint64_t{s.num_columns} * s.tile_width - s.image_width;
    const std::uint64_t spareY = std::uint64_t{s.num_rows} * s.tile_height - s.image_height;
    // The grid must cover the picture with less than one tile to spare on each axis, so only the
    // last stored column and row hold spare pixels.
    if (s.number_of_extra_dimensions != 0 || s.num_columns < 2 || s.num_rows < 2 || s.tile_width == 0 ||
        s.tile_height == 0 || std::uint64_t{s.num_columns} * s.num_rows > 4096 ||
        std::uint64_t{s.num_columns} * s.tile_width < s.image_width || spareX >= s.tile_width ||
        std::uint64_t{s.num_rows} * s.tile_height < s.image_height || spareY >= s.tile_height)
        return std::nullopt;
    // A shown width equal to the stored height is read as a quarter turn. The checks below then
    // expect the shown grid to swap columns with rows and tile width with tile height.
    const bool across = l.shown.image_width == s.image_height;  // a quarter turn
    if (l.shown.image_width != static_cast<std::uint32_t>(width) ||
        l.shown.image_height != static_cast<std::uint32_t>(height) ||
        (across ? l.shown.image_height != s.image_width
                : l.shown.image_width != s.image_width || l.shown.image_height != s.image_height) ||
        l.shown.num_columns != (across ? s.num_rows : s.num_columns) ||
        l.shown.num_rows != (across ? s.num_columns : s.num_rows) ||
        l.shown.tile_width != (across ? s.tile_height : s.tile_width) ||
        l.shown.tile_height != (across ? s.tile_width : s.tile_height))
        return std::nullopt;  // cropped, or not what the grid says
    // Maps each stored cell's item id to its stored column and row. A repeated id fails emplace,
    // and with it the layout.
    std::map<heif_item_id, std::pair<std::int64_t, std::int64_t>> where;
    for (std::uint32_t y = 0; y < s.num_rows; ++y)
        for (std::uint32_t x = 0; x < s.num_columns; ++x) {
            heif_item_id id = 0;
            if (heif.heif_image_handle_get_grid_image_tile_id(handle, 0, x, y, &id).code != heif_error_Ok ||
                !where.emplace(id, std::pair<std::int64_t, std::int64_t>(x, y)).second)
                return std::nullopt;
        }
    // Finds where a shown cell's tile sits in the stored grid, through its item id.
    const auto stored_at = [&](std::uint32_t x,
                               std::uint32_t y) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        heif_item_id id = 0;
        if (heif.heif_image_handle_get_grid_image_tile_id(handle, 1, x, y, &id).code != heif_error_Ok)
            return std::nullopt;
        const auto it = where.find(id);
        if (it == where.end()) return std::nullopt;
        return it->second;
    };
    // The tiles right of and below the first say which way the shown rows and columns run. (libheif
    // 1.19 checks a shown tile's place against the stored grid's columns and rows, so a turned
    // grid's last shown row or column cannot be asked for; the neighbours of the first always can.)
    const auto origin = stored_at(0, 0), right = stored_at(1, 0), down = stored_at(0, 1);
    if (!origin || !right || !down) return std::nullopt;
    // The stored side that the shown left (top) side was: its spare pixels, if it has any.
    const auto spareBefore = [&](const std::pair<std::int64_t, std::int64_t>& to) -> std::optional<std::uint32_t> {
        // A neighbour that differs diagonally means the shown grid is no plain turn or mirror of
        // the stored one.
        const std::int64_t dx = to.first - origin->first, dy = to.second - origin->second;
        if (dx != 0 && dy != 0) return std::nullopt;
        // When the neighbour lies further on, the shown axis runs forward, so its spare pixels
        // come last and none precede the first tile. When it lies back, the stored last column or
        // row is shown first. For example, a horizontal mirror gives dx -1, so left becomes
        // spareX, 64 above.
        if (dx > 0 || dy > 0) return 0;
        return static_cast<std::uint32_t>(dx < 0 ? spareX : spareY);
    };
    const auto left = spareBefore(*right), top = spareBefore(*down);
    if (!left || !top) return std::nullopt;
    l.left = *left, l.top = *top;
    return l;
}

bool DecodeTiles(const HeifApi& heif, const heif_image_handle* handle, const heif_decoding_options* options,
                 const TileLayout& l, ScaledRows& rows, const DecodeRequest& request) {
    // The bitmap is eighths/8 of the natural size. `whole` requires a value times eighths to be a
    // multiple of 8. For example, eighths 3 and tile 512 give 1536, which scales to 192 and
    // passes, while a 4033-wide picture gives 12,099 and fails.
    const int eighths = rows.eighths();
    const auto whole = [eighths](std::uint64_t v) { return v * static_cast<std::uint64_t>(eighths) % 8 == 0; };
    const heif_image_tiling& t = l.shown;
    if (!whole(t.image_width) || !whole(t.image_height) || !whole(t.tile_width) || !whole(t.tile_height) ||
        !whole(l.left) || !whole(l.top))
        return false;
    const Pixels& canvas = rows.pixels();
    const ColourConversion* const colours = rows.ColoursByParts();
    const auto scaled = [eighths](std::int64_t v) { return static_cast<int>(v * eighths / 8); };
    const std::uint32_t count = t.num_columns * t.num_rows;
    // `next` hands each tile index to exactly one thread. `stop` makes the other threads quit at
    // their next tile once one has failed.
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failure;
    std::exception_ptr error;

    const auto work = [&] {
        try {
            // One row of a tile as 3-byte BGR pixels, reused by this thread for every tile it
            // takes.
            std::vector<std::uint8_t> bgr(static_cast<std::size_t>(t.tile_width) * 3);
            for (;;) {
                if (stop.load() || CancelRaised(request.cancel)) return;
                const std::uint32_t i = next.fetch_add(1);
                if (i >= count) return;
                // Tiles are numbered row by row over the shown grid, so index i is column i %
                // num_columns and row i / num_columns.
                const std::uint32_t tile[2] = {i % t.num_columns, i / t.num_columns};
                // The tile's left edge in picture pixels. The first column starts at -left, so
                // with left 64 it covers -64 to 447 and its first 64 pixels are cut by fromX.
                const std::int64_t x0 = std::int64_t{tile[0]} * t.tile_width - l.left;
                const std::int64_t y0 = std::int64_t{tile[1]} * t.tile_height - l.top;
                const int fromX = static_cast<int>(std::max<std::int64_t>(0, -x0));
                const int fromY = static_cast<int>(std::max<std::int64_t>(0, -y0));
                // Clips the last column and row to the picture. For example, with a 4032-wide
                // picture, the tile at x0 3584 keeps 448 pixels.
                const int toX = static_cast<int>(std::min<std::int64_t>(t.tile_width, t.image_width - x0));
                const int toY = static_cast<int>(std::min<std::int64_t>(t.tile_height, t.image_height - y0));
                // A tile made only of spare pixels is skipped.
                if (toX <= fromX || toY <= fromY) continue;
                BgrRows tileRows(heif, handle, options, tile, static_cast<int>(t.tile_width),
                                 static_cast<int>(t.tile_height));
                // Both edges are scaled from whole-pixel positions, so neighbouring tiles meet
                // without gap or overlap.
                const int outX = scaled(x0 + fromX), outY = scaled(y0 + fromY);
                const int outW = scaled(x0 + toX) - outX, outH = scaled(y0 + toY) - outY;
                {
                    // The scaler writes straight into the canvas at (outX, outY) with the canvas
                    // stride. Its braces end it before the colour conversion below runs over the
                    // same rows.
                    platform::RowResampler scaler(toX - fromX, toY - fromY, outW, outH, canvas.row(outY) + outX * 3,
                                                  canvas.stride(), request.background);
                    for (int y = fromY; y < toY; ++y) {
                        tileRows.Row(y, bgr.data());
                        // Skips the spare pixels at the tile's left. The scaler takes only toX -
                        // fromX pixels.
                        scaler.PushBgr(bgr.data() + fromX * 3);
                    }
                }
                // The tile's colours while its pixels are at hand, on this thread.
                if (colours)
                    for (int y = outY; y < outY + outH; ++y)
                        colours->Convert(canvas.row(y) + outX * 3, canvas.row(y) + outX * 3, outW);
            }
        } catch (...) {
            // Only the first exception is kept. Setting `stop` lets the other threads finish their
            // current tile and return.
            const std::lock_guard<std::mutex> held(failure);
            if (!error) error = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    // hardware_concurrency may return 0, hence the floor of 1. Threads never outnumber tiles.
    const unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), count);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            // A thread that cannot be started only means fewer helpers. The calling thread works
            // as well.
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads
        }
    }
    work();
    for (auto& h : helpers) h.join();
    // Rethrown only after every helper has joined, since they all use this function's locals.
    if (error) std::rethrow_exception(error);
    // Workers that saw a cancel only stopped taking tiles. The cancel is left to CheckCancel here.
    CheckCancel(request);
    return true;
}

}  // namespace lc::win32
