#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: tiny valid headers of every kind the parsers read, made
here byte by byte (no picture from elsewhere). Run it again after changing it; it rewrites
tests/fuzz/seeds/<target>/ whole."""
import shutil
import struct
from pathlib import Path

SEEDS = Path(__file__).resolve().parent / "seeds"


def bmp(width, height, header=40):
    info = struct.pack("<Iii", header, width, height) + struct.pack("<HH", 1, 32) + bytes(header - 16)
    return b"BM" + struct.pack("<IHHI", 14 + header + 16, 0, 0, 14 + header) + info + bytes([0x7F] * 16)


def core_bmp(width, height):
    return b"BM" + struct.pack("<IHHI", 38, 0, 0, 26) + struct.pack("<IHHHH", 12, width, height, 1, 24) + bytes(12)


def gif_image(width, height, local_table=-1, blocks=1, at=(0, 0)):
    flags = 0x80 | local_table if local_table >= 0 else 0
    out = b"\x2c" + struct.pack("<HHHHB", *at, width, height, flags)
    if local_table >= 0:
        out += bytes(3 << (local_table + 1))
    return out + b"\x02" + b"\x03\x11\x11\x11" * blocks + b"\x00"


def gif(version, global_table, *blocks, trailer=True, screen=(64, 64)):
    flags = 0x80 | global_table if global_table >= 0 else 0
    out = version + struct.pack("<HHBBB", *screen, flags, 0, 0)
    if global_table >= 0:
        out += bytes(3 << (global_table + 1))
    return out + b"".join(blocks) + (b"\x3b" if trailer else b"")


def gif_extension(label, blocks=1):
    return b"\x21" + bytes([label]) + b"\x04\x00\x00\x00\x00" * blocks + b"\x00"


def png(width, height):
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
            + b"\xde\xad\xbe\xef" + struct.pack(">I", 0) + b"IEND\xae\x42\x60\x82")


def webp(chunk, width, height, flags=0):
    if chunk == b"VP8 ":
        body = b"\x10\x02\x00\x9d\x01\x2a" + struct.pack("<HH", width, height) + bytes(8)
    elif chunk == b"VP8L":
        body = b"\x2f" + struct.pack("<I", ((width - 1) & 0x3FFF) | ((height - 1) & 0x3FFF) << 14) + bytes(8)
    else:
        body = bytes([flags, 0, 0, 0]) + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
    return b"RIFF" + struct.pack("<I", 4 + 8 + len(body)) + b"WEBP" + chunk + struct.pack("<I", len(body)) + body


def icon_dib(width, height):
    return struct.pack("<Iii", 40, width, height * 2) + struct.pack("<HH", 1, 32) + bytes(24) + bytes([0x22] * 32)


def icon(images, kind=1):
    out = struct.pack("<HHH", 0, kind, len(images))
    at = 6 + 16 * len(images)
    for image in images:
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), at)
        at += len(image)
    return out + b"".join(images)


def tiff(big, entries, extra=b""):
    e = ">" if big else "<"
    out = (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", len(entries))
    for tag, kind, count, value in entries:
        out += struct.pack(e + "HHI", tag, kind, count)
        out += struct.pack(e + "HH", value, 0) if kind == 3 and count == 1 else struct.pack(e + "I", value)
    return out + struct.pack(e + "I", 0) + extra


def emf(left, top, right, bottom):
    header = struct.pack("<IIiiiiiiii", 1, 88, 0, 0, 100, 100, left, top, right, bottom)
    header += b" EMF" + struct.pack("<IIIHHIII", 0x10000, 0, 2, 1, 0, 0, 0, 0) + struct.pack("<iiii", 1024, 768, 320, 240)
    body = header + struct.pack("<IIIII", 14, 20, 0, 16, 20)
    return body[:48] + struct.pack("<I", len(body)) + body[52:]


def wmf_after_magic(left, top, right, bottom, per_inch):
    placeable = struct.pack("<HhhhhHIH", 0, left, top, right, bottom, per_inch, 0, 0x1234)
    records = struct.pack("<HHHIHIH", 1, 9, 0x300, 12, 0, 3, 0) + struct.pack("<IH", 3, 0)
    return placeable + records


WMF_MAGIC = b"\xd7\xcd\xc6\x9a"


def exif(big, fields, later=()):
    """An APP1 payload whose first directory holds `fields` (tag, type, count, raw 4-byte value)."""
    e = ">" if big else "<"

    def directory(entries, next_offset):
        out = struct.pack(e + "H", len(entries))
        for tag, kind, count, value in entries:
            out += struct.pack(e + "HHI", tag, kind, count) + value
        return out + struct.pack(e + "I", next_offset)

    first_size = 2 + 12 * len(fields) + 4
    body = directory(fields, 8 + first_size if later else 0)
    if later:
        body += directory(later, 0)
    return b"Exif\0\0" + (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8) + body


def value(big, kind, v):
    e = ">" if big else "<"
    packers = {1: "B3x", 6: "b3x", 3: "H2x", 8: "h2x", 4: "I", 9: "i"}
    return struct.pack(e + packers[kind], v)


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full_box(kind, body, version=0, flags=0):
    return box(kind, struct.pack(">I", version << 24 | flags) + body)


def heif(major, width, height, turns=None, wide=False):
    """A HEIF file's boxes: item 1 the picture (ispe, and irot when turned), item 2 a thumbnail."""
    ftyp = box(b"ftyp", major + bytes(4) + b"mif1" + major)
    codec = b"av1C" if major == b"avif" else b"hvcC"
    properties = [box(codec, bytes(8)), full_box(b"ispe", struct.pack(">II", 320, 240)),
                  full_box(b"ispe", struct.pack(">II", width, height))]
    mine = [1, 3]
    if turns is not None:
        properties.append(box(b"irot", bytes([turns])))
        mine.append(4)
    index = (lambda i: struct.pack(">H", 0x8000 | i)) if wide else (lambda i: bytes([0x80 | i]))
    ipma = full_box(b"ipma", struct.pack(">I", 2) + struct.pack(">HB", 2, 2) + index(1) + index(2) +
                    struct.pack(">HB", 1, len(mine)) + b"".join(index(i) for i in mine), flags=1 if wide else 0)
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + ipma)
    meta = full_box(b"meta", full_box(b"hdlr", bytes(4) + b"pict" + bytes(12)) +
                    full_box(b"pitm", struct.pack(">H", 1)) + iprp)
    return ftyp + meta + box(b"mdat", bytes(32))


