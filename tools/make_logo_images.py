#!/usr/bin/env python3
"""Writes the two logo images of the editor from one set of letter outlines:

    resources/talvex.svg         the one-colour vector wordmark (view box 0 -30 1024 160)
    resources/talvex-glitch.png  the same wordmark rasterised in white, 1257 x 220 RGBA, with a
                                 glitch treatment (slice shifts, colour fringes, scan lines)

Only the standard library is used, and the output is the same on every run (fixed seed), so the
generated files are committed and the build needs no image tools. Run from anywhere:

    python3 tools/make_logo_images.py
"""

import os
import random
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Logo units: the letters stand between y = 0 and y = 100; the apex of the A reaches up to -30
# and the tail of the X down to 130, so the seven paths touch all four edges of the view box
# (0, -30, 1024, 160) and the drawable's bounds are exactly the view box.
VIEW_BOX = (0, -30, 1024, 160)

# Each path is a list of closed polygons, all wound clockwise (y down).
PATHS = [
    # T
    [[(0, 0), (150, 0), (150, 24), (87, 24), (87, 100), (63, 100), (63, 24), (0, 24)]],
    # A: a tall chevron ...
    [[(170, 100), (255, -30), (340, 100), (312, 100), (255, 12.8), (198, 100)]],
    # ... and its bar
    [[(205, 60), (305, 60), (305, 80), (205, 80)]],
    # L
    [[(360, 0), (384, 0), (384, 76), (490, 76), (490, 100), (360, 100)]],
    # V
    [[(510, 0), (538, 0), (595, 87), (652, 0), (680, 0), (609, 100), (581, 100)]],
    # E
    [[(700, 0), (840, 0), (840, 20), (724, 20), (724, 40), (824, 40), (824, 60), (724, 60), (724, 80),
      (840, 80), (840, 100), (700, 100)]],
    # X: the falling stroke runs on into a tail
    [[(860, 0), (890, 0), (1024, 130), (994, 130)],
     [(990, 0), (1024, 0), (894, 100), (860, 100)]],
]

# The PNG's frame in logo units: at equal origin and size the raster wordmark covers the vector one.
PNG_FRAME = (-11.7, -41.7, 1047.4, 183.4)
PNG_WIDTH, PNG_HEIGHT = 1257, 220


def fmt(v):
    text = ("%.2f" % v).rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def check_bounds():
    xs = [x for path in PATHS for poly in path for x, _ in poly]
    ys = [y for path in PATHS for poly in path for _, y in poly]
    x, y, w, h = VIEW_BOX
    assert (min(xs), min(ys), max(xs), max(ys)) == (x, y, x + w, y + h), "paths must touch the view box"


def write_svg(path):
    d_attrs = []
    for polys in PATHS:
        d = " ".join("M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in poly) + " Z" for poly in polys)
        d_attrs.append(d)

    lines = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             'viewBox="%d %d %d %d" width="1024" height="160" fill="none" role="img" aria-label="talvex-mono">'
             % VIEW_BOX,
             '  <g fill="currentColor">']
    lines += ['    <path d="%s"/>' % d for d in d_attrs]
    lines += ['  </g>', '</svg>']
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


# ---------------------------------------------------------------------------------------------
# Rasterising: non-zero scan lines with vertical supersampling and exact horizontal coverage.

SUB_ROWS = 5


def to_pixels(poly):
    fx, fy, fw, fh = PNG_FRAME
    sx, sy = PNG_WIDTH / fw, PNG_HEIGHT / fh
    return [((x - fx) * sx, (y - fy) * sy) for x, y in poly]


def spans_at(polys, y):
    crossings = []
    for poly in polys:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            if y0 == y1:
                continue
            if (y0 <= y < y1) or (y1 <= y < y0):
                x = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                crossings.append((x, 1 if y1 > y0 else -1))
    crossings.sort()
    spans, winding, start = [], 0, 0.0
    for x, direction in crossings:
        before = winding
        winding += direction
        if before == 0 and winding != 0:
            start = x
        elif before != 0 and winding == 0:
            spans.append((start, x))
    return spans


def merge(spans):
    spans.sort()
    merged = []
    for a, b in spans:
        if merged and a <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], b))
        else:
            merged.append((a, b))
    return merged


