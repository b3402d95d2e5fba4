#!/usr/bin/env python3
"""Draws Tevorin's application icon from the maker's logo, for desktop menus.

The icon is the logo's ring with the wave inside it, on a white disc so that it
reads on light and dark panels alike: the shapes are taken from the logo SVG
itself, so a change to the logo changes the icon too. It writes tevorin.svg and
PNG renderings in the sizes below, laid out as the hicolor icon theme expects:

    OUTPUT_DIR/scalable/apps/tevorin.svg
    OUTPUT_DIR/NxN/apps/tevorin.png

Standard library only, and no timestamps or other metadata go into the files:
running it twice gives the same bytes.

Usage: make-app-icon.py OUTPUT_DIR [LOGO_SVG]
       (default logo: the black version in ../resources beside this script)
"""

import math
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

PNG_SIZES = (16, 32, 48, 64, 128, 256)
# Vertical samples per pixel; horizontal coverage is computed exactly.
SUB = 16
# Room around the disc, as a fraction of its diameter, so that the icon sits
# in a menu at the same visual size as its neighbours.
MARGIN = 0.04
BACKING = (255, 255, 255)

SVG_NS = "http://www.w3.org/2000/svg"
LOGO_NAME = "Morvane Logo Vector with gradient transparency (black version).svg"


# ---------------------------------------------------------------- reading the logo

def parse_subpaths(d):
    """Splits path data made of absolute M, L and Z commands into polygons."""
    tokens = re.findall(r"[MLZmlz]|-?\d*\.?\d+(?:[eE][-+]?\d+)?", d)
    polygons, current, command, i = [], [], None, 0
    while i < len(tokens):
        token = tokens[i]
        if token in "MLZmlz":
            if token in "mlz" and token != "z":
                raise ValueError("relative path commands are not supported: " + token)
            command = token.upper()
            i += 1
            if command == "Z":
                if current:
                    polygons.append(current)
                current = []
            elif command == "M" and current:
                polygons.append(current)
                current = []
            continue
        if command not in ("M", "L"):
            raise ValueError("unsupported path data near: " + token)
        current.append((float(tokens[i]), float(tokens[i + 1])))
        i += 2
        command = "L"  # further pairs after a move are lines
    if current:
        polygons.append(current)
    return polygons


def bounds(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def parse_colour(text):
    text = text.strip().lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class Gradient:
    """A linear gradient in user space: colour and opacity along a vector."""

    def __init__(self, element):
        self.id = element.get("id")
        self.x1, self.y1, self.x2, self.y2 = (float(element.get(k)) for k in ("x1", "y1", "x2", "y2"))
        self.stops = [(float(stop.get("offset")),
                       parse_colour(stop.get("stop-color")),
                       float(stop.get("stop-opacity", "1")))
                      for stop in element.findall("{%s}stop" % SVG_NS)]

    def at(self, x, y):
        dx, dy = self.x2 - self.x1, self.y2 - self.y1
        t = ((x - self.x1) * dx + (y - self.y1) * dy) / (dx * dx + dy * dy)
        t = min(1.0, max(0.0, t))
        previous = self.stops[0]
        for stop in self.stops:
            if t <= stop[0]:
                span = stop[0] - previous[0]
                f = (t - previous[0]) / span if span > 0 else 1.0
                colour = tuple(a + (b - a) * f for a, b in zip(previous[1], stop[1]))
                return colour, previous[2] + (stop[2] - previous[2]) * f
            previous = stop
        return self.stops[-1][1], self.stops[-1][2]


class Layer:
    def __init__(self, polygons, fill, opacity, gradient=None):
        self.polygons = polygons
        self.fill = fill            # "#RRGGBB" or "url(#id)"
        self.opacity = opacity
        self.gradient = gradient

    def paint(self, x, y):
        """Colour (0..255 each) and alpha (0..1) of the fill at a point in logo space."""
        if self.gradient is not None:
            colour, alpha = self.gradient.at(x, y)
            return colour, alpha * self.opacity
        return parse_colour(self.fill), self.opacity


def read_mark(logo_path):
    """The ring of the logo and everything inside it, in document order, behind
    which goes a white disc cut to the ring's outer edge."""
    root = ET.parse(logo_path).getroot()
    gradients = {g.get("id"): Gradient(g) for g in root.iter("{%s}linearGradient" % SVG_NS)}
    paths = [(p.get("fill"), float(p.get("opacity", "1")), parse_subpaths(p.get("d")))
             for p in root.iter("{%s}path" % SVG_NS)]

    # The ring's outer edge is the largest outline whose bounds are square.
    outlines = [poly for _, _, polys in paths for poly in polys]
    def squareness(poly):
        x0, y0, x1, y1 = bounds(poly)
        return abs((x1 - x0) - (y1 - y0)) <= 0.01 * (x1 - x0)
    ring = max((poly for poly in outlines if squareness(poly)),
               key=lambda poly: bounds(poly)[2] - bounds(poly)[0])
    rx0, ry0, rx1, ry1 = bounds(ring)

    def inside(poly):
        x0, y0, x1, y1 = bounds(poly)
        return x0 >= rx0 and y0 >= ry0 and x1 <= rx1 and y1 <= ry1

    layers = [Layer([ring], "#%02X%02X%02X" % BACKING, 1.0)]
    for fill, opacity, polys in paths:
        kept = [poly for poly in polys if inside(poly)]
        if not kept:
            continue
        match = re.fullmatch(r"url\(#(.+)\)", fill or "")
        layers.append(Layer(kept, fill, opacity, gradients[match.group(1)] if match else None))

    margin = MARGIN * (rx1 - rx0)
    box = (rx0 - margin, ry0 - margin, (rx1 - rx0) + 2 * margin)
    return layers, box


# ---------------------------------------------------------------- the SVG icon

def format_number(v):
    text = ("%.1f" % v).rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def path_data(polygons):
    return "".join("M" + "L".join("%s %s" % (format_number(x), format_number(y)) for x, y in poly) + "Z"
                   for poly in polygons)


def write_svg(path, layers, box):
    x, y, size = box
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="%s" version="1.1" width="256" height="256" viewBox="%s %s %s %s">'
             % (SVG_NS, format_number(x), format_number(y), format_number(size), format_number(size))]
    gradients = [layer.gradient for layer in layers if layer.gradient is not None]
    if gradients:
        lines.append("  <defs>")
        for g in gradients:
            lines.append('    <linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" y2="%s">'
                         % (g.id, format_number(g.x1), format_number(g.y1), format_number(g.x2), format_number(g.y2)))
            for offset, colour, opacity in g.stops:
                lines.append('      <stop offset="%s" stop-color="#%02X%02X%02X" stop-opacity="%s"/>'
                             % ((format_number(offset),) + colour + (format_number(opacity),)))
            lines.append("    </linearGradient>")
        lines.append("  </defs>")
    for layer in layers:
        opacity = "" if layer.opacity == 1.0 else ' opacity="%s"' % format_number(layer.opacity)
        lines.append('  <path fill="%s"%s d="%s"/>' % (layer.fill, opacity, path_data(layer.polygons)))
    lines.append("</svg>")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- rendering to PNG