def heif_grid(width, height, canvas, in_idat=True):
    """A phone's HEIF: item 1 a grid of `width` x `height` whose record asks for `canvas`, with a
    crop, its record in idat or in mdat (iloc version 1), and item 2 a tile."""
    ftyp = box(b"ftyp", b"heic" + bytes(4) + b"mif1heic")
    record = struct.pack(">BBBBHH", 0, 0, 1, 1, *canvas)
    infe = lambda item, kind: full_box(b"infe", struct.pack(">HH", item, 0) + kind + b"\0", version=2)
    iinf = full_box(b"iinf", struct.pack(">H", 2) + infe(2, b"hvc1") + infe(1, b"grid"))
    clap = box(b"clap", struct.pack(">8i", width - 2, 1, height - 2, 1, 0, 1, 0, 1))
    properties = [box(b"hvcC", bytes(8)), full_box(b"ispe", struct.pack(">II", 512, 512)),
                  full_box(b"ispe", struct.pack(">II", width, height)), clap]
    ipma = full_box(b"ipma", struct.pack(">I", 2) + struct.pack(">HB", 2, 2) + bytes([0x81, 0x02]) +
                    struct.pack(">HB", 1, 2) + bytes([0x03, 0x84]))
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + ipma)

    def meta(offset):
        iloc = full_box(b"iloc", struct.pack(">BBH", 0x44, 0, 1) +
                        struct.pack(">HHHHII", 1, 1 if in_idat else 0, 0, 1, 0 if in_idat else offset, len(record)),
                        version=1)
        idat = box(b"idat", record) if in_idat else b""
        return full_box(b"meta", full_box(b"hdlr", bytes(4) + b"pict" + bytes(12)) +
                        full_box(b"pitm", struct.pack(">H", 1)) + iinf + iloc + iprp + idat)
    offset = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(offset) + box(b"mdat", b"" if in_idat else record)


