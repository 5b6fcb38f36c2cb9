// A phone's photo is a grid of tiles: it is decoded tile by tile straight into the bitmap, each
// tile scaled into its place, so that the whole picture is never held at its natural size.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <optional>

#include "platform/win32/decoding/DecodeRequest.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/formats/heif/HeifApi.h"

namespace lc::win32 {

// A grid of tiles (how phones write their photos) as the picture shows it: the tiles in rows and
// columns after the file's turn and mirror, and how much of the first column and row lies outside
// the picture (the grid's spare pixels, which a turn or mirror can bring to the top or left).
struct TileLayout {
    heif_image_tiling shown{};
    std::uint32_t left = 0, top = 0;
};

// Whether the picture is a grid that uses one tile more than once. libheif decodes a grid's tiles on
// several threads at once, but one coded item's decodes take turns (our libheif patch: the item's
// one decoder holds the data of the decode in progress), so such a grid gains nothing from threads
// and is decoded on one. Cells that reach one coded item through items of their own (`iden`) have
// ids of their own: they take turns inside libheif too, whoever decodes them.
[[nodiscard]] bool RepeatsATile(const HeifApi& heif, const heif_image_handle* handle);

// The grid's layout, when the picture is a grid of at least 2x2 tiles of distinct items, not cropped.
// libheif 1.19 gives the tiles as shown, but reckons the spare pixels from the part of the last tile
// in use: they are worked out here from where the shown grid's corners lie in the stored one.
[[nodiscard]] std::optional<TileLayout> GridLayout(const HeifApi& heif, const heif_image_handle* handle, int width,
                                                   int height);

// A grid decoded tile by tile: each tile (a picture of its own, 512x512 in a phone's photo) is
// decoded alone, turned into RGB and scaled straight into its place in the bitmap, on as many
// threads as there are cores. Only the bitmap and the tiles being decoded are held, never the whole
// picture at its natural size, and a picture no longer wanted stops at the next tile. Each tile
// scales on its own to exactly what scaling the whole picture gives, as the scaler averages areas
// and every tile's edges fall on whole pixels of the bitmap; false (nothing done) when they would not.
[[nodiscard]] bool DecodeTiles(const HeifApi& heif, const heif_image_handle* handle,
                               const heif_decoding_options* options, const TileLayout& l, ScaledRows& rows,
                               const DecodeRequest& request);

}  // namespace lc::win32