def coverage(polygons, size, to_pixels):
    """Fraction of each pixel inside the polygons (non-zero winding, as SVG fills)."""
    rows = size * SUB
    crossings = [[] for _ in range(rows)]
    for poly in polygons:
        points = [to_pixels(px, py) for px, py in poly]
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if y0 == y1:
                continue
            direction = 1 if y1 > y0 else -1
            top, bottom = min(y0, y1), max(y0, y1)
            first = max(0, int(math.ceil(top * SUB - 0.5)))
            last = min(rows - 1, int(math.ceil(bottom * SUB - 0.5)) - 1)
            for row in range(first, last + 1):
                sy = (row + 0.5) / SUB
                crossings[row].append((x0 + (sy - y0) * (x1 - x0) / (y1 - y0), direction))

    cover = [0.0] * (size * size)
    weight = 1.0 / SUB
    for row, hits in enumerate(crossings):
        if not hits:
            continue
        hits.sort()
        base = (row // SUB) * size
        winding = 0
        for (x, direction), following in zip(hits, hits[1:] + [None]):
            winding += direction
            if winding == 0 or following is None:
                continue
            start, end = max(0.0, x), min(float(size), following[0])
            px = int(start)
            while px < end and px < size:
                cover[base + px] += (min(end, px + 1.0) - max(start, float(px))) * weight
                px += 1
    return cover


def render(layers, box, size):
    x0, y0, extent = box
    scale = size / extent
    to_pixels = lambda x, y: ((x - x0) * scale, (y - y0) * scale)
    to_logo = lambda px, py: (x0 + px / scale, y0 + py / scale)

    # Premultiplied RGBA in 0..1, composited front over back in document order.
    image = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for layer in layers:
        cover = coverage(layer.polygons, size, to_pixels)
        for index, amount in enumerate(cover):
            if amount <= 0.0:
                continue
            colour, alpha = layer.paint(*to_logo(index % size + 0.5, index // size + 0.5))
            a = min(1.0, amount) * alpha
            pixel = image[index]
            for c in range(3):
                pixel[c] = colour[c] / 255.0 * a + pixel[c] * (1.0 - a)
            pixel[3] = a + pixel[3] * (1.0 - a)

    raw = bytearray()
    for py in range(size):
        raw.append(0)  # filter type None
        for px in range(size):
            r, g, b, a = image[py * size + px]
            if a > 0.0:
                rgba = (r / a, g / a, b / a, a)
            else:
                rgba = (BACKING[0] / 255.0, BACKING[1] / 255.0, BACKING[2] / 255.0, 0.0)
            raw += bytes(int(round(min(1.0, v) * 255.0)) for v in rgba)
    return bytes(raw)


def _chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, raw):
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr)
                + _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1]
    logo = argv[2] if len(argv) > 2 else os.path.join(here, "..", "resources", LOGO_NAME)
    layers, box = read_mark(logo)

    scalable = os.path.join(out_dir, "scalable", "apps")
    os.makedirs(scalable, exist_ok=True)
    write_svg(os.path.join(scalable, "tevorin.svg"), layers, box)
    for size in PNG_SIZES:
        folder = os.path.join(out_dir, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "tevorin.png"), size, render(layers, box, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
