"""The boxes of an ISO base media file (HEIF, AVIF), as the fixture scripts beside this one read
and write them: walking a run of boxes, finding one, writing one, and reading where `iloc` puts
each item."""
import struct


def boxes(data, start, end):
    """(type, start of box, start of body, end of box) of each box in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack_from('>I4s', data, at)
        body = at + 8
        if size == 1:
            size = struct.unpack_from('>Q', data, at + 8)[0]
            body = at + 16
        elif size == 0:
            size = end - at
        yield kind, at, body, at + size
        at += size


def find(data, start, end, kind):
    return next(b for b in boxes(data, start, end) if b[0] == kind)


def box(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind) + body


def full_box(kind, version, flags, body):
    return box(kind, struct.pack('>I', version << 24 | flags) + body)


def read_iloc(data, body):
    """{item: (construction method, [(offset, length)])} of an iloc box's body; each offset has the
    item's base offset added."""
    version = data[body]
    offset_size, length_size = data[body + 4] >> 4, data[body + 4] & 15
    base_size = data[body + 5] >> 4
    index_size = data[body + 5] & 15 if version in (1, 2) else 0
    at = body + 6

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], 'big') if size else 0
        at += size
        return value

    count = number(2 if version < 2 else 4)
    items = {}
    for _ in range(count):
        item = number(2 if version < 2 else 4)
        method = number(2) & 15 if version in (1, 2) else 0
        number(2)  # data reference index
        base = number(base_size)
        extents = []
        for _ in range(number(2)):
            number(index_size)
            offset = number(offset_size)
            extents.append((base + offset, number(length_size)))
        items[item] = (method, extents)
    return items
