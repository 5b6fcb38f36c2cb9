#!/usr/bin/env python3
"""Writes the camera RAW fixtures: DNG files made here tag by tag (a Bayer mosaic of a scene of our
own, 12-bit, RGGB, with or without an embedded JPEG preview, upright or turned), the same mosaic as
the TIFF-based RAWs of other makers, headers of the other RAW families, a header bomb and a file cut
short; then the references, made natively by LibRaw's own
sample tools built from the same source as the program's libraw.dll: dcraw_emu's development with the
program's options, raw-identify's sizes, and djpeg's decode of each extracted preview.

    make_raw_fixtures.py <out dir> <LibRaw tools dir>            the Windows-side tests' set
    make_raw_fixtures.py --dng <out.dng> --size WxH [--preview WxH | --preview-jpeg F] [--orientation N]
                                                                  one DNG (end-to-end tests, benchmark)
"""
import argparse
import struct
import subprocess
import sys
from pathlib import Path

WHITE = 4095  # 12-bit sensor data

# TIFF field types
BYTE, ASCII, SHORT, LONG, RATIONAL, SRATIONAL = 1, 2, 3, 4, 5, 10
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}

# The scene's camera colours are linear sRGB: the colour matrix is XYZ (D65) to linear sRGB.
XYZ_TO_SRGB = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]


def pack_values(kind, values):
    if kind == ASCII:
        return values.encode("ascii") + b"\0"
    if kind == BYTE:
        return bytes(values)
    if kind == SHORT:
        return struct.pack(f"<{len(values)}H", *values)
    if kind == LONG:
        return struct.pack(f"<{len(values)}I", *values)
    if kind in (RATIONAL, SRATIONAL):
        code = "i" if kind == SRATIONAL else "I"
        out = b""
        for v in values:
            out += struct.pack(f"<{code}{code}", round(v * 10000), 10000)
        return out
    raise ValueError(kind)


def ifd_bytes(entries, at, next_ifd=0):
    """One directory at file offset `at`, its longer values after it: (bytes, patch points).
    `entries` is a list of (tag, type, values); values too long for the entry follow the directory."""
    entries = sorted(entries, key=lambda e: e[0])
    table = struct.pack("<H", len(entries))
    extra = b""
    extra_at = at + 2 + 12 * len(entries) + 4
    for tag, kind, values in entries:
        data = pack_values(kind, values)
        count = len(data) // SIZES[kind]
        if len(data) <= 4:
            table += struct.pack("<HHI", tag, kind, count) + data.ljust(4, b"\0")
        else:
            if (extra_at + len(extra)) % 2:
                extra += b"\0"
            table += struct.pack("<HHII", tag, kind, count, extra_at + len(extra))
            extra += data
    return table + struct.pack("<I", next_ifd) + extra


def scene(width, height, tint):
    """The scene as linear RGB in 0..1: a gradient left to right and top to bottom, with a tint
    that tells a development (warm) from a preview (cool) at a glance, and a dark square top-left
    that shows which way is up."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            fx, fy = x / max(width - 1, 1), y / max(height - 1, 1)
            if tint == "warm":
                r, g, b = 0.55 + 0.25 * fx, 0.20 + 0.15 * fy, 0.05 + 0.05 * fx
            else:
                r, g, b = 0.05 + 0.05 * fx, 0.20 + 0.15 * fy, 0.55 + 0.25 * fx
            if x < width // 4 and y < height // 4:
                r, g, b = r * 0.1, g * 0.1, b * 0.1
            row.append((r, g, b))
        rows.append(row)
    return rows


def mosaic(width, height):
    """The warm scene through an RGGB colour filter, 12 bits a sample, as 16-bit little-endian."""
    out = bytearray()
    xs = [x / max(width - 1, 1) for x in range(width)]
    red = [0.55 + 0.25 * fx for fx in xs]
    blue = [0.05 + 0.05 * fx for fx in xs]
    quarter = width // 4
    for y in range(height):
        green = 0.20 + 0.15 * y / max(height - 1, 1)
        if y % 2 == 0:
            values = [red[x] if x % 2 == 0 else green for x in range(width)]
        else:
            values = [green if x % 2 == 0 else blue[x] for x in range(width)]
        dark = 0.1 if y < height // 4 else 1.0
        row = [round(v * (dark if x < quarter else 1.0) * WHITE) for x, v in enumerate(values)]
        out += struct.pack(f"<{width}H", *row)
    return bytes(out)


def jpeg_size(jpeg):
    """(width, height) from a JPEG's frame header."""
    at = 2
    while at + 9 < len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", jpeg[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no frame header in the preview")


