#!/usr/bin/env python3
"""Draws the theme-toggle button icons (Moon_Logo.png, Sun_Logo.png).

Standard library only, so any machine with Python 3 can regenerate them, and
no timestamps or other metadata go into the files: running it twice gives the
same bytes, and a changed icon shows up as a real diff.

Usage: make-icons.py [RESOURCES_DIR]   (default: ../resources beside this script)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 175
# The button is about 20 px, so the icons are shrunk almost 9x: edges need
# real coverage values, not a hard threshold, or they shimmer and look jagged.
SUB = 8

CENTRE = SIZE / 2.0


def moon_sdf(x, y):
    """Signed distance (negative inside) of a crescent: a disc with a larger
    part of it bitten out by a second disc toward the upper right."""
    outer = math.hypot(x - CENTRE, y - CENTRE) - 74.0
    bite = math.hypot(x - (CENTRE + 36.0), y - (CENTRE - 30.0)) - 60.0
    return max(outer, -bite)


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


_RAYS = []
for _i in range(8):
    _a = _i * math.pi / 4.0
    _c, _s = math.cos(_a), math.sin(_a)
    _RAYS.append((CENTRE + 56.0 * _c, CENTRE + 56.0 * _s,
                  CENTRE + 74.0 * _c, CENTRE + 74.0 * _s))


def sun_sdf(x, y):
    """Signed distance of a disc with eight round-capped rays; the gap between
    disc and rays is kept wide enough to survive the shrink to button size."""
    d = math.hypot(x - CENTRE, y - CENTRE) - 40.0
    for ax, ay, bx, by in _RAYS:
        d = min(d, _segment_distance(x, y, ax, ay, bx, by) - 10.0)
    return d


def coverage(sdf, px, py):
    """Fraction of pixel (px, py) inside the shape. Pixels whose centre lies
    well clear of the edge are settled from the distance alone; only edge
    pixels are supersampled, which keeps the pure-Python run short."""
    centre = sdf(px + 0.5, py + 0.5)
    if centre > 0.75:
        return 0.0
    if centre < -0.75:
        return 1.0
    hits = 0
    for j in range(SUB):
        sy = py + (j + 0.5) / SUB
        for i in range(SUB):
            if sdf(px + (i + 0.5) / SUB, sy) <= 0.0:
                hits += 1
    return hits / float(SUB * SUB)


def render(sdf, rgb):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type None
        for px in range(SIZE):
            alpha = int(round(coverage(sdf, px, py) * 255.0))
            # Colour is kept even where alpha is 0, so filtering in the host
            # never bleeds a dark fringe into the white icon.
            row += bytes(rgb) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def _chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, raw):
    # 8-bit RGBA (colour type 6), deflate, no interlace: the plainest form every loader reads.
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n"
           + _chunk(b"IHDR", ihdr)
           + _chunk(b"IDAT", zlib.compress(raw, 9))
           + _chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    return len(png)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "resources")
    os.makedirs(out_dir, exist_ok=True)
    for name, sdf, rgb in (("Moon_Logo.png", moon_sdf, (0, 0, 0)),
                           ("Sun_Logo.png", sun_sdf, (255, 255, 255))):
        path = os.path.join(out_dir, name)
        n = write_png(path, render(sdf, rgb))
        print("%s: %d bytes" % (os.path.normpath(path), n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
