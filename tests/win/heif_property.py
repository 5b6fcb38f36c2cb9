#!/usr/bin/env python3
"""Gives a HEIF file's primary picture one property more, as other writers store it:
`heif_property.py <in> <out> irot <turns>` turns it (anticlockwise quarter turns), as a phone that
saves its pictures unturned writes it; `heif_property.py <in> <out> nclx <primaries> <transfer>
<matrix> <full range 0|1>` says its colours in a `colr` box; `heif_property.py <in> <out> clap <width>
<height>` crops it to that size about its middle, with a clean aperture. Debian's heif-enc writes neither,
even when asked for a matrix and range, which it uses for the planes it codes. The item boxes
grow, so the file offsets in `iloc` that point past them move by as much."""
import struct
import sys

from isobox import boxes, find  # beside this script


def grow(data, box_start, by):
    """Adds `by` to a box's 32-bit size."""
    struct.pack_into('>I', data, box_start, struct.unpack_from('>I', data, box_start)[0] + by)


def add_property(data, prop):
    data = bytearray(data)
    _, meta, meta_body, meta_end = find(data, 0, len(data), b'meta')
    children = meta_body + 4
    _, _, pitm_body, _ = find(data, children, meta_end, b'pitm')
    primary = struct.unpack_from('>H' if data[pitm_body] == 0 else '>I', data, pitm_body + 4)[0]
    _, iprp, iprp_body, iprp_end = find(data, children, meta_end, b'iprp')
    _, ipco, ipco_body, ipco_end = find(data, iprp_body, iprp_end, b'ipco')
    _, ipma, ipma_body, ipma_end = find(data, iprp_body, iprp_end, b'ipma')
    index = sum(1 for _ in boxes(data, ipco_body, ipco_end)) + 1

    # The primary item's entry in ipma gets one association more.
    version, flags = data[ipma_body], struct.unpack_from('>I', data, ipma_body)[0] & 0xFFFFFF
    wide_item, wide_index = version >= 1, flags & 1
    at = ipma_body + 8
    for _ in range(struct.unpack_from('>I', data, ipma_body + 4)[0]):
        item = struct.unpack_from('>I' if wide_item else '>H', data, at)[0]
        at += 4 if wide_item else 2
        count = data[at]
        if item == primary:
            data[at] = count + 1
            end = at + 1 + count * (2 if wide_index else 1)
            data[end:end] = struct.pack('>H', 0x8000 | index) if wide_index else bytes([0x80 | index])
            added_ipma = 2 if wide_index else 1
            break
        at += 1 + count * (2 if wide_index else 1)
    else:
        sys.exit('the primary item has no properties')
    data[ipco_end:ipco_end] = prop  # ipco comes before ipma: the ipma edit above stays where it is
    delta = len(prop) + added_ipma
    grow(data, ipco, len(prop))
    grow(data, ipma + len(prop), added_ipma)
    grow(data, iprp, delta)
    grow(data, meta, delta)

    # File offsets of items stored after the item boxes move with them.
    _, _, iloc_body, _ = find(data, meta_body + 4, meta_end + delta, b'iloc')
    version = data[iloc_body]
    sizes = data[iloc_body + 4], data[iloc_body + 5]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    index_size = sizes[1] & 15 if version in (1, 2) else 0
    at = iloc_body + 6
    count = struct.unpack_from('>H' if version < 2 else '>I', data, at)[0]
    at += 2 if version < 2 else 4
    fmt = {0: None, 4: '>I', 8: '>Q'}

    def shift(pos, size):
        if fmt[size] and size:
            value = struct.unpack_from(fmt[size], data, pos)[0]
            if value >= meta:
                struct.pack_into(fmt[size], data, pos, value + delta)

    for _ in range(count):
        at += 2 if version < 2 else 4
        method = 0
        if version in (1, 2):
            method = struct.unpack_from('>H', data, at)[0] & 15
            at += 2
        at += 2  # data reference index
        base_at = at
        base = struct.unpack_from(fmt[base_size], data, at)[0] if base_size else 0
        at += base_size
        extents = struct.unpack_from('>H', data, at)[0]
        at += 2
        if method == 0 and base_size:
            shift(base_at, base_size)
        for _ in range(extents):
            at += index_size
            if method == 0 and not base:
                shift(at, offset_size)
            at += offset_size + length_size
    return bytes(data)


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        source = f.read()
    if sys.argv[3] == 'irot':
        prop = struct.pack('>I4sB', 9, b'irot', int(sys.argv[4]) & 3)
    elif sys.argv[3] == 'nclx':
        primaries, transfer, matrix, full = (int(v) for v in sys.argv[4:8])
        prop = struct.pack('>I4s4sHHHB', 19, b'colr', b'nclx', primaries, transfer, matrix, 0x80 if full else 0)
    elif sys.argv[3] == 'clap':
        width, height = (int(v) for v in sys.argv[4:6])
        prop = struct.pack('>I4s8I', 40, b'clap', width, 1, height, 1, 0, 1, 0, 1)
    else:
        sys.exit(__doc__)
    with open(sys.argv[2], 'wb') as f:
        f.write(add_property(source, prop))
