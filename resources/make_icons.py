#!/usr/bin/env python3
"""Writes the two icon files of the service's resources, deterministically.

Each is a real .ico file holding one 16 x 16 image as a device-independent bitmap:
BITMAPINFOHEADER (height doubled for the AND mask), colour table, XOR bits bottom-up,
1-bit AND mask. Run it from anywhere; it writes beside itself:
  sms_retry.ico  (icon 102, 16 colours: an envelope, for the text-message notices)
  data_call.ico  (icon 104, 256 colours: a warning sign, for the data-call notice)
"""
import os
import struct

SIZE = 16

# The 16 colours of the classic palette, as (r, g, b).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, BLUE, WHITE, YELLOW, RED = 0, 12, 15, 11, 9


def palette256():
    # The 16 classic colours, a 6 x 6 x 6 cube, then a ramp of 24 greys.
    colours = list(VGA16)
    steps = [0, 51, 102, 153, 204, 255]
    colours += [(r, g, b) for r in steps for g in steps for b in steps]
    colours += [(8 + 10 * i, 8 + 10 * i, 8 + 10 * i) for i in range(24)]
    assert len(colours) == 256
    return colours


def envelope():
    """Rows top-down of palette indices, None where transparent."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if y < 3 or y > 12:
                row.append(None)
            elif y in (3, 12) or x in (0, 15):
                row.append(BLACK)
            elif y - 3 == x or y - 3 == 15 - x:  # the flap's two edges
                row.append(BLUE)
            else:
                row.append(WHITE)
        rows.append(row)
    return rows


def warning():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            half = (y + 1) // 2  # a triangle widening downwards, 15 rows high
            inside = y >= 1 and abs(2 * x - 15) <= 2 * half - 1 and y <= 14
            if not inside:
                row.append(None)
            elif y == 14 or abs(2 * x - 15) >= 2 * half - 2:
                row.append(RED)
            elif x in (7, 8) and (5 <= y <= 9 or y == 12):  # the exclamation mark
                row.append(BLACK)
            else:
                row.append(YELLOW)
        rows.append(row)
    return rows


def row_bytes(bits_per_row):
    return ((bits_per_row + 31) // 32) * 4


def dib(rows, bit_count, colours):
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, bit_count, 0, 0, 0, 0, len(colours), 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)
    xor = b''
    mask = b''
    for row in reversed(rows):  # bitmaps are stored bottom-up
        line = 0
        for x, index in enumerate(row):
            line = (line << bit_count) | (0 if index is None else index)
        width = SIZE * bit_count
        xor += (line << (row_bytes(width) * 8 - width)).to_bytes(row_bytes(width), 'big')
        bits = 0
        for index in row:
            bits = (bits << 1) | (1 if index is None else 0)
        mask += (bits << (row_bytes(SIZE) * 8 - SIZE)).to_bytes(row_bytes(SIZE), 'big')
    return header + table + xor + mask


def ico(rows, bit_count, colours):
    image = dib(rows, bit_count, colours)
    colour_count = len(colours) if len(colours) < 256 else 0
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, colour_count, 0, 1, bit_count, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rows, bits, colours in (('sms_retry.ico', envelope(), 4, VGA16),
                                      ('data_call.ico', warning(), 8, palette256())):
        with open(os.path.join(here, name), 'wb') as f:
            f.write(ico(rows, bits, colours))


if __name__ == '__main__':
    main()
