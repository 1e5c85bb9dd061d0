#!/usr/bin/env python3
"""Compares two PNG pictures pixel by pixel, within a tolerance.

usage: png_compare.py PICTURE REFERENCE [--channel N] [--pixels N]

A pixel differs when one of its channels differs by more than --channel (default 32);
the pictures match when they have the same size and at most --pixels (default 400)
pixels differ. Decodes 8-bit greyscale, RGB and RGBA, non-interlaced, with the standard
library only. Exits 0 on a match, 1 on a mismatch (with what differs), 2 on bad input.
"""
import argparse
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> samples per pixel


def decode(path):
    """(width, height, rows of RGB tuples) of an 8-bit non-interlaced PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG')
    pos, idat, header = 8, b'', None
    while pos + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    if header is None:
        raise ValueError(f'{path}: no header')
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        raise ValueError(f'{path}: depth {depth}, colour type {colour}, interlace {interlace}: not read here')
    bpp = CHANNELS[colour]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
            elif kind != 0:
                raise ValueError(f'{path}: filter {kind} on row {y}')
        prev = line
        if bpp < 3:
            rows.append([(line[i],) * 3 for i in range(0, stride, bpp)])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, bpp)])
    return width, height, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('picture')
    parser.add_argument('reference')
    parser.add_argument('--channel', type=int, default=32)
    parser.add_argument('--pixels', type=int, default=400)
    args = parser.parse_args()
    try:
        w1, h1, got = decode(args.picture)
        w2, h2, want = decode(args.reference)
    except (OSError, ValueError, zlib.error) as e:
        print(f'png_compare: {e}', file=sys.stderr)
        return 2
    if (w1, h1) != (w2, h2):
        print(f'{args.picture} is {w1} x {h1}, the reference {args.reference} is {w2} x {h2}')
        return 1
    differing, first = 0, None
    for y in range(h1):
        for x in range(w1):
            if max(abs(p - q) for p, q in zip(got[y][x], want[y][x])) > args.channel:
                differing += 1
                if first is None:
                    first = (x, y, got[y][x], want[y][x])
    if differing > args.pixels:
        x, y, g, w = first
        print(f'{differing} of {w1 * h1} pixels differ by more than {args.channel} (at most {args.pixels} may); '
              f'the first at {x},{y}: {g} where the reference has {w}')
        return 1
    print(f'{args.picture} matches {args.reference}: {differing} of {w1 * h1} pixels differ by more than {args.channel}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
