#!/usr/bin/env python3
"""Makes a HEIF picture out of tiles, as a phone stores its photos, from a one-picture HEIC that
Debian's heif-enc wrote: `heif_grid.py [--iden] <in> <out> <rows> <columns> <canvas w> <canvas h>
[<ispe w> <ispe h>]`. The new primary item is a `grid` whose record asks for a canvas of the size
given, made of the one coded picture repeated rows x columns times; its `ispe` declares the
canvas's size unless told otherwise, which makes a grid that lies about its size. With `--iden`
each cell is an item of its own, an `iden` (identity) item derived from the coded picture, so the
cells have distinct ids and still decode one coded item. The item boxes are written afresh (iloc
version 1, the grid's record in `idat`), and the coded data stays as it was."""
import struct
import sys

from isobox import boxes, box, full_box, read_iloc  # beside this script


def make_grid(data, rows, columns, canvas, declared, iden=False):
    top = {kind: (start, body, end) for kind, start, body, end in boxes(data, 0, len(data))}
    _, meta_body, meta_end = top[b'meta']
    mdat_start, mdat_body, mdat_end = top[b'mdat']
    children = {kind: (start, body, end) for kind, start, body, end in boxes(data, meta_body + 4, meta_end)}
    pitm_body = children[b'pitm'][1]
    tile = struct.unpack_from('>H', data, pitm_body + 4)[0]

    # Every item, its entry kept as written.
    iinf_start, iinf_body, iinf_end = children[b'iinf']
    iinf_version = data[iinf_body]
    entries_at = iinf_body + 4 + (2 if iinf_version == 0 else 4)
    infes = [bytearray(data[s:e]) for _, s, _, e in boxes(data, entries_at, iinf_end)]
    kinds = {struct.unpack_from('>H', i, 12)[0]: bytes(i[16:20]) for i in infes}
    if kinds.get(tile) not in (b'hvc1', b'av01'):
        # heif-enc stores a picture of odd sides as a grid of one: give it even sides.
        sys.exit(f'the primary picture is no coded picture but {kinds.get(tile)!r}')
    for infe in infes:  # the coded picture is a tile now, not a picture of its own
        if struct.unpack_from('>H', infe, 12)[0] == tile:
            infe[11] |= 1
    items = read_iloc(data, children[b'iloc'][1])
    grid = max(items) + 1

    # Properties: the coded picture's as they were, one ispe more for the grid.
    iprp_start, iprp_body, iprp_end = children[b'iprp']
    iprp = {kind: (s, b, e) for kind, s, b, e in boxes(data, iprp_body, iprp_end)}
    ipco_children = [data[s:e] for _, s, _, e in boxes(data, iprp[b'ipco'][1], iprp[b'ipco'][2])]
    ipma_body = iprp[b'ipma'][1]
    version, flags = data[ipma_body], struct.unpack_from('>I', data, ipma_body)[0] & 0xFFFFFF
    at = ipma_body + 8
    associations = {}
    for _ in range(struct.unpack_from('>I', data, ipma_body + 4)[0]):
        item = struct.unpack_from('>I' if version >= 1 else '>H', data, at)[0]
        at += 4 if version >= 1 else 2
        count = data[at]
        at += 1
        props = []
        for _ in range(count):
            if flags & 1:
                props.append(struct.unpack_from('>H', data, at)[0])
                at += 2
            else:  # widened: the essential bit moves to the top of 16 bits
                props.append((data[at] & 0x80) << 8 | data[at] & 0x7F)
                at += 1
        associations[item] = props
    ipco_children.append(full_box(b'ispe', 0, 0, struct.pack('>II', *declared)))
    associations[grid] = [len(ipco_children)]  # not essential
    # An iden cell has the coded picture's size (its ispe) and nothing to decode of its own.
    ispe_index = next(p & 0x7FFF for p in associations[tile]
                      if ipco_children[(p & 0x7FFF) - 1][4:8] == b'ispe')
    cells = [grid + 1 + i for i in range(rows * columns)] if iden else [tile] * (rows * columns)
    for cell in cells if iden else []:
        associations[cell] = [ispe_index]
    ipma = struct.pack('>I', len(associations))
    for item, props in sorted(associations.items()):
        ipma += struct.pack('>HB', item, len(props)) + b''.join(struct.pack('>H', p) for p in props)
    new_iprp = box(b'iprp', box(b'ipco', b''.join(ipco_children)) + full_box(b'ipma', 0, 1, ipma))

    infes.append(full_box(b'infe', 2, 0, struct.pack('>HH4s', grid, 0, b'grid') + b'\0'))
    for cell in cells if iden else []:
        infes.append(full_box(b'infe', 2, 1, struct.pack('>HH4s', cell, 0, b'iden') + b'\0'))
    new_iinf = full_box(b'iinf', 0, 0, struct.pack('>H', len(infes)) + b''.join(bytes(i) for i in infes))
    wide = canvas[0] > 0xFFFF or canvas[1] > 0xFFFF
    record = struct.pack('>BBBB', 0, 1 if wide else 0, rows - 1, columns - 1)
    record += struct.pack('>II' if wide else '>HH', *canvas)
    idat = box(b'idat', record)
    refs = struct.pack('>HH', grid, rows * columns) + b''.join(struct.pack('>H', c) for c in cells)
    iden_refs = b''.join(box(b'dimg', struct.pack('>HHH', cell, 1, tile)) for cell in cells if iden)
    iref = full_box(b'iref', 0, 0, box(b'dimg', refs) + iden_refs)
    pitm = full_box(b'pitm', 0, 0, struct.pack('>H', grid))
    kept = b''.join(data[s:e] for kind, (s, _, e) in children.items()
                    if kind not in (b'pitm', b'iinf', b'iloc', b'iprp', b'iref', b'idat'))

    def iloc(shift):
        body = struct.pack('>BBH', 0x44, 0x00, len(items) + 1)
        for item, (method, extents) in sorted(items.items()):
            body += struct.pack('>HHHH', item, method, 0, len(extents))
            for offset, length in extents:
                body += struct.pack('>II', offset + (shift if method == 0 else 0), length)
        body += struct.pack('>HHHHII', grid, 1, 0, 1, 0, len(record))
        return full_box(b'iloc', 1, 0, body)

    head = data[:top[b'meta'][0]]
    between = b''.join(data[s:e] for kind, (s, _, e) in top.items() if kind not in (b'ftyp', b'meta', b'mdat'))

    def meta(shift):
        return full_box(b'meta', 0, 0, kept + pitm + new_iinf + iloc(shift) + iref + new_iprp + idat)

    # The coded data's offsets move by as much as everything before mdat grew.
    shift = len(head) + len(meta(0)) + len(between) - mdat_start
    return head + meta(shift) + between + data[mdat_start:mdat_end]


if __name__ == '__main__':
    args = sys.argv[1:]
    iden = args[:1] == ['--iden']
    args = args[1:] if iden else args
    if len(args) not in (6, 8):
        sys.exit(__doc__)
    with open(args[0], 'rb') as f:
        source = f.read()
    rows, columns, cw, ch = (int(v) for v in args[2:6])
    declared = (int(args[6]), int(args[7])) if len(args) == 8 else (cw, ch)
    with open(args[1], 'wb') as f:
        f.write(make_grid(source, rows, columns, (cw, ch), declared, iden))
