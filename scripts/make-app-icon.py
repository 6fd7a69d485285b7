#!/usr/bin/env python3
"""Draws the application icon (a ring on a rounded dark tile) as PNG files, deterministically.

Usage:
  scripts/make-app-icon.py                 -> ui/assets/favicon.png (48 px) and ui/assets/icon.png (256 px)
  scripts/make-app-icon.py --hicolor DIR   -> the desktop's icon theme folders under DIR:
                                              DIR/<N>x<N>/apps/com.tavimor.desktop.png and
                                              DIR/scalable/apps/com.tavimor.desktop.svg
"""
import argparse
import math
import os
import struct
import zlib

TILE = (22, 24, 31)
RING = (124, 156, 255)
# Shape, as fractions of the icon's size: the tile's corner radius, the ring's radius and half width.
CORNER = 0.22
RING_RADIUS = 0.27
RING_HALF_WIDTH = 0.075

ICON_NAME = "com.tavimor.desktop"
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def coverage(distance):
    """Anti-aliased coverage of an edge at a signed distance (pixels, negative inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


def pixel(x, y, size):
    cx = cy = size / 2
    # Rounded square tile.
    half, radius = size / 2, size * CORNER
    qx, qy = abs(x - cx) - (half - radius), abs(y - cy) - (half - radius)
    outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    tile_alpha = coverage(outside)
    # Ring.
    r = math.hypot(x - cx, y - cy)
    ring_alpha = coverage(abs(r - size * RING_RADIUS) - size * RING_HALF_WIDTH)
    red, green, blue = (round(t + (g - t) * ring_alpha) for t, g in zip(TILE, RING))
    return bytes((red, green, blue, round(255 * tile_alpha)))


def png(size):
    rows = b"".join(b"\0" + b"".join(pixel(x + 0.5, y + 0.5, size) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def svg():
    """The same drawing as a scalable image on a 256-unit canvas."""
    size = 256

    def number(value):
        return f"{value:g}"

    hex_color = "#{:02x}{:02x}{:02x}".format
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">\n'
        f'  <rect width="{size}" height="{size}" rx="{number(size * CORNER)}" fill="{hex_color(*TILE)}"/>\n'
        f'  <circle cx="{size // 2}" cy="{size // 2}" r="{number(size * RING_RADIUS)}" fill="none" '
        f'stroke="{hex_color(*RING)}" stroke-width="{number(size * RING_HALF_WIDTH * 2)}"/>\n'
        "</svg>\n"
    )


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description="Draws the application icon.")
    parser.add_argument("--hicolor", metavar="DIR", help="write the icon theme folders under DIR instead")
    args = parser.parse_args()
    if args.hicolor:
        for size in HICOLOR_SIZES:
            write(os.path.join(args.hicolor, f"{size}x{size}", "apps", ICON_NAME + ".png"), png(size))
        write(os.path.join(args.hicolor, "scalable", "apps", ICON_NAME + ".svg"), svg().encode())
        return
    out = os.path.join(os.path.dirname(__file__), "..", "ui", "assets")
    for name, size in (("favicon.png", 48), ("icon.png", 256)):
        write(os.path.join(out, name), png(size))


if __name__ == "__main__":
    main()
