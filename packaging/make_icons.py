#!/usr/bin/env python3
"""Draws kelo's packaging icons: a teal rounded square holding a white speech bubble.

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns into icons/. Only the
standard library is used, so the pictures can be remade on any machine with python3; the
results are checked in and the build does not run this script.
"""
import math
import struct
import zlib
from pathlib import Path

TOP = (38, 198, 170)     # gradient from the top edge ...
BOTTOM = (18, 120, 140)  # ... to the bottom edge
SAMPLES = 4              # per axis, for smooth edges


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_bubble(x, y):
    # An ellipse with a tail at the lower left, in units of the icon's side.
    if ((x - 0.5) / 0.30) ** 2 + ((y - 0.46) / 0.23) ** 2 <= 1.0:
        return True
    # The tail: a triangle below the ellipse.
    ax, ay, bx, by, cx, cy = 0.30, 0.58, 0.46, 0.66, 0.24, 0.80
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    l1 = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    l2 = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    return l1 >= 0 and l2 >= 0 and l1 + l2 <= 1


def in_dot(x, y):
    return any((x - cx) ** 2 + (y - 0.46) ** 2 <= 0.035 ** 2 for cx in (0.38, 0.50, 0.62))


def pixel(px, py, size):
    cover_bg = cover_bubble = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.22):
                cover_bg += 1
                if in_bubble(x, y) and not in_dot(x, y):
                    cover_bubble += 1
    n = SAMPLES * SAMPLES
    if cover_bg == 0:
        return (0, 0, 0, 0)
    t = py / max(size - 1, 1)
    bg = [round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)]
    w = cover_bubble / cover_bg
    rgb = [round(bg[i] * (1 - w) + 255 * w) for i in range(3)]
    return (*rgb, round(255 * cover_bg / n))


def png(size):
    rows = b""
    for py in range(size):
        rows += b"\x00" + b"".join(bytes(pixel(px, py, size)) for px in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    # PNG-compressed entries; a width or height of 256 is written as 0.
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = Path(__file__).resolve().parent / "icons"
    out.mkdir(exist_ok=True)
    p32, p64, p128, p256 = png(32), png(64), png(128), png(256)
    (out / "32x32.png").write_bytes(p32)
    (out / "128x128.png").write_bytes(p128)
    (out / "128x128@2x.png").write_bytes(p256)
    (out / "icon.ico").write_bytes(ico([(32, p32), (128, p128), (256, p256)]))
    # ic11: 16@2x (32 px), ic12: 32@2x (64 px), ic07: 128 px, ic13: 128@2x (256 px).
    (out / "icon.icns").write_bytes(icns([(b"ic11", p32), (b"ic12", p64), (b"ic07", p128),
                                          (b"ic13", p256)]))


if __name__ == "__main__":
    main()