def jxl_codestream(width, height, orientation=None):
    """A bare JPEG XL codestream's size header (9- or 13-bit lengths) and the start of its metadata."""
    bits = []

    def put(value, n):
        bits.extend((value >> i) & 1 for i in range(n))

    def length(v):
        put(0, 2), put(v - 1, 9) if v <= 512 else (put(1, 2), put(v - 1, 13))

    put(0, 1), length(height), put(0, 3), length(width)
    if orientation is None:
        put(1, 1)
    else:
        put(0, 1), put(1, 1), put(orientation - 1, 3)
    bits.extend([0] * (-len(bits) % 8))
    body = bytes(sum(bit << i for i, bit in enumerate(bits[at:at + 8])) for at in range(0, len(bits), 8))
    return b"\xff\x0a" + body + bytes(16)


def jxl_container(codestream):
    return (b"\x00\x00\x00\x0cJXL \r\n\x87\n" + box(b"ftyp", b"jxl " + bytes(4) + b"jxl ") + box(b"jxll", b"\x05") +
            box(b"jxlp", bytes(4) + codestream[:3]) + box(b"jxlp", b"\x80\x00\x00\x01" + codestream[3:]))


def heif_boxes():
    return {
        "heic": heif(b"heic", 4032, 3024),
        "heic-turned": heif(b"heic", 640, 480, turns=1),
        "avif-wide-indices": heif(b"avif", 6000, 4000, wide=True),
        "heic-grid": heif_grid(4032, 3024, (4032, 3024)),
        "heic-grid-in-mdat": heif_grid(4032, 3024, (4032, 3024), in_idat=False),
        "heic-grid-bomb": heif_grid(64, 64, (32767, 32767)),
    }


