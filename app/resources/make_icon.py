#!/usr/bin/env python3
"""Draws kestrune.ico: an upright battery, two thirds charged, as a 32 x 32
and a 16 x 16 image of 16 colours (4 bits a pixel) on a transparent
background.

    make_icon.py OUT_DIR
"""
import struct
import sys

# The 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, LIGHT_GREY, DARK_GREY, GREEN, WHITE = 0, 2, 7, 8, 10, 15
TRANSPARENT = None


def battery(size):
    """Top-down rows of palette indices (or TRANSPARENT) for a size x size icon."""
    s = size / 32  # every coordinate below is for 32 x 32
    pixels = [[TRANSPARENT] * size for _ in range(size)]

    def fill(left, top, right, bottom, colour):  # inclusive, in 32 x 32 units
        for y in range(round(top * s), round((bottom + 1) * s)):
            for x in range(round(left * s), round((right + 1) * s)):
                pixels[y][x] = colour

    fill(12, 2, 19, 5, DARK_GREY)      # terminal
    fill(6, 6, 25, 29, BLACK)          # case
    fill(8, 8, 23, 27, LIGHT_GREY)     # empty third
    fill(8, 14, 23, 27, GREEN)         # charge
    fill(20, 14, 23, 27, DARK_GREEN)   # shade on the right
    fill(10, 16, 11, 25, WHITE)        # highlight on the left
    return pixels


def dib(rows):
    """A 4-bit icon bitmap: header, palette, colour rows, AND mask, bottom-up."""
    size = len(rows)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        indices = [0 if p is TRANSPARENT else p for p in row]
        line = bytearray((indices[x] << 4) | indices[x + 1] for x in range(0, size, 2))
        colour += line + bytes(-len(line) % 4)
        bits = bytearray((size + 7) // 8)
        for x, p in enumerate(row):
            if p is TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits + bytes(-len(bits) % 4)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def ico(images):
    """An icon file of (size, bitmap) images, 16 colours each."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, data in images)


def main(out_dir):
    images = [(size, dib(battery(size))) for size in (32, 16)]
    with open(f'{out_dir}/kestrune.ico', 'wb') as f:
        f.write(ico(images))


if __name__ == '__main__':
    main(sys.argv[1])
