#!/usr/bin/env python3
"""The PNG and WebP pictures the Windows-side decoder tests open, each beside the pixels a native
reference decoder gives for it: `make_png_webp_fixtures.py <folder>`.

PNGs are written here, byte by byte, in every colour type, bit depth and interlace the format has,
and decoded for reference by ImageMagick (libpng); WebPs are encoded by cwebp, img2webp and webpmux
and decoded for reference by dwebp. Each reference is `<name>.ppm`: 8-bit RGB laid on white, as the
program shows a picture with transparency.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
W, H = 37, 23  # odd sizes: every interlace pass is cut short somewhere


def path(name):
    return os.path.join(OUT, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def sample(x, y, c, w=W, h=H):
    """A smooth picture in 0..1: each channel its own gradient, alpha falling across it."""
    return [x / (w - 1), y / (h - 1), (x + y) / (w + h - 2), 1 - 0.8 * x / (w - 1)][c]


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, bits, acc = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            bits, acc = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(name, colour, depth, interlaced=False, trns=None, plte=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    top = (1 << depth) - 1

    def pixel(x, y):
        if colour == 3:
            return [(x * 7 + y * 3) % len(plte)]
        if colour in (0, 4):
            grey = [round(top * (sample(x, y, 0) + sample(x, y, 1)) / 2)]
            return grey + ([round(top * sample(x, y, 3))] if colour == 4 else [])
        return [round(top * sample(x, y, c)) for c in range(channels)]

    def rows(xs, ys):
        raw = b""
        for y in ys:
            values = [v for x in xs for v in pixel(x, y)]
            raw += b"\0" + pack_row(values, depth)
        return raw

    if interlaced:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, W, dx), range(y0, H, dy)
            if len(xs) and len(ys):
                data += rows(xs, ys)
    else:
        data = rows(range(W), range(H))
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, colour, 0, 0, 1 if interlaced else 0))
    if plte:
        body += chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns is not None:
        body += chunk(b"tRNS", trns)
    body += chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")
    with open(path(name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + body)
    run("convert", path(name), "-background", "white", "-alpha", "remove", "-alpha", "off", "-depth", "8",
        "ppm:" + path(name + ".ppm"))


def palette(depth):
    n = 1 << depth
    return [(255 * i // (n - 1), 255 - 255 * i // (n - 1), (97 * i) % 256) for i in range(n)]


# Every colour type at every bit depth it allows, and transparency the ways a PNG can carry it.
for d in (1, 2, 4, 8, 16):
    png(f"grey{d}.png", 0, d)
for d in (1, 2, 4, 8):
    png(f"palette{d}.png", 3, d, plte=palette(d))
for d in (8, 16):
    png(f"rgb{d}.png", 2, d)
    png(f"greyalpha{d}.png", 4, d)
    png(f"rgba{d}.png", 6, d)
png("palette-trns.png", 3, 4, plte=palette(4), trns=bytes(range(0, 256, 32)))  # alpha for the first 8
png("grey-trns.png", 0, 8, trns=struct.pack(">H", 128))
png("rgb-trns.png", 2, 8, trns=struct.pack(">HHH", 0, 0, 0))  # the top-left pixel is the key
png("grey2-interlaced.png", 0, 2, interlaced=True)

# Noise, which does not compress: its data spans many of the decoder's reads, to be cut short.
noise = random.Random(1)
rows = b"".join(b"\0" + bytes(noise.randrange(256) for _ in range(200 * 3)) for _ in range(150))
with open(path("noise.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 200, 150, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
run("convert", path("noise.png"), "-depth", "8", "ppm:" + path("noise.png.ppm"))
run("convert", path("noise.png"), "-interlace", "PNG", "PNG24:" + path("noise-interlaced.png"))
png("rgba16-interlaced.png", 6, 16, interlaced=True)
png("palette-interlaced.png", 3, 8, interlaced=True, plte=palette(8), trns=bytes([0, 128]))


def ppm_of_pam(pam, ppm):
    run("convert", pam, "-background", "white", "-alpha", "remove", "-alpha", "off", "-depth", "8", "ppm:" + ppm)


# A larger smooth picture, to be decoded at reduced scales too: 400 x 300, with and without alpha.
run("convert", "-size", "400x300", "gradient:#ff2000-#0040ff", "(", "-size", "300x400", "gradient:#000000-#00ff00",
    "-rotate", "90", ")", "-compose", "plus", "-composite", "-depth", "8", "PNG24:" + path("smooth.png"))
run("convert", path("smooth.png"), "(", "-size", "300x400", "gradient:#ffffff-#202020", "-rotate", "-90", ")",
    "-alpha", "off", "-compose", "copy_opacity", "-composite", "PNG32:" + path("smooth-alpha.png"))
run("convert", path("smooth.png"), "-depth", "8", "ppm:" + path("smooth.png.ppm"))
run("convert", path("smooth.png"), "-interlace", "PNG", "PNG24:" + path("smooth-interlaced.png"))
run("convert", path("smooth-interlaced.png"), "-depth", "8", "ppm:" + path("smooth-interlaced.png.ppm"))

for name, args, source in (("lossy.webp", ["-q", "90"], "smooth.png"),
                           ("lossless.webp", ["-lossless"], "smooth.png"),
                           ("lossy-alpha.webp", ["-q", "90", "-alpha_q", "100"], "smooth-alpha.png"),
                           ("lossless-alpha.webp", ["-lossless"], "smooth-alpha.png")):
    run("cwebp", "-quiet", *args, path(source), "-o", path(name))
    run("dwebp", "-quiet", path(name), "-pam", "-o", path(name + ".pam"))
    ppm_of_pam(path(name + ".pam"), path(name + ".ppm"))
    os.remove(path(name + ".pam"))

# An animation whose first frame covers only part of its canvas: the rest is transparent, so white.
run("convert", "-size", "40x30", "xc:none", "-fill", "#c03010", "-draw", "rectangle 10,5 29,24",
    "PNG32:" + path("frame1.png"))
run("convert", "-size", "40x30", "xc:#2050e0", "PNG32:" + path("frame2.png"))
run("img2webp", "-loop", "0", "-lossless", "-d", "100", path("frame1.png"), path("frame2.png"), "-o",
    path("animated.webp"))
ppm_of_pam(path("frame1.png"), path("animated.webp.ppm"))


def exif(orientation):
    """A bare little-endian TIFF block whose first directory holds the orientation alone."""
    return b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0" * 4


# Quarters of four colours, 16 x 8, lossless, with each orientation in its EXIF chunk.
run("convert", "-size", "8x4", "xc:#ff0000", "-size", "8x4", "xc:#00ff00", "+append", "(", "-size", "8x4",
    "xc:#0000ff", "-size", "8x4", "xc:#ffff00", "+append", ")", "-append", "PNG24:" + path("quarters.png"))
run("cwebp", "-quiet", "-lossless", "-exact", path("quarters.png"), "-o", path("quarters.webp"))
for o in range(1, 9):
    with open(path(f"exif{o}.bin"), "wb") as f:
        f.write(exif(o))
    run("webpmux", "-set", "exif", path(f"exif{o}.bin"), path("quarters.webp"), "-o", path(f"orientation{o}.webp"))
    if o == 6:
        run("webpmux", "-set", "exif", path("exif6.bin"), path("animated.webp"), "-o", path("animated6.webp"))
    os.remove(path(f"exif{o}.bin"))
