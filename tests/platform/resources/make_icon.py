#!/usr/bin/env python3
"""Writes the test icons: test.ico (32x32 and 16x16, 16 colours) and
alpha.ico (an 8x8 PNG and an 8x8 32-bit bitmap with alpha)."""
import struct
import sys
import zlib

PALETTE = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (255, 0, 0)] + [(0x80, 0x80, 0x80)] * 12  # B, G, R


def dib(width, height, bits, rows, mask, palette=()):
    """rows and mask: top-down lists of rows; rows of palette indices or (b, g, r, a)."""
    colour = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 4:
            for x in range(0, width, 2):
                line.append((row[x] << 4) | row[x + 1])
        else:
            for b, g, r, a in row:
                line += bytes((b, g, r, a))
        while len(line) % 4:
            line.append(0)
        colour += line
    and_mask = bytearray()
    for row in reversed(mask):
        line = bytearray((width + 7) // 8)
        for x, bit in enumerate(row):
            if bit:
                line[x // 8] |= 0x80 >> (x % 8)
        while len(line) % 4:
            line.append(0)
        and_mask += line
    header = struct.pack('<IiiHHIIiiII', 40, width, 2 * height, 1, bits, 0,
                         len(colour) + len(and_mask), 0, 0, len(palette), 0)
    pal = b''.join(bytes((b, g, r, 0)) for b, g, r in palette)
    return header + pal + bytes(colour) + bytes(and_mask)


def png(width, height, pixels):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in pixels)  # RGBA rows
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def ico(images):
    """images: (width, height, colour_count, bits, data)"""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, colours, bits, data in images:
        out += struct.pack('<BBBBHHII', width, height, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(image[4] for image in images)


def main(out_dir):
    # 32x32: left half index 1 (red), right half index 2 (green); the
    # top-left 4x4 corner is transparent.
    rows32 = [[1 if x < 16 else 2 for x in range(32)] for y in range(32)]
    mask32 = [[1 if x < 4 and y < 4 else 0 for x in range(32)] for y in range(32)]
    # 16x16: index 3 (blue) everywhere; only the bottom-right pixel is transparent.
    rows16 = [[3] * 16 for y in range(16)]
    mask16 = [[1 if x == 15 and y == 15 else 0 for x in range(16)] for y in range(16)]
    with open(f'{out_dir}/test.ico', 'wb') as f:
        f.write(ico([(32, 32, 16, 4, dib(32, 32, 4, rows32, mask32, PALETTE)),
                     (16, 16, 16, 4, dib(16, 16, 4, rows16, mask16, PALETTE))]))
    # 8x8 PNG: no two channels of any pixel alike, and no two pixels, so
    # that a value read from the wrong place shows; decoders_test.cc's
    # png_pixel is the same picture.
    png_rows = [[(32 * x + y, 255 - 32 * x - y, 32 * y + x + 8, 0x80 + 16 * y + x) for x in range(8)]
                for y in range(8)]
    # 8x8 32-bit bitmap: alpha x * 32 across each row, green.
    bmp_rows = [[(0, 255, 0, x * 32) for x in range(8)] for y in range(8)]
    zero_mask = [[0] * 8 for y in range(8)]
    with open(f'{out_dir}/alpha.ico', 'wb') as f:
        f.write(ico([(8, 8, 0, 32, png(8, 8, png_rows)),
                     (8, 8, 0, 32, dib(8, 8, 32, bmp_rows, zero_mask))]))


if __name__ == '__main__':
    main(sys.argv[1])
