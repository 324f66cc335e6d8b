#!/usr/bin/env python3
"""Draws the framework's built-in images (PNG, ICO, ICNS) into images/.

The images are kept in the source tree; run this again only to change them.
Plain Python, no imaging library needed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")


def png(width, height, pixels):
    """pixels: function (x, y) -> (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels(x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(u, v) holds (u, v in pixel units)."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def shape(size, layers):
    """layers: list of (inside(u, v) in unit coordinates, rgb); later layers paint over."""
    def pixel(x, y):
        r = g = b = 0.0
        a = 0.0
        for inside, rgb in layers:
            c = coverage(lambda u, v: inside(u / size, v / size), x, y)
            if c == 0:
                continue
            r = r * (1 - c) + rgb[0] * c
            g = g * (1 - c) + rgb[1] * c
            b = b * (1 - c) + rgb[2] * c
            a = a * (1 - c) + c
        if a > 0:
            # the colour channels above are premultiplied by coverage
            return (int(min(255, r / a)), int(min(255, g / a)), int(min(255, b / a)), int(a * 255))
        return (0, 0, 0, 0)
    return pixel


def disc(cx, cy, radius):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2


def ring(cx, cy, outer, inner):
    return lambda u, v: inner ** 2 <= (u - cx) ** 2 + (v - cy) ** 2 <= outer ** 2


def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def segment(x0, y0, x1, y1, width):
    def inside(u, v):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (u - px) ** 2 + (v - py) ** 2 <= (width / 2) ** 2
    return inside


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, u, v):
        return (qx - px) * (v - py) - (qy - py) * (u - px)

    def inside(u, v):
        d1 = side(ax, ay, bx, by, u, v)
        d2 = side(bx, by, cx, cy, u, v)
        d3 = side(cx, cy, ax, ay, u, v)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return inside


BLUE = (38, 110, 200)
DARK = (30, 40, 60)
WHITE = (255, 255, 255)
GREEN = (40, 160, 70)
RED = (200, 50, 50)
GREY = (140, 140, 150)
YELLOW = (240, 190, 30)

INSTALLER = [
    (rect(0.12, 0.40, 0.88, 0.90), BLUE),
    (rect(0.12, 0.40, 0.88, 0.48), DARK),
    (rect(0.42, 0.08, 0.58, 0.45), GREEN),
    (triangle(0.28, 0.40, 0.72, 0.40, 0.50, 0.66), GREEN),
]
IMAGES = {
    "installer.png": (48, INSTALLER),
    "install.png": (15, [(disc(0.5, 0.5, 0.48), GREEN), (rect(0.22, 0.42, 0.78, 0.58), WHITE),
                         (rect(0.42, 0.22, 0.58, 0.78), WHITE)]),
    "uninstall.png": (15, [(disc(0.5, 0.5, 0.48), RED), (rect(0.22, 0.42, 0.78, 0.58), WHITE)]),
    "keepinstalled.png": (15, [(disc(0.5, 0.5, 0.48), GREEN), (segment(0.25, 0.52, 0.43, 0.70, 0.14), WHITE),
                               (segment(0.43, 0.70, 0.76, 0.32, 0.14), WHITE)]),
    "keepuninstalled.png": (15, [(ring(0.5, 0.5, 0.46, 0.30), GREY)]),
    "search.png": (16, [(ring(0.42, 0.42, 0.32, 0.20), DARK), (segment(0.62, 0.62, 0.90, 0.90, 0.16), DARK)]),
    "search@2x.png": (32, [(ring(0.42, 0.42, 0.32, 0.20), DARK), (segment(0.62, 0.62, 0.90, 0.90, 0.16), DARK)]),
    "Notification-Type.png": (24, [(triangle(0.5, 0.06, 0.96, 0.92, 0.04, 0.92), YELLOW),
                                   (rect(0.45, 0.32, 0.55, 0.66), DARK), (disc(0.5, 0.79, 0.06), DARK)]),
    "Notification-Type@2x.png": (48, [(triangle(0.5, 0.06, 0.96, 0.92, 0.04, 0.92), YELLOW),
                                      (rect(0.45, 0.32, 0.55, 0.66), DARK), (disc(0.5, 0.79, 0.06), DARK)]),
}


def rgba_rows(size, layers):
    pixel = shape(size, layers)
    return [[pixel(x, y) for x in range(size)] for y in range(size)]


def ico_image(size, bits, rows):
    """One DIB entry of an ICO file: BITMAPINFOHEADER, palette, XOR and AND masks (bottom-up)."""
    palette = b""
    if bits == 32:
        xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    else:
        colours = 1 << bits
        # a small fixed palette: black, the drawing colours, white
        table = [(0, 0, 0), DARK, BLUE, GREEN, RED, GREY, YELLOW, WHITE]
        table += [(0, 0, 0)] * (colours - len(table))
        palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in table)

        def nearest(rgb):
            return min(range(8), key=lambda i: sum((table[i][k] - rgb[k]) ** 2 for k in range(3)))
        stride = ((size * bits + 31) // 32) * 4
        data = bytearray()
        for row in reversed(rows):
            line = bytearray(stride)
            for x, (r, g, b, a) in enumerate(row):
                index = nearest((r, g, b)) if a >= 128 else 0
                if bits == 8:
                    line[x] = index
                else:
                    line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            data += line
        xor = bytes(data)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, (1 << bits) if bits < 32 else 0, 0)
    return header + palette + xor + bytes(mask)


def ico(layers):
    entries = []
    for size in (48, 32, 16):
        rows = rgba_rows(size, layers)
        for bits in (32, 8, 4):
            entries.append((size, bits, ico_image(size, bits, rows)))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    directory = b""
    for size, bits, data in entries:
        colours = (1 << bits) if bits < 8 else 0
        directory += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + directory + b"".join(data for _, _, data in entries)


def icns(layers):
    chunks = b""
    for kind, size in ((b"icp4", 16), (b"icp5", 32), (b"ic07", 128)):
        data = png(size, size, shape(size, layers))
        chunks += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(chunks)) + chunks


def main():
    os.makedirs(os.path.join(OUT, "qt", "etc"), exist_ok=True)
    for name, (size, layers) in IMAGES.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png(size, size, shape(size, layers)))
    with open(os.path.join(OUT, "installer.ico"), "wb") as f:
        f.write(ico(INSTALLER))
    with open(os.path.join(OUT, "installer.icns"), "wb") as f:
        f.write(icns(INSTALLER))
    # An empty qt.conf would make Qt resolve its plugin and library paths
    # below the executable's folder; a file holding only a Platforms group
    # keeps the paths Qt was built with.
    with open(os.path.join(OUT, "qt", "etc", "qt.conf"), "w") as f:
        f.write("; Qt reads this file before any qt.conf beside the executable. With only a\n"
                "; Platforms group in it, Qt keeps the paths it was built with.\n"
                "[Platforms]\nWindowsArguments=\n")


if __name__ == "__main__":
    main()
