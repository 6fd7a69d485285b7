#!/usr/bin/env python3
"""Draws the application icon (a ring on a rounded dark tile) as PNG files, deterministically.

Usage: scripts/make-app-icon.py  -> writes ui/assets/favicon.png (48 px) and ui/assets/icon.png (256 px)
"""
import math
import os
import struct
import zlib

TILE = (22, 24, 31)
RING = (124, 156, 255)


def coverage(distance):
    """Anti-aliased coverage of an edge at a signed distance (pixels, negative inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


def pixel(x, y, size):
    cx = cy = size / 2
    # Rounded square tile.
    half, radius = size / 2, size * 0.22
    qx, qy = abs(x - cx) - (half - radius), abs(y - cy) - (half - radius)
    outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    tile_alpha = coverage(outside)
    # Ring.
    r = math.hypot(x - cx, y - cy)
    ring_alpha = coverage(abs(r - size * 0.27) - size * 0.075)
    red, green, blue = (round(t + (g - t) * ring_alpha) for t, g in zip(TILE, RING))
    return bytes((red, green, blue, round(255 * tile_alpha)))


def png(size):
    rows = b"".join(b"\0" + b"".join(pixel(x + 0.5, y + 0.5, size) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "ui", "assets")
    for name, size in (("favicon.png", 48), ("icon.png", 256)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