def srgb(v):
    v = min(max(v, 0.0), 1.0)
    return round(255 * (12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))


def preview_jpeg(width, height, work):
    """A cool-tinted preview of the scene, through cjpeg."""
    ppm = Path(str(work) + ".preview.ppm")
    pixels = bytearray()
    for row in scene(width, height, "cool"):
        for r, g, b in row:
            pixels += bytes((srgb(r), srgb(g), srgb(b)))
    ppm.write_bytes(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))
    jpeg = subprocess.run(["cjpeg", "-quality", "95", str(ppm)], check=True, capture_output=True).stdout
    ppm.unlink()
    return jpeg


# Camera makers whose RAWs are TIFFs told apart by the maker's name alone, as their cameras write
# it, by the ending their files take.
MAKERS = {
    "pef": "PENTAX Corporation", "srw": "SAMSUNG", "erf": "SEIKO EPSON CORP.", "3fr": "Hasselblad",
    "dcr": "Kodak", "kdc": "EASTMAN KODAK COMPANY", "mos": "Leaf", "mef": "Mamiya",
}


def dng(path, width, height, preview=None, orientation=1, raw=None, jpeg=None, maker=None):
    """A DNG whose first directory is the raw mosaic; a preview, if any (made of the scene at the
    size `preview`, or the JPEG given), in a SubIFD. Gives the preview's place in the file (offset,
    length) or None. With a `maker`, the same mosaic as that maker's TIFF-based RAW: its name in
    the Make tag and none of DNG's own tags."""
    raw = raw if raw is not None else mosaic(width, height)
    if jpeg is None and preview:
        jpeg = preview_jpeg(*preview, path)
    if jpeg:
        preview = jpeg_size(jpeg)
    main = [
        (254, LONG, [0]), (256, LONG, [width]), (257, LONG, [height]), (258, SHORT, [16]), (259, SHORT, [1]),
        (262, SHORT, [32803]), (271, ASCII, "Lumicrest"), (272, ASCII, "Fixture"), (273, LONG, [0]),
        (274, SHORT, [orientation]), (277, SHORT, [1]), (278, LONG, [height]), (279, LONG, [len(raw)]),
        (284, SHORT, [1]), (33421, SHORT, [2, 2]), (33422, BYTE, [0, 1, 1, 2]),
        (50706, BYTE, [1, 4, 0, 0]), (50707, BYTE, [1, 1, 0, 0]), (50708, ASCII, "Lumicrest Fixture"),
        (50714, LONG, [0]), (50717, LONG, [WHITE]), (50721, SRATIONAL, XYZ_TO_SRGB),
        (50728, RATIONAL, [1.0, 1.0, 1.0]), (50778, SHORT, [21]),
    ]
    if maker:
        main = [(t, k, maker if t == 271 else v) for t, k, v in main if t < 50706]
    if jpeg:
        main.append((330, LONG, [0]))
    # Lay out: header, main directory, preview directory, preview data, raw data.
    main_at = 8
    main_len = len(ifd_bytes(main, main_at))
    sub_at = main_at + main_len + (main_len % 2)
    sub = []
    if jpeg:
        pw, ph = preview
        sub = [(254, LONG, [1]), (256, LONG, [pw]), (257, LONG, [ph]), (258, SHORT, [8, 8, 8]), (259, SHORT, [7]),
               (262, SHORT, [6]), (273, LONG, [0]), (277, SHORT, [3]), (278, LONG, [ph]),
               (279, LONG, [len(jpeg)]), (284, SHORT, [1])]
    sub_len = len(ifd_bytes(sub, sub_at)) if jpeg else 0
    jpeg_at = sub_at + sub_len + (sub_len % 2)
    raw_at = jpeg_at + (len(jpeg) if jpeg else 0)
    raw_at += raw_at % 2

    def with_value(entries, tag, value):
        return [(t, k, [value] if t == tag else v) for t, k, v in entries]

    main = with_value(main, 273, raw_at)
    if jpeg:
        main = with_value(main, 330, sub_at)
        sub = with_value(sub, 273, jpeg_at)
    out = bytearray(b"II*\0" + struct.pack("<I", main_at))
    out += ifd_bytes(main, main_at)
    out += b"\0" * (sub_at - len(out))
    if jpeg:
        out += ifd_bytes(sub, sub_at)
        out += b"\0" * (jpeg_at - len(out))
        out += jpeg
    out += b"\0" * (raw_at - len(out))
    out += raw
    Path(path).write_bytes(bytes(out))
    return (jpeg_at, len(jpeg)) if jpeg else None


