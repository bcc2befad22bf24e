#!/usr/bin/env python3
"""Writes a desktop-like RGBA test picture as PNG (gradients, text-like strokes, flat areas and a
noisy photo-like patch), so the demo can show what each codec does to an image."""
import random
import struct
import sys
import zlib


def main(path, width=640, height=400):
    rng = random.Random(7)
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type none
        for x in range(width):
            if y < 40:  # a title bar with text-like strokes
                dark = (x // 3 + y // 2) % 9 == 0 and 10 < y < 30
                r, g, b = (20, 20, 30) if dark else (225, 228, 235)
            elif x < 160:  # flat panel
                r, g, b = (60, 90, 140)
            elif x > width - 200 and y > height - 160:  # noisy photo-like area
                base = (x * 3 + y * 2) % 256
                r = max(0, min(255, base + rng.randint(-40, 40)))
                g = max(0, min(255, (base // 2 + 60) + rng.randint(-40, 40)))
                b = max(0, min(255, (255 - base) + rng.randint(-40, 40)))
            else:  # gradients
                r, g, b = (x * 255 // width, y * 255 // height, (x + y) % 256)
            row += bytes((r, g, b, 255))
        rows.append(bytes(row))

    def chunk(kind, data):
        out = struct.pack(">I", len(data)) + kind + data
        return out + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1])
