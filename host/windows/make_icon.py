#!/usr/bin/env python3
"""Packs the rendered PNGs of the application icon into the .ico of icon group 101.

usage: make_icon.py <out.ico> <png16> <png32> <png48> <png256>

Ten images: 256 x 256 in 32-bit colour (stored as PNG, as Windows expects at that size), and
48, 32 and 16 each in 4-bit, 8-bit and 32-bit colour. The 4-bit images use the standard
16-colour palette and the 8-bit ones a fixed 6x6x6 colour cube with grays, both reduced from
the same 32-bit rendering; pixels less than half opaque are transparent through the mask.
Only the standard library: the renderer writes plain 8-bit RGBA PNGs, decoded here.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(f'{path}: not a PNG')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit(f'{path}: expected 8-bit RGBA without interlace')
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    pixels = [tuple(row[x * 4:x * 4 + 4]) for row in rows for x in range(width)]
    return width, height, pixels, data


VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]
CUBE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
CUBE += [(v, v, v) for v in range(8, 248, 6)][:256 - len(CUBE)]


def nearest(palette, colour, cache):
    if colour not in cache:
        r, g, b = colour
        cache[colour] = min(range(len(palette)),
                            key=lambda i: (palette[i][0] - r) ** 2 + (palette[i][1] - g) ** 2 + (palette[i][2] - b) ** 2)
    return cache[colour]


def mask_rows(size, pixels):
    """The AND mask, bottom-up, 1 bit a pixel, rows padded to 4 bytes: 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = b''
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if pixels[y * size + x][3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def dib(size, pixels, bits):
    palette = {4: VGA, 8: CUBE}.get(bits, [])
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    colours = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    stride = ((size * bits + 31) // 32) * 4
    image, cache = b'', {}
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            if bits == 32:
                row[x * 4:x * 4 + 4] = bytes((b, g, r, a))
                continue
            index = 0 if a < 128 else nearest(palette, (r, g, b), cache)
            if bits == 8:
                row[x] = index
            else:
                row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        image += bytes(row)
    return header + colours + image + mask_rows(size, pixels)


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    out, sources = sys.argv[1], sys.argv[2:]
    images = []
    for path in sources:
        width, height, pixels, png = read_png(path)
        if width != height:
            raise SystemExit(f'{path}: not square')
        if width == 256:
            images.append((256, 0, 32, png))
        else:
            for bits in (4, 8, 32):
                images.append((width, 16 if bits == 4 else 0, bits, dib(width, pixels, bits)))
    # Largest first, as Windows lists icon images.
    images.sort(key=lambda image: (-image[0], image[2]))
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, colours, bits, data in images:
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
        body += data
    with open(out, 'wb') as f:
        f.write(directory + body)


if __name__ == '__main__':
    main()
