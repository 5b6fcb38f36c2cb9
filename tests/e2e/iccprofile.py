"""Writes a small matrix-and-curve ICC profile (version 2) of an RGB space, and converts colours from
it to sRGB by the same arithmetic, so that the end-to-end tests can make a phone's Display P3 photo
and know what it must look like on an sRGB screen."""
import struct

BRADFORD = ((0.8951, 0.2664, -0.1614), (-0.7502, 1.7135, 0.0367), (0.0389, -0.0685, 1.0296))
D50 = (0.9642, 1.0, 0.8249)
SRGB_PRIMARIES = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))
P3_PRIMARIES = ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060))
D65 = (0.3127, 0.3290)


def _mul(m, v):
    return tuple(sum(m[i][k] * v[k] for k in range(3)) for i in range(3))


def _matmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def _inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((
        (e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det), (
        (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det), (
        (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det))


def _xyz(xy):
    x, y = xy
    return (x / y, 1.0, (1 - x - y) / y)


def rgb_to_xyz(primaries, white=D65):
    """The matrix from linear RGB to XYZ for these primaries and white."""
    cols = [_xyz(p) for p in primaries]
    m = tuple(tuple(cols[j][i] for j in range(3)) for i in range(3))
    s = _mul(_inverse(m), _xyz(white))
    return tuple(tuple(m[i][j] * s[j] for j in range(3)) for i in range(3))


def _adapt_to_d50(white):
    src, dst = _mul(BRADFORD, _xyz(white)), _mul(BRADFORD, D50)
    scale = ((dst[0] / src[0], 0, 0), (0, dst[1] / src[1], 0), (0, 0, dst[2] / src[2]))
    return _matmul(_inverse(BRADFORD), _matmul(scale, BRADFORD))


def _s15(v):
    return struct.pack('>i', round(v * 65536))


def _tag_xyz(xyz):
    return b'XYZ ' + b'\0' * 4 + b''.join(_s15(v) for v in xyz)


def _tag_srgb_curve():
    # The parametric curve of sRGB: Y = ((aX + b)^g for X >= d, else cX).
    params = (2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    return b'para' + b'\0' * 4 + struct.pack('>HH', 3, 0) + b''.join(_s15(v) for v in params)


def _tag_text(text):
    return b'text' + b'\0' * 4 + text.encode('ascii') + b'\0'


def profile(primaries=P3_PRIMARIES, white=D65, name='Display P3'):
    """The bytes of an ICC profile of the RGB space with these primaries and sRGB's curve."""
    m = _matmul(_adapt_to_d50(white), rgb_to_xyz(primaries, white))
    curve = _tag_srgb_curve()
    tags = [(b'cprt', _tag_text('No copyright, use freely')), (b'wtpt', _tag_xyz(D50)),
            (b'rXYZ', _tag_xyz((m[0][0], m[1][0], m[2][0]))), (b'gXYZ', _tag_xyz((m[0][1], m[1][1], m[2][1]))),
            (b'bXYZ', _tag_xyz((m[0][2], m[1][2], m[2][2]))), (b'rTRC', curve), (b'gTRC', curve), (b'bTRC', curve),
            (b'desc', b'desc' + b'\0' * 4 + struct.pack('>I', len(name) + 1) + name.encode() + b'\0' +
             b'\0' * 11 + b'\0' * 67)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b'', b''
    for sig, body in tags:
        while (offset + len(data)) % 4:
            data += b'\0'
        table += sig + struct.pack('>II', offset + len(data), len(body))
        data += body
    body = struct.pack('>I', len(tags)) + table + data
    size = 128 + len(body)
    header = (struct.pack('>I', size) + b'lcms' + bytes((2, 0x10, 0, 0)) + b'mntr' + b'RGB ' + b'XYZ ' + b'\0' * 12 +
              b'acsp' + b'\0' * 4 + b'\0' * 4 + b'\0' * 8 + b'\0' * 8 + struct.pack('>I', 0) +
              b''.join(_s15(v) for v in D50) + b'\0' * 4 + b'\0' * 16 + b'\0' * 28)
    assert len(header) == 128, len(header)
    return header + body


def _decode(v):
    v /= 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _encode(v):
    v = min(max(v, 0.0), 1.0)
    v = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return round(v * 255)


def to_srgb(rgb, primaries=P3_PRIMARIES):
    """The sRGB colour of an (r, g, b) in the space with these primaries (both with D65 white)."""
    m = _matmul(_inverse(rgb_to_xyz(SRGB_PRIMARIES)), rgb_to_xyz(primaries))
    return tuple(_encode(v) for v in _mul(m, tuple(_decode(c) for c in rgb)))


def from_srgb(rgb, primaries=P3_PRIMARIES):
    """The colour in the space with these primaries (sRGB's curve, D65 white) of an sRGB (r, g, b)."""
    m = _matmul(_inverse(rgb_to_xyz(primaries)), rgb_to_xyz(SRGB_PRIMARIES))
    return tuple(_encode(v) for v in _mul(m, tuple(_decode(c) for c in rgb)))
