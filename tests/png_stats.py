#!/usr/bin/env python3
"""Pixel statistics of a PNG screenshot, for the browser test.

    png_stats.py FILE R,G,B [R,G,B ...]

Decodes an 8-bit, non-interlaced greyscale, RGB or RGBA PNG with the standard library only
and prints one line: width, height, the fraction of pixels that are not white, the number of
distinct colours, then for each colour asked for the fraction of pixels within 40 of it in every
channel."""
import struct
import sys
import zlib


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise SystemExit("unsupported PNG: depth %d, colour type %d" % (depth, colour))
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 2:
            line = bytearray((x + b) & 255 for x, b in zip(line, previous))
        elif kind in (1, 3, 4):
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 255
                    continue
                b = previous[i]
                if kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                    continue
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    width, height, channels, rows = decode(sys.argv[1])
    wanted = [tuple(int(v) for v in arg.split(",")) for arg in sys.argv[2:]]
    counts = [0] * len(wanted)
    colours, not_white = {}, 0
    for line in rows:
        if channels == 1:
            pixels = zip(line, line, line)
        else:
            pixels = zip(line[0::channels], line[1::channels], line[2::channels])
        for rgb in pixels:
            colours[rgb] = colours.get(rgb, 0) + 1
    for rgb, n in colours.items():
        if rgb != (255, 255, 255):
            not_white += n
        for k, colour in enumerate(wanted):
            if all(abs(rgb[i] - colour[i]) <= 40 for i in range(3)):
                counts[k] += n
    total = width * height
    print(width, height, "%.6f" % (not_white / total), len(colours),
          " ".join("%.6f" % (n / total) for n in counts))


main()
