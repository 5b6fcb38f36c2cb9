#!/usr/bin/env python3
"""Writes JPEG files as phones and cameras lay them out, made here from cjpeg's pictures:
  gainmap.jpg      an HDR photo: the picture, then its gain map (whole blocks), listed by an MPF
                   index and the XMP container directory, with ISO 21496-1 blocks in both;
  gainmap-odd.jpg  the same with a gain map whose sides are not whole blocks, and the picture
                   lying on its side (EXIF orientation 6);
  motion.jpg       a motion photo: picture, gain map, then an MP4 the directory names;
  tail.jpg         a picture followed by a maker's trailer nothing indexes;
  stale.jpg        an index listing a gain map past the end of the file (what a turn that kept
                   only the first picture leaves);
  stereo.jpg       a stereo pair listed as a multi-view set.
Usage: make_phone_jpegs.py OUTDIR. The e2e tests import it."""
import os
import struct
import subprocess
import sys
import tempfile

ISO_21496 = b"urn:iso:std:iso:ts:21496:-1\0"


def quarters(w, h, x, y):
    """Four quarters of clearly different colours: where each lands tells the turn."""
    right, bottom = x >= w // 2, y >= h // 2
    if bottom:
        return (255, 255, 255) if right else (0, 0, 255)
    return (0, 255, 0) if right else (255, 0, 0)


# A gain map's quarters, grey: top left, top right, bottom left, bottom right. Four levels, so that
# where each lands tells whether the gain map took the picture's turn.
GREY_QUARTERS = (0, 85, 170, 255)


def grey_quarter(w, h, x, y):
    return GREY_QUARTERS[(2 if y >= h // 2 else 0) + (1 if x >= w // 2 else 0)]


def cjpeg(w, h, grey=False, quality=90):
    if grey:
        pixels = bytes(grey_quarter(w, h, x, y) for y in range(h) for x in range(w))
        header = b"P5 %d %d 255\n" % (w, h)
    else:
        pixels = bytes(c for y in range(h) for x in range(w) for c in quarters(w, h, x, y))
        header = b"P6 %d %d 255\n" % (w, h)
    with tempfile.NamedTemporaryFile(suffix=".pnm") as f:
        f.write(header + pixels)
        f.flush()
        return subprocess.run(["cjpeg", "-quality", str(quality), f.name], check=True, capture_output=True).stdout


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, *segments):
    """The JPEG with the segments after its JFIF block (or its SOI)."""
    at = 2
    if jpeg[2:4] == b"\xff\xe0":
        at += 2 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:at] + b"".join(segments) + jpeg[at:]


def exif(orientation):
    ifd = struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0)
    return b"Exif\0\0MM\0\x2a" + struct.pack(">I", 8) + ifd


def xmp(items, extra=""):
    lis = "".join(
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="%s" Item:Mime="%s"%s/></rdf:li>' %
        (semantic, mime, "" if length is None else ' Item:Length="%d"' % length) for semantic, mime, length in items)
    text = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" '
            'xmlns:Container="http://ns.google.com/photos/1.0/container/" '
            'xmlns:Item="http://ns.google.com/photos/1.0/container/item/" '
            'xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" hdrgm:Version="1.0"%s>'
            '<Container:Directory><rdf:Seq>%s</rdf:Seq></Container:Directory>'
            '</rdf:Description></rdf:RDF></x:xmpmeta>') % (extra, lis)
    return b"http://ns.adobe.com/xap/1.0/\0" + text.encode()


def gain_xmp():
    return (b"http://ns.adobe.com/xap/1.0/\0" + b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description '
            b'hdrgm:Version="1.0" hdrgm:GainMapMax="2.0" hdrgm:HDRCapacityMax="2.0"/></rdf:RDF></x:xmpmeta>')


def mpf(entries):
    """An MPF block (big-endian): version, count and the entries (attributes, size, offset)."""
    ifd = struct.pack(">H", 3)
    ifd += struct.pack(">HHI", 0xB000, 7, 4) + b"0100"
    ifd += struct.pack(">HHII", 0xB001, 4, 1, len(entries))
    ifd += struct.pack(">HHII", 0xB002, 7, 16 * len(entries), 8 + 2 + 36 + 4)
    ifd += struct.pack(">I", 0)
    body = b"MM\0\x2a" + struct.pack(">I", 8) + ifd
    return b"MPF\0" + body + b"".join(struct.pack(">IIIHH", a, s, o, 0, 0) for a, s, o in entries)


PRIMARY = 0x20030000


def phone(primary, seconds, after=b"", items=None, types=None, orientation=None, stale=False):
    """The picture with its index and directory, then `seconds` (listed pictures), then `after`."""
    types = types or [0] * len(seconds)
    blocks = []
    if orientation:
        blocks.append(segment(0xE1, exif(orientation)))

    def build(entries):
        extra = [segment(0xE1, xmp(items))] if items else []
        return with_segments(primary, *blocks, *extra, segment(0xE2, ISO_21496 + b"\0\0"),
                             segment(0xE2, mpf(entries)))

    entries = [(PRIMARY, 0, 0)] + [(t, len(s), 0) for t, s in zip(types, seconds)]
    first = build(entries)
    base = first.index(b"MPF\0") + 4
    at = len(first)
    fixed = [(entries[0][0], len(first), 0)]
    for (t, size, _), s in zip(entries[1:], seconds):
        fixed.append((t, size, at - base))
        at += len(s)
    first = build(fixed)
    assert len(first) == fixed[0][1]
    return first + (b"" if stale else b"".join(seconds)) + after


def gain_map(w, h):
    return with_segments(cjpeg(w, h, grey=True), segment(0xE1, gain_xmp()), segment(0xE2, ISO_21496 + b"\0\0\x01"))


def video(n=4000):
    body = bytes((i * 37 + 11) & 0xFF for i in range(n - 24))
    return struct.pack(">I", 24) + b"ftypmp42" + b"\0\0\0\0mp42isom" + body


def fixtures():
    gain, odd = gain_map(32, 24), gain_map(30, 21)
    mp4 = video()
    hdr_items = lambda g: [("Primary", "image/jpeg", None), ("GainMap", "image/jpeg", len(g))]  # noqa: E731
    return {
        "gainmap.jpg": phone(cjpeg(64, 48), [gain], items=hdr_items(gain)),
        "gainmap-odd.jpg": phone(cjpeg(64, 48), [odd], items=hdr_items(odd), orientation=6),
        "motion.jpg": phone(cjpeg(64, 48), [gain], after=mp4,
                            items=hdr_items(gain) + [("MotionPhoto", "video/mp4", len(mp4))]),
        "tail.jpg": cjpeg(64, 48) + b"MAKER-TRAILER\0" + bytes(range(256)) + b"END",
        "stale.jpg": phone(cjpeg(64, 48), [gain], items=hdr_items(gain), stale=True),
        "stereo.jpg": phone(cjpeg(64, 48), [cjpeg(64, 48)], types=[0x020002], items=None),
    }


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