def picture_facts():
    return {
        "jpeg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9",
        "bmp": bmp(3, 2),
        "bmp-top-down": bmp(3, -2),
        "bmp-v5": bmp(4, 4, 124),
        "bmp-core": core_bmp(5, 7),
        "gif87a": gif(b"GIF87a", -1, gif_image(4, 3)),
        "gif89a-animated": gif(b"GIF89a", 1, gif_extension(0xF9), gif_image(10, 8, blocks=3), gif_extension(0xFE, 2),
                               gif_image(5, 5, local_table=2), gif_image(2, 2)),
        "gif-unfinished": gif(b"GIF89a", 0, gif_image(6, 6), trailer=False),
        # A screen that declares no size takes the first frame's far edge; a frame that puts back
        # what it covered (disposal 3) holds a copy of the screen.
        "gif-screenless": gif(b"GIF89a", 0, b"\x21\xf9\x04\x0c\x00\x00\x00\x00", gif_image(6, 4, at=(3, 2)),
                              screen=(0, 0)),
        "ico": icon([icon_dib(16, 16), icon_dib(32, 32)]),
        "ico-png": icon([icon_dib(16, 16), png(48, 48)]),
        "cur": icon([icon_dib(32, -32)], kind=2),
        "png": png(640, 480),
        "webp-lossy": webp(b"VP8 ", 640, 480),
        "webp-lossless": webp(b"VP8L", 300, 200),
        "webp-extended": webp(b"VP8X", 1000, 700, 0x10),
        "webp-animated": webp(b"VP8X", 500, 400, 0x02),
        "tiff-le": tiff(False, [(256, 4, 1, 70000), (257, 3, 1, 2)], b"\x33" * 8),
        "tiff-be": tiff(True, [(254, 4, 1, 0), (256, 3, 1, 300), (257, 3, 1, 200), (258, 3, 1, 8)], b"\x33" * 8),
        # Sizes given as lists kept after the directory: the first of each list counts.
        "tiff-lists": tiff(False, [(256, 3, 3, 38), (257, 4, 2, 44)], struct.pack("<HHHII", 9, 8, 7, 6, 5)),
        # Camera RAWs: TIFF-based ones told apart by their first directory, the others by their first bytes.
        "raw-cr2": b"II*\x00\x0c\x00\x00\x00CR\x02\x00" + tiff(False, [(256, 3, 1, 64), (257, 3, 1, 48)])[8:],
        "raw-nef": tiff(True, [(256, 3, 1, 64), (257, 3, 1, 48), (271, 2, 18, 50)], b"NIKON CORPORATION\x00"),
        "raw-arw": tiff(False, [(256, 3, 1, 64), (257, 3, 1, 48), (271, 2, 5, 50)], b"SONY\x00"),
        "raw-dng": tiff(False, [(256, 3, 1, 64), (257, 3, 1, 48), (50706, 1, 4, 0x0401)], b"\x33" * 8),
        "raw-orf": b"IIRO" + struct.pack("<I", 8) + bytes(16),
        "raw-rw2": b"IIU\x00" + struct.pack("<I", 8) + bytes(16),
        "raw-cr3": struct.pack(">I", 24) + b"ftypcrx " + struct.pack(">I", 1) + b"crx isom" + bytes(16),
        "raw-raf": b"FUJIFILMCCD-RAW 0201FF383501" + bytes(16),
        "emf": emf(0, 0, 2540, 1270),
        "emf-offset": emf(100, -50, 5180, 2490),
        "wmf": WMF_MAGIC + wmf_after_magic(0, 0, 1440, 720, 1440),
        "wmf-reversed": WMF_MAGIC + wmf_after_magic(500, 300, -734, -700, 1000),
        "heic": heif(b"heic", 4032, 3024, turns=3),
        "avif": heif(b"avif", 640, 480),
        "jxl": jxl_codestream(300, 200),
        "jxl-turned": jxl_codestream(6000, 4000, orientation=6),
        "jxl-container": jxl_container(jxl_codestream(640, 480)),
    }


def placeable_wmf():
    dpi = lambda d: struct.pack("<H", d)  # noqa: E731
    return {
        "96dpi": dpi(96) + wmf_after_magic(0, 0, 1440, 720, 1440),
        "144dpi-reversed": dpi(144) + wmf_after_magic(500, 300, -734, -700, 1000),
        "120dpi-extremes": dpi(120) + wmf_after_magic(-32768, -32768, 32767, 32767, 1),
        "72dpi-rounding": dpi(72) + wmf_after_magic(0, 0, 10, 30, 576),
    }


def exif_seeds():
    seeds = {}
    for big in (False, True):
        order = "mm" if big else "ii"
        camera = lambda orientation: [  # noqa: E731
            (0x0100, 4, 1, value(big, 4, 4000)),
            (0x0101, 3, 1, value(big, 3, 3000)),
            (0x0112, 3, 1, orientation),
            (0x0128, 3, 1, value(big, 3, 2)),
        ]
        seeds[f"{order}-short"] = exif(big, camera(value(big, 3, 6)))
        # The orientation in each of the other integer types: none of them counts.
        for kind, name in ((1, "byte"), (6, "sbyte"), (8, "sshort"), (4, "long"), (9, "slong")):
            seeds[f"{order}-{name}"] = exif(big, [(0x0112, kind, 1, value(big, kind, 8))])
        seeds[f"{order}-second-directory"] = exif(big, camera(value(big, 3, 3))[:2],
                                                  later=[(0x0112, 3, 1, value(big, 3, 5))])
    return seeds