def rasterise():
    paths = [[to_pixels(poly) for poly in path] for path in PATHS]
    mask = [[0.0] * PNG_WIDTH for _ in range(PNG_HEIGHT)]
    weight = 1.0 / SUB_ROWS
    for py in range(PNG_HEIGHT):
        row = mask[py]
        for k in range(SUB_ROWS):
            y = py + (k + 0.5) / SUB_ROWS
            spans = []
            for polys in paths:
                spans += spans_at(polys, y)
            for a, b in merge(spans):
                a, b = max(a, 0.0), min(b, float(PNG_WIDTH))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    row[ia] += (b - a) * weight
                    continue
                row[ia] += (ia + 1 - a) * weight
                for x in range(ia + 1, ib):
                    row[x] += weight
                if ib < PNG_WIDTH:
                    row[ib] += (b - ib) * weight
    return [[min(v, 1.0) for v in row] for row in mask]


# ---------------------------------------------------------------------------------------------
# Glitch treatment.

def shifted(mask, dx, dy=0):
    out = [[0.0] * PNG_WIDTH for _ in range(PNG_HEIGHT)]
    for y in range(PNG_HEIGHT):
        sy = y - dy
        if not 0 <= sy < PNG_HEIGHT:
            continue
        src, dst = mask[sy], out[y]
        for x in range(max(0, dx), min(PNG_WIDTH, PNG_WIDTH + dx)):
            dst[x] = src[x - dx]
    return out


def glitch(mask, rng):
    base = [row[:] for row in mask]

    # Horizontal slices torn sideways.
    for _ in range(9):
        top = rng.randrange(14, PNG_HEIGHT - 24)
        height = rng.randrange(3, 17)
        dx = rng.choice([-1, 1]) * rng.randrange(5, 24)
        for y in range(top, min(top + height, PNG_HEIGHT)):
            row = mask[y]
            base[y] = [row[x - dx] if 0 <= x - dx < PNG_WIDTH else 0.0 for x in range(PNG_WIDTH)]

    # Thin dropped lines through the letters.
    for _ in range(6):
        y = rng.randrange(16, PNG_HEIGHT - 16)
        for yy in (y, y + 1):
            base[yy] = [v * 0.08 for v in base[yy]]

    # Scan lines.
    for y in range(0, PNG_HEIGHT, 4):
        base[y] = [v * 0.72 for v in base[y]]

    # Loose pixel blocks beside the letters.
    debris = [[0.0] * PNG_WIDTH for _ in range(PNG_HEIGHT)]
    for _ in range(26):
        w, h = rng.randrange(6, 40), rng.randrange(2, 7)
        x, y = rng.randrange(4, PNG_WIDTH - w - 4), rng.randrange(6, PNG_HEIGHT - h - 6)
        alpha = rng.uniform(0.25, 0.85)
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                debris[yy][xx] = max(debris[yy][xx], alpha * (1.0 if mask[yy][xx] < 0.5 else 0.4))

    fringe_a = shifted(base, -6, 1)
    fringe_b = shifted(base, 6, -1)
    return base, debris, fringe_a, fringe_b


def over(dst, rgb, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(rgb[0], r), mix(rgb[1], g), mix(rgb[2], b), out_a)


def write_png(path, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((round(r * 255), round(g * 255), round(b * 255), round(a * 255)))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    header = struct.pack(">IIBBBBB", PNG_WIDTH, PNG_HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def make_png(path):
    rng = random.Random(0x7a1e)
    base, debris, fringe_a, fringe_b = glitch(rasterise(), rng)
    pink, violet, white = (1.0, 0x4f / 255, 0x74 / 255), (0x7d / 255, 0x3c / 255, 1.0), (1.0, 1.0, 1.0)

    pixels = []
    for y in range(PNG_HEIGHT):
        row = []
        for x in range(PNG_WIDTH):
            p = (0.0, 0.0, 0.0, 0.0)
            p = over(p, violet, fringe_b[y][x] * 0.55)
            p = over(p, pink, fringe_a[y][x] * 0.55)
            p = over(p, white, debris[y][x])
            p = over(p, white, base[y][x])
            row.append(p)
        pixels.append(row)
    write_png(path, pixels)


def main():
    check_bounds()
    resources = os.path.join(ROOT, "resources")
    write_svg(os.path.join(resources, "talvex.svg"))
    make_png(os.path.join(resources, "talvex-glitch.png"))


if __name__ == "__main__":
    main()