def family_headers(out):
    """The first bytes of each RAW family, enough for the kind to be read from them."""
    def tiff_with(entries):
        return b"II*\0" + struct.pack("<I", 8) + ifd_bytes(entries, 8)
    size = [(256, LONG, [64]), (257, LONG, [48])]
    headers = {
        "family.cr2": b"II*\0" + struct.pack("<I", 16) + b"CR\x02\0" + bytes(4) + ifd_bytes(size, 16),
        "family.nef": tiff_with(size + [(271, ASCII, "NIKON CORPORATION")]),
        "family.arw": tiff_with(size + [(271, ASCII, "SONY")]),
        "family.dng": tiff_with(size + [(50706, BYTE, [1, 4, 0, 0])]),
        "family.orf": b"IIRO" + struct.pack("<I", 8) + bytes(32),
        "family.rw2": b"IIU\0" + struct.pack("<I", 8) + bytes(32),
        "family.cr3": struct.pack(">I", 24) + b"ftypcrx " + struct.pack(">I", 1) + b"crx isom" + bytes(32),
        "family.raf": b"FUJIFILMCCD-RAW 0201FF383501" + bytes(32),
        # A plain TIFF from a camera maker stays a TIFF.
        "family.tif": tiff_with(size + [(271, ASCII, "Canon")]),
    }
    for name, data in headers.items():
        (out / name).write_bytes(data)


def run_tools(out, tools):
    """dcraw_emu's development of each whole DNG with the program's options, and its sizes."""
    dcraw_emu = str(Path(tools) / "dcraw_emu")
    identify = str(Path(tools) / "raw-identify")
    for name in ["mosaic.dng", "preview.dng", "turned.dng"] + [f"maker.{ending}" for ending in MAKERS]:
        f = out / name
        subprocess.run([dcraw_emu, "-w", "-W", "-g", "2.4", "12.92", str(f)], check=True, capture_output=True)
        # dcraw_emu writes <file>.ppm; at half size too, as the view's first development.
        half = out / (name + ".half.ppm")
        subprocess.run([dcraw_emu, "-h", "-w", "-W", "-g", "2.4", "12.92", "-Z", str(half), str(f)], check=True,
                       capture_output=True)
        info = subprocess.run([identify, "-v", str(f)], check=True, capture_output=True, text=True).stdout
        (out / (name + ".identify.txt")).write_text(info)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", nargs="?")
    parser.add_argument("tools", nargs="?")
    parser.add_argument("--dng")
    parser.add_argument("--size")
    parser.add_argument("--preview")
    parser.add_argument("--orientation", type=int, default=1)
    parser.add_argument("--preview-jpeg", help="embed this JPEG as the preview")
    args = parser.parse_args()
    wxh = lambda s: tuple(int(v) for v in s.lower().split("x"))  # noqa: E731
    if args.dng:
        w, h = wxh(args.size)
        jpeg = Path(args.preview_jpeg).read_bytes() if args.preview_jpeg else None
        dng(args.dng, w, h, wxh(args.preview) if args.preview else None, args.orientation, jpeg=jpeg)
        return
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    # A small mosaic, with no preview: the view develops it.
    dng(out / "mosaic.dng", 96, 64)
    # A preview smaller than the picture, as most cameras write.
    place = dng(out / "preview.dng", 192, 128, preview=(96, 64))
    data = (out / "preview.dng").read_bytes()
    (out / "preview.dng.jpg").write_bytes(data[place[0]:place[0] + place[1]])
    # Turned a quarter clockwise, as a camera held upright says.
    place = dng(out / "turned.dng", 192, 128, preview=(96, 64), orientation=6)
    data = (out / "turned.dng").read_bytes()
    (out / "turned.dng.jpg").write_bytes(data[place[0]:place[0] + place[1]])
    for name in ("preview.dng.jpg", "turned.dng.jpg"):
        ppm = subprocess.run(["djpeg", "-ppm", str(out / name)], check=True, capture_output=True).stdout
        (out / (name + ".ppm")).write_bytes(ppm)
    # A header claiming a 60000 x 60000 sensor, with a few bytes of data.
    dng(out / "bomb.dng", 60000, 60000, raw=bytes(64))
    # A whole DNG cut short inside its sensor data.
    whole = (out / "preview.dng").read_bytes()
    (out / "cut.dng").write_bytes(whole[: len(whole) // 2])
    family_headers(out)
    for ending, maker in MAKERS.items():
        dng(out / f"maker.{ending}", 96, 64, maker=maker)
    if args.tools:
        run_tools(out, args.tools)


if __name__ == "__main__":
    sys.exit(main())
