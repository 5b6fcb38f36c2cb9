#!/usr/bin/env python3
"""The RGB a picture's YCbCr planes stand for, worked out from the formula alone: `ycbcr_to_ppm.py
<in.y4m> <out.ppm> <matrix> <full range 0|1>`, where <matrix> is the nclx matrix coefficients
(1: BT.709, 5 or 6: BT.601) and the planes are 8-bit 4:2:0, 4:2:2 or 4:4:4 as heif-convert writes
them to Y4M. Each chroma sample stands for the pixels it covers. Limited range puts black at 16
and white at 235 in Y, and spans 16-240 in Cb and Cr."""
import sys

KR_KB = {1: (0.2126, 0.0722), 5: (0.299, 0.114), 6: (0.299, 0.114)}


def main(source, target, matrix, full):
    data = open(source, 'rb').read()
    header_end = data.index(b'\n')
    fields = data[:header_end].split()
    if fields[0] != b'YUV4MPEG2':
        sys.exit('not a Y4M file')
    width = height = 0
    chroma = b'420jpeg'
    for f in fields[1:]:
        if f[:1] == b'W':
            width = int(f[1:])
        elif f[:1] == b'H':
            height = int(f[1:])
        elif f[:1] == b'C':
            chroma = f[1:]
    shift_x, shift_y = {b'420': (1, 1), b'422': (1, 0), b'444': (0, 0)}[chroma[:3]]
    frame = data.index(b'FRAME', header_end) + len(b'FRAME')
    frame = data.index(b'\n', frame) + 1
    cw, ch = (width + (1 << shift_x) - 1) >> shift_x, (height + (1 << shift_y) - 1) >> shift_y
    luma = data[frame:frame + width * height]
    cb = data[frame + width * height:frame + width * height + cw * ch]
    cr = data[frame + width * height + cw * ch:frame + width * height + 2 * cw * ch]
    kr, kb = KR_KB[matrix]
    kg = 1 - kr - kb
    out = bytearray()
    clip = lambda v: 0 if v < 0 else 255 if v > 255 else int(v + 0.5)
    for y in range(height):
        for x in range(width):
            c = (y >> shift_y) * cw + (x >> shift_x)
            if full:
                l, u, v = luma[y * width + x], cb[c] - 128, cr[c] - 128
            else:
                l = (luma[y * width + x] - 16) * 255 / 219
                u, v = (cb[c] - 128) * 255 / 224, (cr[c] - 128) * 255 / 224
            r = l + 2 * (1 - kr) * v
            b = l + 2 * (1 - kb) * u
            g = (l - kr * r - kb * b) / kg
            out += bytes((clip(r), clip(g), clip(b)))
    with open(target, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height) + out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == '1')
