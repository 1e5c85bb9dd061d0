#!/usr/bin/env python3
"""Writes three_images.ico beside itself: one icon file of three solid images, so that
the tests see an image chosen by size and depth: 16 x 16 at 4 bits, 16 x 16 at 8 bits
and 32 x 32 at 8 bits, in that order."""
import os
import struct


def image(size, bits):
    colours = 1 << bits
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, bits, 0, 0, 0, 0, colours, 0)
    table = b''.join(struct.pack('<BBBB', i, i, i, 0) for i in range(colours))
    stride = ((size * bits + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    return header + table + b'\x01' * (stride * size) + b'\x00' * (mask_stride * size)


def main():
    images = [(16, 4), (16, 8), (32, 8)]
    blobs = [image(size, bits) for size, bits in images]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, bits), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', size, size, 16 if bits == 4 else 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    out += b''.join(blobs)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'three_images.ico'), 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
