#!/usr/bin/env python3
"""Builds Lumicrest.ico from raw RGB pixels: one 16x16 and two 32x32 images (8 and 32 bits)."""
import struct
import sys


def rows(rgb, size):
    return [rgb[y * size * 3:(y + 1) * size * 3] for y in range(size)]


def dib32(rgb, size):
    head = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    px = b''.join(bytes(b for x in range(size) for b in (r[x * 3 + 2], r[x * 3 + 1], r[x * 3], 255))
                  for r in reversed(rows(rgb, size)))
    mask = b'\0' * (((size + 31) // 32) * 4 * size)
    return head + px + mask


def dib8(rgb, size):
    colours = sorted({tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)})
    if len(colours) > 256:
        sys.exit('too many colours for the 8-bit image')
    index = {c: i for i, c in enumerate(colours)}
    head = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b''.join(bytes((c[2], c[1], c[0], 0)) for c in colours) + b'\0' * 4 * (256 - len(colours))
    px = b''.join(bytes(index[tuple(r[x * 3:x * 3 + 3])] for x in range(size)) for r in reversed(rows(rgb, size)))
    mask = b'\0' * (((size + 31) // 32) * 4 * size)
    return head + palette + px + mask


def main(rgb16, rgb32, out):
    a, b = open(rgb16, 'rb').read(), open(rgb32, 'rb').read()
    images = [(16, 32, dib32(a, 16)), (32, 8, dib8(b, 32)), (32, 32, dib32(b, 32))]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, dib in images:
        data += struct.pack('<BBBBHHII', size, size, 0, 0, 1, bits, len(dib), offset)
        offset += len(dib)
    data += b''.join(dib for _, _, dib in images)
    open(out, 'wb').write(data)


if __name__ == '__main__':
    main(*sys.argv[1:4])
