#!/usr/bin/env python3
"""Writes a HEIC laid out as a phone writes its photos: the picture in a grid of HEVC tiles, each a
picture of its own that Debian's heif-enc codes, put together by a `grid` item whose output size
crops the last row and column of tiles; with an `irot` turn, a Display P3 `colr` and an embedded
thumbnail (a `thmb` reference to the grid).

    make_heif_grid.py <picture.png> <out.heic> [--tile 512] [--irot 3] [--quality 60] [--primaries 12]
                      [--transfer 13] [--thumbnail other.png]

The picture's pixels are taken as Display P3 as they are (or sRGB: `--primaries 1`), 8 bits a
sample. The tiles' planes are coded with BT.601 over the full range (heif-enc's own choice), which
the `colr` says, with P3's primaries and sRGB's curve (or an HDR picture's: `--transfer 16`). heif-enc and ImageMagick's convert do the coding and cutting; this writes the boxes."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

from isobox import box, find, full_box, read_iloc  # beside this script


def coded(path):
    """The hvcC box (whole) and the coded data of a one-picture HEIC that heif-enc wrote."""
    data = open(path, 'rb').read()
    _, _, meta_body, meta_end = find(data, 0, len(data), b'meta')
    children = meta_body + 4
    _, _, pitm_body, _ = find(data, children, meta_end, b'pitm')
    primary = struct.unpack_from('>H', data, pitm_body + 4)[0]
    _, _, iprp_body, iprp_end = find(data, children, meta_end, b'iprp')
    _, _, ipco_body, ipco_end = find(data, iprp_body, iprp_end, b'ipco')
    _, hvcc, _, hvcc_end = find(data, ipco_body, ipco_end, b'hvcC')
    _, _, iloc_body, _ = find(data, children, meta_end, b'iloc')
    placed = read_iloc(data, iloc_body).get(primary)
    if placed:
        method, extents = placed
        if method != 0:
            sys.exit(f'{path}: the picture is not stored in the file\'s data')
        return data[hvcc:hvcc_end], b''.join(data[at:at + length] for at, length in extents)
    sys.exit(f'{path}: no location for the picture')


def size_of(path):
    out = subprocess.run(['identify', '-format', '%w %h', path], check=True, capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.split())


def main():
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument('picture')
    args.add_argument('out')
    args.add_argument('--tile', type=int, default=512)
    args.add_argument('--irot', type=int, default=3, help='anticlockwise quarter turns')
    args.add_argument('--quality', type=int, default=60)
    args.add_argument('--thumbnail', help='the picture the thumbnail is made from (the picture itself when not given)')
    args.add_argument('--primaries', type=int, default=12, help="the colr's: 12 Display P3, 1 sRGB")
    args.add_argument('--transfer', type=int, default=13, help="the colr's: 13 sRGB, 16 PQ, 18 HLG")
    a = args.parse_args()
    width, height = size_of(a.picture)
    columns, rows = -(-width // a.tile), -(-height // a.tile)

    with tempfile.TemporaryDirectory() as work:
        # The picture grown to whole tiles, cut into tiles.
        subprocess.run(['convert', a.picture, '-background', 'black', '-gravity', 'northwest', '-extent',
                        f'{columns * a.tile}x{rows * a.tile}', '-crop', f'{a.tile}x{a.tile}', '+repage',
                        '-depth', '8', 'PNG24:' + os.path.join(work, 'tile-%03d.png')], check=True)
        tiles = []
        for i in range(columns * rows):
            png, heic = os.path.join(work, f'tile-{i:03d}.png'), os.path.join(work, f'tile-{i:03d}.heic')
            subprocess.run(['heif-enc', '-q', str(a.quality), '-o', heic, png], check=True, stdout=subprocess.DEVNULL)
            tiles.append(coded(heic))
        # The thumbnail: the picture at 320 pixels across, as phones keep beside it.
        small, small_heic = os.path.join(work, 'thumb.png'), os.path.join(work, 'thumb.heic')
        subprocess.run(['convert', a.thumbnail or a.picture, '-resize', f'{320}x{320 * height // width}!',
                        'PNG24:' + small], check=True)
        subprocess.run(['heif-enc', '-q', '50', '-o', small_heic, small], check=True, stdout=subprocess.DEVNULL)
        thumb = coded(small_heic)
        thumb_size = size_of(small)

    # Items: 1 the grid (primary), 2.. the tiles in rows, then the thumbnail.
    grid_id, first_tile, thumb_id = 1, 2, 2 + len(tiles)
    # Properties, numbered from 1: one hvcC for every tile that codes alike, the tiles' ispe, the
    # grid's ispe, colr, irot, then the thumbnail's hvcC and ispe.
    hvccs = []
    for hvcc, _ in tiles:
        if hvcc not in hvccs:
            hvccs.append(hvcc)
    nclx = box(b'colr', b'nclx' + struct.pack('>HHHB', a.primaries, a.transfer, 6, 0x80))
    props = hvccs + [full_box(b'ispe', 0, 0, struct.pack('>II', a.tile, a.tile)),
                     full_box(b'ispe', 0, 0, struct.pack('>II', width, height)),
                     nclx,
                     box(b'irot', bytes([a.irot & 3])),
                     thumb[0],
                     full_box(b'ispe', 0, 0, struct.pack('>II', *thumb_size))]
    n = len(hvccs)
    tile_ispe, grid_ispe, colr, irot, thumb_hvcc, thumb_ispe = n + 1, n + 2, n + 3, n + 4, n + 5, n + 6

    def association(index, essential):
        return bytes([(0x80 if essential else 0) | index])

    entries = [(grid_id, [association(grid_ispe, False), association(colr, False), association(irot, True)])]
    for i, (hvcc, _) in enumerate(tiles):
        entries.append((first_tile + i, [association(hvccs.index(hvcc) + 1, True), association(tile_ispe, False)]))
    # The thumbnail is turned as the picture is (phones give it the same irot).
    entries.append((thumb_id, [association(thumb_hvcc, True), association(thumb_ispe, False), association(colr, False),
                               association(irot, True)]))
    ipma = full_box(b'ipma', 0, 0, struct.pack('>I', len(entries)) + b''.join(
        struct.pack('>HB', item, len(assoc)) + b''.join(assoc) for item, assoc in entries))
    iprp = box(b'iprp', box(b'ipco', b''.join(props)) + ipma)

    def infe(item, kind, hidden=False):
        return full_box(b'infe', 2, 1 if hidden else 0, struct.pack('>HH4s', item, 0, kind) + b'\0')

    infes = [infe(grid_id, b'grid')] + [infe(first_tile + i, b'hvc1', hidden=True) for i in range(len(tiles))]
    infes.append(infe(thumb_id, b'hvc1'))
    iinf = full_box(b'iinf', 0, 0, struct.pack('>H', len(infes)) + b''.join(infes))
    tile_ids = [first_tile + i for i in range(len(tiles))]
    iref = full_box(b'iref', 0, 0,
                    box(b'dimg', struct.pack('>HH', grid_id, len(tile_ids)) + b''.join(struct.pack('>H', t) for t in tile_ids)) +
                    box(b'thmb', struct.pack('>HHH', thumb_id, 1, grid_id)))
    grid = bytes([0, 0, rows - 1, columns - 1]) + struct.pack('>HH', width, height)
    payloads = [(grid_id, grid)] + [(first_tile + i, data) for i, (_, data) in enumerate(tiles)] + [(thumb_id, thumb[1])]

    ftyp = box(b'ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')

    def meta_with(first_offset):
        entries, at = [], first_offset
        for item, data in payloads:
            entries.append(struct.pack('>HHHII', item, 0, 1, at, len(data)))
            at += len(data)
        iloc = full_box(b'iloc', 0, 0, bytes([0x44, 0x00]) + struct.pack('>H', len(entries)) + b''.join(entries))
        hdlr = full_box(b'hdlr', 0, 0, struct.pack('>I4s12s', 0, b'pict', b'') + b'\0')
        pitm = full_box(b'pitm', 0, 0, struct.pack('>H', grid_id))
        return full_box(b'meta', 0, 0, hdlr + pitm + iloc + iinf + iref + iprp)

    meta = meta_with(0)
    start = len(ftyp) + len(meta) + 8  # the data begins after the mdat box's header
    meta = meta_with(start)
    body = b''.join(data for _, data in payloads)
    with open(a.out, 'wb') as f:
        f.write(ftyp + meta + box(b'mdat', body))


if __name__ == '__main__':
    main()