def jpeg_shape(*segments, seed=1):
    """A JPEG's markers around a scan of stuffed bytes and a restart marker: no pixels, the shape only."""
    sos = b"\xff\xda" + struct.pack(">H", 8) + bytes([1, 1, 0, 0, 63, 0])
    return b"\xff\xd8" + b"".join(segments) + sos + bytes([seed, 0xFF, 0, 0x34, 0xFF, 0xD1, 0x56]) + b"\xff\xd9"


def app(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def mpf_block(entries, big):
    e = ">" if big else "<"
    ifd = struct.pack(e + "H", 3) + struct.pack(e + "HHI", 0xB000, 7, 4) + b"0100"
    ifd += struct.pack(e + "HHII", 0xB001, 4, 1, len(entries))
    ifd += struct.pack(e + "HHII", 0xB002, 7, 16 * len(entries), 8 + 2 + 36 + 4) + struct.pack(e + "I", 0)
    body = (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8) + ifd
    return b"MPF\0" + body + b"".join(struct.pack(e + "IIIHH", a, s, o, 0, 0) for a, s, o in entries)


def xmp_directory(lengths, extra=""):
    items = '<rdf:li><Container:Item Item:Semantic="Primary" Item:Mime="image/jpeg"/></rdf:li>'
    for semantic, length in lengths:
        items += f'<rdf:li><Container:Item Item:Semantic="{semantic}" Item:Length="{length}"/></rdf:li>'
    return (b"http://ns.adobe.com/xap/1.0/\0" +
            f'<rdf:Description{extra}><Container:Directory><rdf:Seq>{items}</rdf:Seq></Container:Directory>'
            '</rdf:Description>'.encode())


def phone_jpeg(big, video=b"", second_type=0):
    """A first picture whose MPF index and XMP directory list the gain map after it, then `video`."""
    gain = jpeg_shape(app(0xE1, b"http://ns.adobe.com/xap/1.0/\0hdrgm"), seed=9)
    lengths = [("GainMap", len(gain))] + ([("MotionPhoto", len(video))] if video else [])

    def first(entries):
        return jpeg_shape(app(0xE1, xmp_directory(lengths)), app(0xE2, mpf_block(entries, big)))

    draft = first([(0x20030000, 0, 0), (second_type, len(gain), 0)])
    base = draft.index(b"MPF\0") + 4
    return first([(0x20030000, len(draft), 0), (second_type, len(gain), len(draft) - base)]) + gain + video


def jpeg_layout():
    return {
        "gain-map-ii": phone_jpeg(False),
        "gain-map-mm": phone_jpeg(True),
        "motion-photo": phone_jpeg(False, video=b"\0\0\0\x18ftypmp42" + bytes(range(64))),
        "stereo-pair": phone_jpeg(True, second_type=0x020002),
        "stale-index": phone_jpeg(True)[:-40],
        "micro-video": jpeg_shape(app(0xE1, xmp_directory([], ' GCamera:MicroVideoOffset="20"'))) + bytes(20),
        "trailer": jpeg_shape() + b"MAKER TRAILER",
    }


def avif_track(track_id, frames, offsets, chunk_runs, alpha=False, elst=None, keys=None, wide=False, size=(64, 48)):
    """One trak of an image sequence: AV1 samples of the given sizes at the given chunk offsets."""
    tkhd = full_box(b"tkhd", struct.pack(">IIIII", 0, 0, track_id, 0, 3000) + bytes(60), flags=1)
    trak = tkhd
    if alpha:
        trak += box(b"tref", box(b"auxl", struct.pack(">I", 1)))
    if elst is not None:
        flags, segment = elst
        trak += box(b"edts", full_box(b"elst", struct.pack(">IIIi", 1, segment, 0, 0x10000), flags=flags))
    entry = bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", *size) + bytes(4 + 4 + 4 + 2 + 32)
    entry += struct.pack(">Hh", 24, -1) + box(b"av1C", bytes([0x81, 0x00, 0x10 if alpha else 0x0C, 0x00]))
    if alpha:
        entry += full_box(b"auxi", b"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha\0")
    else:
        entry += box(b"colr", b"nclx" + struct.pack(">HHHB", 1, 13, 6, 0x80))
    stsd = full_box(b"stsd", struct.pack(">I", 1) + box(b"av01", entry))
    stts = full_box(b"stts", struct.pack(">III", 1, len(frames), 100))
    stsc = full_box(b"stsc", struct.pack(">I", len(chunk_runs)) + b"".join(struct.pack(">III", f, n, 1) for f, n in chunk_runs))
    stsz = full_box(b"stsz", struct.pack(">II", 0, len(frames)) + b"".join(struct.pack(">I", f) for f in frames))
    if wide:
        stco = full_box(b"co64", struct.pack(">I", len(offsets)) + b"".join(struct.pack(">Q", o) for o in offsets))
    else:
        stco = full_box(b"stco", struct.pack(">I", len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets))
    stbl = stsd + stts + stsc + stsz + stco
    if keys is not None:
        stbl += full_box(b"stss", struct.pack(">I", len(keys)) + b"".join(struct.pack(">I", k) for k in keys))
    hdlr = full_box(b"hdlr", struct.pack(">I", 0) + (b"auxv" if alpha else b"pict") + bytes(13))
    mdhd = full_box(b"mdhd", struct.pack(">IIIIHH", 0, 0, 1000, 300, 0x55C4, 0))
    return box(b"trak", trak + box(b"mdia", mdhd + hdlr + box(b"minf", box(b"stbl", stbl))))


def avif_sequence(frames=(20, 12, 12), per_chunk=(2, 1), alpha=False, elst=None, keys=None, wide=False):
    """ftyp, moov, then mdat with the frames (and alpha's, the same bytes) in a row."""
    ftyp = box(b"ftyp", b"avis" + bytes(4) + b"avifavismsf1mif1")
    runs = [(1, per_chunk[0])] + ([(2, per_chunk[1])] if len(per_chunk) > 1 and per_chunk[1] != per_chunk[0] else [])

    def moov(start):
        offsets, at, k = [], start, 0
        for n in per_chunk:
            offsets.append(at)
            at += sum(frames[k:k + n])
            k += n
        tracks = avif_track(1, frames, offsets, runs, elst=elst, keys=keys, wide=wide)
        if alpha:
            tracks += avif_track(2, frames, offsets, runs, alpha=True, wide=wide)
        return box(b"moov", tracks)

    start = len(ftyp) + len(moov(0)) + 8
    data = b"".join(bytes([0x12, 0x00]) + bytes([i + 1]) * (f - 2) for i, f in enumerate(frames))
    return ftyp + moov(start) + box(b"mdat", data)


def avif_sequences():
    return {
        "colour": avif_sequence(),
        "colour-alpha": avif_sequence(alpha=True),
        "co64-keys": avif_sequence(wide=True, keys=[1, 3]),
        "looping": avif_sequence(elst=(1, 1000)),
        "once": avif_sequence(elst=(0, 300)),
        "one-per-chunk": avif_sequence(frames=(9, 9, 9, 9), per_chunk=(1, 1, 1, 1)),
    }


def main():
    for target, seeds in (("picture_facts", picture_facts()), ("placeable_wmf", placeable_wmf()),
                          ("exif", exif_seeds()), ("heif_boxes", heif_boxes()), ("jpeg_layout", jpeg_layout()),
                          ("avif_sequence", avif_sequences())):
        folder = SEEDS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()
