#!/usr/bin/env python3
"""Animated AVIF fixtures: Debian's avifenc writes the sequence from plain frames; the changes a
test needs (a play count, a damaged frame, a table pointing outside the file, a canvas smaller than
the frames, a PQ transfer) are then made box by box here.

As a command: avif_sequence.py <folder> writes the Windows-side tests' sequences there."""
import os
import struct
import subprocess
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'dinf', b'iprp', b'ipco'}


def boxes(data, start=0, end=None):
    """(type, start, header length, size) of each box packed in data[start:end]."""
    end = len(data) if end is None else end
    out = []
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        header = 8
        if size == 1:
            size, header = struct.unpack('>Q', data[start + 8:start + 16])[0], 16
        elif size == 0:
            size = end - start
        out.append((kind, start, header, size))
        start += size
    return out


def find(data, path, start=0, end=None):
    """Where the box at `path` (types, outermost first; `meta` and `stsd` children handled) starts."""
    kind, *rest = path
    for k, s, h, size in boxes(data, start, end):
        if k != kind:
            continue
        if not rest:
            return s, h, size
        body = s + h + (4 if k == b'meta' else 8 if k == b'stsd' else 0)
        return find(data, rest, body, s + size)
    raise KeyError(path)


def box(kind, body):
    return struct.pack('>I', 8 + len(body)) + kind + body


def samples(data, track=0):
    """(offset, size) of each sample of a track, from its stsz and stco (one chunk each, or one
    chunk for all, as avifenc writes them)."""
    ms, mh, msize = find(data, [b'moov'])
    trak = [b for b in boxes(data, ms + mh, ms + msize) if b[0] == b'trak'][track]
    stbl = find(data, [b'mdia', b'minf', b'stbl'], trak[1] + 8, trak[1] + trak[3])
    s, h, _ = find(data, [b'stsz'], stbl[0] + 8, stbl[0] + stbl[2])
    fixed, count = struct.unpack('>II', data[s + h + 4:s + h + 12])
    sizes = [fixed] * count if fixed else list(struct.unpack(f'>{count}I', data[s + h + 12:s + h + 12 + 4 * count]))
    s, h, _ = find(data, [b'stco'], stbl[0] + 8, stbl[0] + stbl[2])
    chunks = struct.unpack('>I', data[s + h + 4:s + h + 8])[0]
    offsets = struct.unpack(f'>{chunks}I', data[s + h + 8:s + h + 8 + 4 * chunks])
    s, h, _ = find(data, [b'stsc'], stbl[0] + 8, stbl[0] + stbl[2])
    runs = struct.unpack('>I', data[s + h + 4:s + h + 8])[0]
    assert runs == 1, 'one run of chunks, as avifenc writes'
    per_chunk = struct.unpack('>I', data[s + h + 12:s + h + 16])[0]
    out, k = [], 0
    for at in offsets:
        for _ in range(per_chunk):
            if k < len(sizes):
                out.append((at, sizes[k]))
                at += sizes[k]
                k += 1
    return out


