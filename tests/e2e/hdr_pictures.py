"""HDR test pictures: grey patches at known light levels, coded PQ or HLG in BT.2020, as AVIF, HEIC
and JPEG XL, and their SDR twins. Debian's heif-enc writes the `colr` it likes (an AVIF's says
BT.470 and sRGB whatever it is asked; a HEIC's none), so the box is written here afterwards: an
AVIF's own is overwritten in place, a HEIC gets one (tests/win/heif_property.py). cjxl is told the
PNG's colours and the peak.

Used by the end-to-end tests and the benchmark; `python3 hdr_pictures.py <folder>` writes them all
for a look."""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'win'))
from heif_property import add_property, boxes, find  # noqa: E402

PQ, HLG, SRGB = 16, 18, 13  # transfer characteristics (H.273)
BT2020, BT709 = 9, 1
BT601 = 6  # the matrix heif-enc codes the planes with

# (cd/m², PQ signal, the grey an ordinary screen shows for it): deep shadow, a dim room, a face in
# daylight, diffuse white (BT.2408), the brightest light of a picture mastered for 1000 cd/m².
PQ_LEVELS = [(0.5, 0.11746, 8), (10, 0.299699, 63), (100, 0.508078, 186), (203, 0.580689, 229),
             (1000, 0.751827, 255)]
# (HLG signal, grey shown): 75% is diffuse white.
HLG_LEVELS = [(0.25, 61), (0.5, 137), (0.75, 229), (0.9, 253), (1.0, 255)]

PATCH = 64  # pixels a side


def patches_png(path, signals, bits=16):
    """A row of square grey patches, one a signal (0 to 1), as a 16- or 8-bit RGB PNG."""
    top = (1 << bits) - 1
    values = [round(s * top) for s in signals]
    pack = '>HHH' if bits == 16 else 'BBB'
    row = b'\0' + b''.join(struct.pack(pack, v, v, v) * PATCH for v in values)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', PATCH * len(values), PATCH, bits, 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(row * PATCH)) +
                chunk(b'IEND', b''))
    return path


def nclx(primaries, transfer, matrix=BT601, full=True):
    return b'nclx' + struct.pack('>HHHB', primaries, transfer, matrix, 0x80 if full else 0)


def say_colours(path, primaries, transfer, max_cll=None, matrix=BT601):
    """Makes the file's `colr` say these primaries, transfer and matrix (and a `clli` its MaxCLL)."""
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    _, _, meta_body, meta_end = find(data, 0, len(data), b'meta')
    _, _, iprp_body, iprp_end = find(data, meta_body + 4, meta_end, b'iprp')
    _, _, ipco_body, ipco_end = find(data, iprp_body, iprp_end, b'ipco')
    said = [b for b in boxes(data, ipco_body, ipco_end) if b[0] == b'colr' and data[b[2]:b[2] + 4] == b'nclx']
    if said:
        for _, _, body, _ in said:
            data[body:body + 11] = nclx(primaries, transfer, matrix)
    else:
        data = bytearray(add_property(bytes(data), struct.pack('>I4s', 19, b'colr') + nclx(primaries, transfer,
                                                                                            matrix)))
    if max_cll is not None:
        data = bytearray(add_property(bytes(data), struct.pack('>I4sHH', 12, b'clli', max_cll, max_cll // 4)))
    with open(path, 'wb') as f:
        f.write(data)
    return path


def heif(png, path, primaries, transfer, max_cll=None, quality=90, matrix=BT601):
    """The PNG as HEIC or AVIF (by the path's extension; from a 16-bit PNG, 10 bits a sample)."""
    avif = ['-A', '-p', 'chroma=422'] if path.endswith('.avif') else []  # Debian's AV1 encoder: 4:2:2 only
    subprocess.run(['heif-enc', *avif, '-q', str(quality), '-o', path, png], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return say_colours(path, primaries, transfer, max_cll, matrix)


def turn_and_crop(path, out):
    """The picture cut to PATCH - 4 rows about its middle (a `clap`), then turned a quarter
    anticlockwise (an `irot`)."""
    with open(path, 'rb') as f:
        data = f.read()
    width = struct.unpack_from('>I', data, data.find(b'ispe') + 8)[0]
    data = add_property(data, struct.pack('>I4s8I', 40, b'clap', width, 1, PATCH - 4, 1, 0, 1, 0, 1))
    with open(out, 'wb') as f:
        f.write(add_property(data, struct.pack('>I4sB', 9, b'irot', 1)))
    return out


def jxl(png, path, transfer, peak=1000, distance='1'):
    """The PNG as JPEG XL in BT.2020 with the transfer (PQ or HLG), mastered for `peak` cd/m²."""
    curve = {PQ: 'PeQ', HLG: 'HLG'}[transfer]
    subprocess.run(['cjxl', '-d', distance, '-x', f'color_space=RGB_D65_202_Rel_{curve}', f'--intensity_target={peak}',
                    png, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def make_all(folder):
    """Every picture the end-to-end test opens: {name: (path, the greys it must show)}."""
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)  # noqa: E731
    pq = patches_png(at('pq.png'), [s for _, s, _ in PQ_LEVELS])
    hlg = patches_png(at('hlg.png'), [s for s, _ in HLG_LEVELS])
    pq_greys = [g for _, _, g in PQ_LEVELS]
    sdr = [16 / 255, 64 / 255, 128 / 255, 192 / 255, 240 / 255]
    sdr16, sdr8 = patches_png(at('sdr16.png'), sdr), patches_png(at('sdr8.png'), sdr, bits=8)
    return {
        'pq.avif': (heif(pq, at('pq.avif'), BT2020, PQ), pq_greys),
        'pq.heic': (heif(pq, at('pq.heic'), BT2020, PQ), pq_greys),
        'pq.jxl': (jxl(pq, at('pq.jxl'), PQ), pq_greys),
        'hlg.avif': (heif(hlg, at('hlg.avif'), BT2020, HLG), [g for _, g in HLG_LEVELS]),
        # The brightest light said to be 4000 cd/m²: 1000 no longer reaches white.
        'pq-4000.heic': (heif(pq, at('pq-4000.heic'), BT2020, PQ, max_cll=4000), [8, 63, 174, 208, 250]),
        # Cropped by 2 rows top and bottom, then turned a quarter anticlockwise (60x320, the first
        # patch at the bottom): libheif turns it, into RGB planes.
        'pq-turned.heic': (turn_and_crop(heif(pq, at('pq-flat.heic'), BT2020, PQ), at('pq-turned.heic')), pq_greys),
        'sdr10.avif': (heif(sdr16, at('sdr10.avif'), BT709, SRGB), [16, 64, 128, 192, 240]),
        'sdr8.avif': (heif(sdr8, at('sdr8.avif'), BT709, SRGB), [16, 64, 128, 192, 240]),
    }


if __name__ == '__main__':
    for name, (path, greys) in make_all(sys.argv[1]).items():
        print(name, greys)