def encode(frames, durations_ms, out, extra=()):
    """The frames (image files) as a sequence, each shown for its duration."""
    args = ['avifenc', '-s', '10', '--timescale', '1000', *extra]
    for frame, ms in zip(frames, durations_ms):
        args += ['--duration', str(ms), frame]
    subprocess.run(args + [out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def with_plays(data, plays):
    """The sequence playing `plays` times (0: for ever) by its edit list: the old track boxes become
    a `free` box, and new ones, with the list, go at the end (no sample moves)."""
    ms, mh, msize = find(data, [b'moov'])
    moov = bytearray(data[ms:ms + msize])
    trak = next(b for b in boxes(moov, 8) if b[0] == b'trak')
    ts, th, tsize = find(moov, [b'tkhd'], trak[1] + 8, trak[1] + trak[3])
    version = moov[ts + th]
    assert version == 1, 'avifenc writes tkhd version 1'
    segment = struct.unpack('>Q', moov[ts + th + 28:ts + th + 36])[0]
    total = 0xFFFFFFFFFFFFFFFF if plays == 0 else segment * plays
    moov[ts + th + 28:ts + th + 36] = struct.pack('>Q', total)
    elst = box(b'elst', struct.pack('>IIQqI', 1 << 24 | 1, 1, segment, 0, 0x10000))
    edts = box(b'edts', elst)
    cut = ts + tsize
    moov = moov[:cut] + edts + moov[cut:]
    struct.pack_into('>I', moov, trak[1], trak[3] + len(edts))
    struct.pack_into('>I', moov, 0, len(moov))
    out = bytearray(data)
    out[ms + 4:ms + 8] = b'free'
    return bytes(out) + bytes(moov)


def damaged(data, index):
    """Frame `index` (from 0) overwritten with bytes no AV1 decoder takes."""
    at, size = samples(data)[index]
    return data[:at] + b'\xff' * size + data[at + size:]


def outside(data):
    """The last frame's size grown past the end of the file."""
    s, h, _ = find(data, [b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stsz'])
    fixed, count = struct.unpack('>II', data[s + h + 4:s + h + 12])
    assert fixed == 0
    at = s + h + 12 + 4 * (count - 1)
    return data[:at] + struct.pack('>I', len(data)) + data[at + 4:]


def small_canvas(data, width, height):
    """The sequence's frames and its still picture declared width x height, smaller than coded."""
    out = bytearray(data)
    s, h, _ = find(out, [b'meta', b'iprp', b'ipco', b'ispe'])
    struct.pack_into('>II', out, s + h + 4, width, height)
    s, h, _ = find(out, [b'moov', b'trak', b'mdia', b'minf', b'stbl', b'stsd', b'av01'])
    struct.pack_into('>HH', out, s + h + 24, width, height)
    return bytes(out)


def with_transfer(data, transfer):
    """Every nclx `colr` (the still picture's and the track's) naming `transfer` (16: PQ, 18: HLG)."""
    out = bytearray(data)
    at = out.find(b'colrnclx')
    assert at >= 0, 'avifenc writes nclx colours'
    while at >= 0:
        struct.pack_into('>H', out, at + 10, transfer)
        at = out.find(b'colrnclx', at + 8)
    return bytes(out)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    frames = []
    # Four plain 64x48 frames, each half one colour and half another: red|blue, lime|yellow,
    # blue|red, white|black, shown 100, 200, 300 and 400 ms.
    for i, (left, right) in enumerate((('red', 'blue'), ('lime', 'yellow'), ('blue', 'red'), ('white', 'black'))):
        frames.append(os.path.join(folder, f'frame{i}.png'))
        subprocess.run(['convert', '-size', '32x48', f'xc:{left}', '-size', '32x48', f'xc:{right}', '+append',
                        f'PNG24:{frames[-1]}'], check=True)
    seq = os.path.join(folder, 'seq.avif')
    encode(frames, [100, 200, 300, 400], seq, extra=['-y', '420'])
    with open(seq, 'rb') as f:
        data = f.read()
    writes = {'twice.avif': with_plays(data, 2), 'damaged.avif': damaged(data, 2), 'outside.avif': outside(data),
              'small-canvas.avif': small_canvas(data, 32, 24)}
    for name, content in writes.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(content)
    # With alpha: the left half transparent, the right half opaque red, then the other way round.
    alpha = []
    for i, geometry in enumerate(('32x48+0+0', '32x48+32+0')):
        alpha.append(os.path.join(folder, f'alpha{i}.png'))
        subprocess.run(['convert', '-size', '64x48', 'xc:red', '-alpha', 'set', '-region', geometry, '-alpha',
                        'transparent', f'PNG32:{alpha[-1]}'], check=True)
    encode(alpha, [100, 100], os.path.join(folder, 'alpha.avif'))
    # Mid-grey (code 128 of 255) coded PQ: it must show at the tone map's level, not as sRGB's grey.
    grey = os.path.join(folder, 'grey.png')
    subprocess.run(['convert', '-size', '64x48', 'xc:rgb(128,128,128)', f'PNG24:{grey}'], check=True)
    pq = os.path.join(folder, 'pq.avif')
    encode([grey, grey], [100, 100], pq, extra=['-y', '444', '-r', 'full', '--min', '0', '--max', '0'])
    with open(pq, 'rb') as f:
        data = f.read()
    with open(pq, 'wb') as f:
        f.write(with_transfer(data, 16))
    for f in frames + alpha + [grey]:
        os.remove(f)


if __name__ == '__main__':
    main(sys.argv[1])
