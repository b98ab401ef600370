#!/usr/bin/python3
"""Paints the title picture of Kestomat and writes it as assets/title.jpg.

The scene is painted at 320 x 240 "low-res" pixels and doubled to 640 x 480,
so every picture pixel is a 2 x 2 block: a dimmed underwater scene (light
rays, bubbles, kelp, a sandy floor, a submarine and shrimp), the Kestomat and
ORBITON logos with their labels, and the start-up help in our own 8 x 8 font.

The JPEG is made by cjpeg (baseline, 1x1 sampling, one restart per MCU row)
and exiftool (Exif, IPTC, XMP, sRGB profile and an Adobe segment, in that
order), with fixed metadata only, so a rerun gives the same bytes.

Usage: make_title_picture.py [output.jpg] [--png preview.png]
       (default output: title.jpg beside this script)
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cbm_glyphs  # noqa: E402  (our 8 x 8 font, beside this script)

W, H = 320, 240          # painting resolution
SCALE = 2                # doubled to 640 x 480
QUALITY = 97
ICC_PATH = "/usr/share/color/icc/sRGB.icc"
STRIP_TOP = 230          # rows 230..239 (picture rows 460..479): background only

# ---------------------------------------------------------------- helpers


def rgb(*c):
    return np.array(c, dtype=np.float64)


def lerp(a, b, t):
    return a + (b - a) * t


def shift(mask, dx, dy):
    """Mask moved by (dx, dy); what moves in is empty."""
    out = np.zeros_like(mask)
    h, w = mask.shape
    ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
    xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
    out[yd, xd] = mask[ys, xs]
    return out


def dilate(mask, r=1, diagonal=True):
    out = mask.copy()
    for _ in range(r):
        grown = out.copy()
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            grown |= shift(out, dx, dy)
        if diagonal:
            for dx, dy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
                grown |= shift(out, dx, dy)
        out = grown
    return out


def paint(img, mask, colour, alpha=1.0):
    """Paints colour (one RGB or an H x W x 3 array) where mask is set."""
    if np.ndim(colour) == 1:
        colour = np.broadcast_to(colour, img.shape)
    m = mask.astype(bool)
    if alpha >= 1.0:
        img[m] = colour[m]
    else:
        img[m] = img[m] * (1 - alpha) + colour[m] * alpha


def disc(cx, cy, r):
    yy, xx = np.mgrid[0:H, 0:W]
    return (xx - cx) ** 2 + (yy - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    yy, xx = np.mgrid[0:H, 0:W]
    return ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    m = np.zeros((H, W), bool)
    m[max(0, y0):max(0, y1), max(0, x0):max(0, x1)] = True
    return m


def polygon(points):
    """Filled polygon by even-odd rule at pixel centres."""
    yy, xx = np.mgrid[0:H, 0:W]
    px, py = xx + 0.5, yy + 0.5
    inside = np.zeros((H, W), bool)
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if y1 == y2:
            continue
        cond = (py >= min(y1, y2)) & (py < max(y1, y2))
        xint = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
        inside ^= cond & (px < xint)
    return inside


def line_mask(points, width=1):
    """A polyline of square pixels."""
    m = np.zeros((H, W), bool)
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        steps = int(max(abs(x2 - x1), abs(y2 - y1)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x = int(round(x1 + (x2 - x1) * t))
            y = int(round(y1 + (y2 - y1) * t))
            for oy in range(width):
                for ox in range(width):
                    if 0 <= x + ox < W and 0 <= y + oy < H:
                        m[y + oy, x + ox] = True
    return m


BAYER4 = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0 + 1 / 32.0


def bayer(shape=(H, W)):
    reps = (shape[0] // 4 + 1, shape[1] // 4 + 1)
    return np.tile(BAYER4, reps)[:shape[0], :shape[1]]


# ---------------------------------------------------------------- background


def paint_water(img):
    # A copper-list style gradient: bands of a few rows, dithered between them.
    top, mid, deep = rgb(30, 96, 104), rgb(14, 58, 76), rgb(6, 26, 44)
    yy = np.arange(H, dtype=np.float64)
    t = yy / (H - 1)
    level = np.where(t[:, None] < 0.45,
                     lerp(top, mid, (t / 0.45)[:, None]),
                     lerp(mid, deep, ((t - 0.45) / 0.55)[:, None]))
    steps = 6.0  # colour steps per channel unit: quantise like a small palette
    d = bayer()
    for c in range(3):
        v = level[:, c][:, None] / steps
        img[:, :, c] = (np.floor(v + d) * steps)


def paint_surface(img):
    # Shimmering surface band along the very top.
    for x in range(W):
        h = 3 + int(round(1.5 * math.sin(x / 9.0) + math.sin(x / 3.7 + 1.3)))
        img[0:h, x] = lerp(img[0:h, x], rgb(120, 200, 200), 0.45)
        img[h, x] = lerp(img[h, x], rgb(150, 230, 220), 0.55)
    # A few sparkling caustic dashes below the surface.
    rng = np.random.RandomState(7)
    for _ in range(60):
        x, y = rng.randint(0, W - 6), rng.randint(5, 26)
        length = rng.randint(2, 6)
        img[y, x:x + length] = lerp(img[y, x:x + length], rgb(110, 190, 190), 0.35 - y / 120)


def paint_rays(img):
    rays = [(30, 18, 62, 0.16), (92, 14, 150, 0.20), (170, 22, 232, 0.14),
            (236, 12, 290, 0.18), (290, 16, 340, 0.12)]
    yy = np.arange(H)[:, None]
    for x_top, width, x_bottom_shift, strength in rays:
        # Slanted beam: x range at row y widens and drifts right with depth.
        left = x_top + (x_bottom_shift - x_top) * 0.35 * yy / H
        right = left + width + 26 * yy / H
        xx = np.arange(W)[None, :]
        inside = (xx >= left) & (xx < right)
        fade = np.clip(1.0 - yy / (H * 0.95), 0, 1) * strength
        # a brighter core in the middle third of the beam
        core = (xx >= left + (right - left) / 3) & (xx < right - (right - left) / 3)
        amount = np.where(inside, fade * np.where(core, 1.6, 1.0), 0.0)
        # quantise the amount into steps so the beam stays flat like pixel art
        amount = np.floor(amount * 40 + bayer() * 0.999) / 40
        img[:] = img + (rgb(150, 230, 210) - img) * amount[:, :, None]


def floor_height(x):
    return 214 + 5 * math.sin(x / 26.0 + 0.6) + 2.5 * math.sin(x / 9.0 + 2.0)


def paint_floor(img):
    rng = np.random.RandomState(11)
    sand_top, sand_low = rgb(104, 96, 64), rgb(50, 52, 40)
    d = bayer()
    for x in range(W):
        top = int(round(floor_height(x)))
        for y in range(top, H):
            t = (y - top) / max(1, H - top)
            c = lerp(sand_top, sand_low, min(1.0, t * 1.3 + 0.15))
            if y == top:
                c = rgb(128, 120, 80)
            img[y, x] = np.floor(c / 6 + d[y, x]) * 6
    # pebbles and ripples
    for _ in range(90):
        x = rng.randint(0, W - 3)
        y = int(floor_height(x)) + rng.randint(3, 24)
        if y >= H:
            continue
        shade = rng.choice([0.75, 0.85, 1.15])
        img[y, x:x + rng.randint(1, 4)] *= shade
    # rocks
    for cx, cy, rx, ry in [(18, 222, 16, 10), (44, 226, 10, 6), (284, 220, 18, 11),
                           (306, 226, 11, 7), (140, 228, 8, 4)]:
        m = ellipse(cx, cy, rx, ry) & (np.mgrid[0:H, 0:W][0] <= cy + 2)
        paint(img, m, rgb(46, 56, 58))
        hi = m & ~shift(m, 1, 2)
        paint(img, hi, rgb(76, 92, 90))
        lo = m & ~shift(m, -1, -2)
        paint(img, lo, rgb(28, 36, 40))


def paint_kelp(img):
    strands = [(8, 232, 120, 0.0), (20, 232, 150, 1.7), (34, 234, 98, 3.1),
               (298, 232, 132, 0.9), (312, 234, 104, 2.4), (268, 234, 80, 4.0),
               (60, 232, 58, 5.0)]
    dark, mid, light = rgb(20, 64, 40), rgb(34, 96, 52), rgb(62, 130, 70)
    for x0, y0, height, phase in strands:
        pts = []
        for i in range(height + 1):
            y = y0 - i
            x = x0 + 4.0 * math.sin(i / 14.0 + phase) * (i / height)
            pts.append((x, y))
        stem = line_mask(pts, 2)
        paint(img, stem, mid)
        paint(img, line_mask(pts, 1), light)
        # leaves every few rows, alternating sides
        for i in range(10, height, 11):
            x, y = pts[i]
            side = 1 if (i // 11) % 2 else -1
            leaf = ellipse(x + side * 5, y - 2, 5, 2) & ~ellipse(x + side * 5, y - 3.5, 4, 1.5)
            paint(img, leaf, dark)
            paint(img, ellipse(x + side * 5, y - 1, 4, 1.2), mid)


def bubble(img, cx, cy, r):
    ring = disc(cx, cy, r) & ~disc(cx, cy, r - 1)
    inner = disc(cx, cy, r - 1)
    paint(img, inner, rgb(70, 150, 160), 0.18)
    paint(img, ring, rgb(150, 220, 225), 0.75)
    if r >= 2:
        img[int(cy - r / 2), int(cx - r / 2)] = rgb(235, 255, 255)


def paint_bubbles(img, trails):
    for x, y, count, seed in trails:
        rng = np.random.RandomState(seed)
        for i in range(count):
            by = y - i * 9 - rng.randint(0, 4)
            bx = x + 3 * math.sin(i * 1.3 + seed) + rng.randint(-1, 2)
            r = 1 + (i % 3 == 0) + (i > count // 2)
            if by - r > 4:
                bubble(img, bx, by, r)


# ---------------------------------------------------------------- sprites


def paint_shrimp(img, x, y, size=1.0, facing=1, hue=(232, 116, 98), curl=0.0):
    """A shrimp side view: carapace with rostrum and eye, a curled segmented
    tail ending in a fan, legs, and long antennae sweeping back.
    (x, y) is the head; facing 1 looks right, -1 looks left."""
    base = rgb(*hue)
    hi, mid, lo, line = (np.minimum(base * 1.3 + 10, 255), base, base * 0.68, base * 0.36)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    f = facing

    def P(lx, ly):
        return x + f * lx * size, y + ly * size

    # centreline in local units (head at the origin, back towards -x):
    # a straight carapace, then the abdomen bending down along an arc
    cl = []
    for i in range(12):
        t = i / 11
        cl.append((lerp(1.0, -8.0, t), lerp(0.0, -1.6, t), lerp(5.0, 4.6, t), -1.0))
    c_x, c_y, rad = -12.5, 4.0, 7.5
    end_angle = 232 + curl
    for i in range(31):
        t = i / 30
        phi = math.radians(lerp(62, end_angle, t))
        cl.append((c_x + rad * math.cos(phi), c_y - rad * math.sin(phi), lerp(4.4, 1.4, t), t))
    body = np.zeros((H, W), bool)
    tpos = np.full((H, W), -1.0)
    shade = np.zeros((H, W))
    for lx, ly, r, t in cl:
        px, py = P(lx, ly)
        rr = r * size
        m = (xx - px) ** 2 + (yy - py) ** 2 <= rr * rr
        new = m & ~body
        tpos[new] = t
        shade[new] = ((yy - py) / max(rr, 0.5))[new]   # light from above
        body |= m
    colours = np.zeros((H, W, 3))
    colours[:] = mid
    colours[shade < -0.35] = hi
    colours[shade > 0.45] = lo
    # legs under the carapace, swimmerets under the tail
    legs = np.zeros((H, W), bool)
    for lx in (-1.5, -3.5, -5.5, -7.5):
        ax, ay = P(lx, 3.5)
        bx, by = P(lx + 1.5, 7.5)
        cx_, cy_ = P(lx + 0.5, 9.5)
        legs |= line_mask([(ax, ay), (bx, by), (cx_, cy_)], 1)
    for t in (0.15, 0.3, 0.45):
        lx, ly, r, _ = cl[12 + int(t * 30)]
        ax, ay = P(lx + 1.5, ly + r * 0.8)
        bx, by = P(lx + 4.0, ly + r + 2.0)
        legs |= line_mask([(ax, ay), (bx, by)], 1)
    paint(img, legs & ~body, line * 1.4)
    # tail fan: three blades spreading from the last segment
    ex, ey, _, _ = cl[-1]
    phi = math.radians(end_angle + 90)        # direction the tail runs on in
    fan = np.zeros((H, W), bool)
    for spread in (-0.5, 0.0, 0.5):
        a = phi + spread
        tip = (ex + 6.0 * math.cos(a), ey - 6.0 * math.sin(a))
        side1 = (ex + 2.5 * math.cos(a + 0.5), ey - 2.5 * math.sin(a + 0.5))
        side2 = (ex + 2.5 * math.cos(a - 0.5), ey - 2.5 * math.sin(a - 0.5))
        fan |= polygon([P(ex, ey), P(*side1), P(*tip), P(*side2)])
    paint(img, dilate(fan, 1, False) & ~body, line)
    paint(img, fan, mid)
    paint(img, fan & ~shift(fan, 0, 1), hi)
    paint(img, dilate(body, 1, False) & ~body, line)
    paint(img, body, colours)
    # segment joints across the tail, and the edge of the carapace
    frac = (np.clip(tpos, 0, 1) * 6.0) % 1.0
    joints = body & (tpos >= 0) & (frac < 0.16) & (tpos < 0.92)
    paint(img, joints, line * 1.25)
    paint(img, body & (tpos >= 0) & (tpos < 0.04), line * 1.25)
    # rostrum spike
    paint(img, line_mask([P(3.5, -2.0), P(9.0, -3.5)], 1), hi)
    # antennae: long whips sweeping up and back over the body
    for k, (lift, reach) in enumerate(((1.0, 1.0), (0.7, 0.8))):
        pts = []
        for j in range(13):
            t = j / 12
            lx = 4.0 + 8.0 * math.sin(math.pi * t * 0.55) * reach - 30.0 * t * t * reach
            ly = -1.0 - 13.0 * lift * math.sin(math.pi * t * 0.6)
            pts.append(P(lx, ly))
        paint(img, line_mask(pts, 1), rgb(236, 186, 164) if k == 0 else rgb(200, 146, 126))
    # eye on its stalk
    ex_, ey_ = (int(round(v)) for v in P(2.0, -2.0))
    paint(img, rect(ex_ - 1, ey_ - 1, ex_ + 1, ey_ + 1), rgb(10, 10, 16))
    img[ey_ - 1, ex_ - (1 if facing > 0 else 0)] = rgb(255, 255, 255)


def paint_submarine(img, cx, y, s=1.0, facing=1):
    """A yellow research submarine: hull centre (cx, y), length about 120 * s."""
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    base, hi, lo, dark, outline = (rgb(214, 168, 46), rgb(250, 222, 112), rgb(160, 112, 30),
                                   rgb(108, 70, 20), rgb(30, 20, 10))
    f = facing

    def X(dx):
        return cx + f * dx * s

    def Y(dy):
        return y + dy * s

    hull = ellipse(X(4), y, 52 * s, 12 * s) | ellipse(X(-26), y, 32 * s, 10 * s)
    tower = polygon([(X(-16), Y(-6)), (X(-14), Y(-20)), (X(8), Y(-20)), (X(16), Y(-6))])
    rail = rect(int(min(X(-14), X(6))), int(Y(-23)), int(max(X(-14), X(6))), int(Y(-22)))
    for dx in (-12, -4, 4):
        rail |= rect(int(X(dx)), int(Y(-23)), int(X(dx)) + 1, int(Y(-20)))
    fin = polygon([(X(-46), Y(-3)), (X(-58), Y(-15)), (X(-63), Y(-15)), (X(-58), Y(1))])
    fin |= polygon([(X(-46), Y(3)), (X(-58), Y(14)), (X(-63), Y(14)), (X(-58), Y(-1))])
    side_fin = polygon([(X(14), Y(4)), (X(2), Y(9)), (X(10), Y(9))])
    prop = ellipse(X(-60), y, 1.6 * s, 9 * s) | ellipse(X(-62), y, 2.2 * s, 2.2 * s)
    whole = hull | tower | rail | fin | prop
    paint(img, dilate(whole, 1, False) & ~whole, outline)
    rel = (yy - y) / (12.0 * s)
    colours = np.zeros((H, W, 3))
    colours[:] = base
    colours[rel < -0.55] = hi
    colours[rel > 0.4] = lo
    colours[rel > 0.78] = dark
    paint(img, hull, colours)
    trel = (yy - Y(-20)) / (14.0 * s)
    paint(img, tower, np.where((trel < 0.25)[:, :, None], hi, np.where((trel > 0.8)[:, :, None], lo, base)))
    paint(img, tower & ~shift(tower, -f, 0), lo)          # back edge of the sail
    paint(img, rect(int(min(X(2), X(8))), int(Y(-15)), int(max(X(2), X(8))), int(Y(-12))),
           rgb(120, 210, 230))                              # sail window
    paint(img, rail, rgb(150, 150, 140))
    paint(img, fin, lo)
    paint(img, fin & ~shift(fin, 0, 1), hi)
    paint(img, side_fin, dark)
    paint(img, prop, rgb(130, 120, 100))
    paint(img, prop & (yy < y - 2 * s), rgb(190, 180, 150))
    # red stripe, hatch and rivets
    stripe = hull & (np.abs(yy - Y(5)) < 1.1) & ~ellipse(X(48), y, 10 * s, 14 * s)
    paint(img, stripe, rgb(196, 58, 36))
    paint(img, stripe & (yy < Y(5)), rgb(232, 96, 64))
    for i in range(-44, 46, 6):
        rx = int(round(X(i)))
        ry = int(round(Y(-8.5 + 0.0032 * i * i)))
        if hull[ry, rx] and hull[ry - 1, rx] and not tower[ry - 1, rx]:
            img[ry, rx] = lo
    # portholes: glowing windows with brass rings
    for px in (-26, -10, 6, 22):
        wx = X(px)
        ring = disc(wx, Y(-1), 4 * s) & ~disc(wx, Y(-1), 2.6 * s)
        paint(img, ring, rgb(120, 96, 56))
        paint(img, ring & (yy < Y(-2)), rgb(200, 170, 110))
        paint(img, disc(wx, Y(-1), 2.6 * s), rgb(252, 232, 140))
        img[int(Y(-2)), int(wx - 1)] = rgb(255, 255, 240)
    # nose dome
    dome = ellipse(X(48), Y(-2), 5 * s, 6 * s) & hull
    paint(img, dome, rgb(110, 200, 225))
    paint(img, dome & ~shift(dome, 0, 2), rgb(200, 245, 255))
    return whole


def paint_submarine_lights(img, cx, y, s=1.0, facing=1):
    """The glowing windows, painted again after the scene is dimmed."""
    for px in (-26, -10, 6, 22):
        wx = cx + facing * px * s
        glass = disc(wx, y - s, 2.6 * s)
        paint(img, glass, rgb(255, 236, 150))
        img[int(y - 2 * s), int(wx - 1)] = rgb(255, 255, 240)


def paint_beam(img, x, y, facing, length, spread):
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    dx = (xx - x) * facing
    inside = (dx > 0) & (dx < length) & (np.abs(yy - y - dx * 0.08) < 2 + dx * spread)
    amount = np.where(inside, 0.22 * (1 - dx / length), 0)
    amount = np.floor(amount * 30 + bayer() * 0.999) / 30
    img[:] = img + (rgb(255, 240, 170) - img) * amount[:, :, None]


def paint_plankton(img):
    rng = np.random.RandomState(21)
    for _ in range(140):
        x, y = rng.randint(0, W), rng.randint(8, STRIP_TOP - 12)
        img[y, x] = lerp(img[y, x], rgb(150, 210, 190), rng.choice([0.25, 0.4, 0.55]))


def paint_fish_school(img, x, y, count, seed):
    rng = np.random.RandomState(seed)
    for _ in range(count):
        fx, fy = x + rng.randint(-26, 26), y + rng.randint(-10, 10)
        m = ellipse(fx, fy, 3, 1.2) | polygon([(fx - 3, fy), (fx - 6, fy - 2), (fx - 6, fy + 2)])
        paint(img, m, rgb(56, 112, 120))
        paint(img, m & ~shift(m, 0, -1), rgb(34, 76, 90))
        img[int(fy), int(fx + 2)] = rgb(150, 200, 200)


# ---------------------------------------------------------------- logos

# Our own big letters: '#' is one logo cell. Cap height 10 rows; lower-case
# letters stand on the same base line.
BIG = {
    "K": ["##....##", "##...###", "##..###.", "##.###..", "#####...",
          "#####...", "##.###..", "##..###.", "##...###", "##....##"],
    "e": ["", "", "", ".#####.", "##...##", "##...##", "#######", "##.....", "##...##", ".#####."],
    "s": ["", "", "", ".######", "##.....", "##.....", ".#####.", ".....##", ".....##", "######."],
    "t": ["", ".##...", ".##...", "######", ".##...", ".##...", ".##...", ".##...", ".##.##", "..###."],
    "o": ["", "", "", ".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "m": ["", "", "", "########.", "##..##.##", "##..##.##", "##..##.##", "##..##.##",
          "##..##.##", "##..##.##"],
    "a": ["", "", "", ".#####.", ".....##", ".######", "##...##", "##...##", "##..###", ".###.##"],
    "O": ["..####..", ".######.", "###..###", "##....##", "##....##", "##....##", "##....##",
          "###..###", ".######.", "..####.."],
    "R": ["#######.", "########", "##....##", "##....##", "########", "#######.", "##..###.",
          "##...###", "##....##", "##....##"],
    "B": ["#######.", "########", "##....##", "##...###", "#######.", "#######.", "##...###",
          "##....##", "########", "#######."],
    "I": ["######", "######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..",
          "######", "######"],
    "T": ["########", "########", "...##...", "...##...", "...##...", "...##...", "...##...",
          "...##...", "...##...", "...##..."],
    "N": ["##....##", "###...##", "####..##", "#####.##", "##.#####", "##..####", "##...###",
          "##....##", "##....##", "##....##"],
}


def big_width(ch):
    return max(len(r) for r in BIG[ch])


def logo_mask(text, x0, y0, cell, gap=1):
    m = np.zeros((H, W), bool)
    x = x0
    for ch in text:
        for r, row in enumerate(BIG[ch]):
            for c, v in enumerate(row):
                if v == "#":
                    m[y0 + r * cell:y0 + (r + 1) * cell, x + c * cell:x + (c + 1) * cell] = True
        x += (big_width(ch) + gap) * cell
    return m


def logo_size(text, cell, gap=1):
    cells = sum(big_width(ch) for ch in text) + gap * (len(text) - 1)
    return cells * cell, 10 * cell


def gradient_rows(stops, y0, height):
    """H x W x 3 colours: stops [(t, colour)] spread over rows y0..y0+height, banded."""
    out = np.zeros((H, W, 3))
    for y in range(H):
        t = min(1.0, max(0.0, (y - y0) / max(1, height - 1)))
        for (t1, c1), (t2, c2) in zip(stops, stops[1:]):
            if t1 <= t <= t2:
                out[y, :] = lerp(rgb(*c1), rgb(*c2), (t - t1) / max(1e-9, t2 - t1))
                break
    return out


def sparkle(img, x, y, big=False):
    paint(img, rect(x - 1, y, x + 2, y + 1) | rect(x, y - 1, x + 1, y + 2), rgb(255, 255, 255))
    if big:
        paint(img, rect(x - 3, y, x + 4, y + 1) | rect(x, y - 3, x + 1, y + 4), rgb(255, 255, 230), 0.6)
        paint(img, rect(x - 1, y, x + 2, y + 1) | rect(x, y - 1, x + 1, y + 2), rgb(255, 255, 255))


def paint_block_shadow(img, shape, depth, outline, side, shade):
    """A solid shadow of `shape` pushed `depth` pixels down and to the right,
    its inner edge shaded darker, with a one-pixel outline around shape and
    shadow; the shape itself is painted over it afterwards."""
    extrude = np.zeros_like(shape)
    for k in range(1, depth + 1):
        extrude |= shift(shape, k, k)
    paint(img, dilate(shape | extrude, 1), outline)
    paint(img, extrude & ~shape, side)
    paint(img, extrude & ~shape & ~shift(shape, 1, 1), shade)


def paint_kestomat_logo(img, x0, y0, cell=3):
    m = logo_mask("Kestomat", x0, y0, cell)
    _, lh = logo_size("Kestomat", cell)
    paint_block_shadow(img, m, 3, rgb(24, 8, 4), rgb(120, 40, 8), rgb(84, 26, 6))
    fill = gradient_rows([(0.0, (255, 96, 0)), (0.45, (255, 160, 16)), (1.0, (255, 236, 80))], y0, lh)
    paint(img, m, fill)
    top_edge = m & ~shift(m, 0, 1)
    left_edge = m & ~shift(m, 1, 0)
    bottom_edge = m & ~shift(m, 0, -1)
    right_edge = m & ~shift(m, -1, 0)
    paint(img, right_edge, fill * 0.8)
    paint(img, bottom_edge, rgb(200, 110, 10))
    paint(img, left_edge, np.minimum(fill * 1.1 + 40, 255))
    paint(img, top_edge, rgb(255, 255, 255))
    return m


def paint_orbiton_logo(img, x0, y0, cell=4):
    m = logo_mask("ORBITON", x0, y0, cell)
    _, lh = logo_size("ORBITON", cell)
    rim = dilate(m, 1)
    paint_block_shadow(img, rim, 4, rgb(4, 6, 24), rgb(22, 34, 110), rgb(14, 20, 70))
    paint(img, rim, rgb(255, 128, 24))
    paint(img, rim & ~shift(rim, 0, 1), rgb(255, 210, 120))
    paint(img, rim & ~shift(rim, 0, -1), rgb(190, 70, 10))
    fill = gradient_rows([(0.0, (24, 52, 200)), (0.5, (90, 150, 255)), (0.8, (200, 225, 255)),
                          (1.0, (255, 255, 255))], y0, lh)
    paint(img, m, fill)
    # a chrome horizon band across the middle of the letters
    band = m & (np.arange(H)[:, None] >= y0 + lh * 0.5) & (np.arange(H)[:, None] < y0 + lh * 0.5 + 2)
    paint(img, band, rgb(20, 40, 150))
    top_edge = m & ~shift(m, 0, 1)
    left_edge = m & ~shift(m, 1, 0)
    paint(img, left_edge, np.minimum(fill * 1.15 + 40, 255))
    paint(img, top_edge, rgb(255, 255, 255))
    return rim


# ---------------------------------------------------------------- small text


def text_width(s):
    return 8 * len(s)


def draw_text(img, s, x, y, colour, shadow=True):
    c = rgb(*colour)
    if shadow:
        for i, ch in enumerate(s):
            for px, py in cbm_glyphs.lit_pixels(ch):
                for sx, sy in ((1, 1), (1, 0), (0, 1)):
                    img[y + py + sy, x + 8 * i + px + sx] = rgb(0, 0, 0)
    for i, ch in enumerate(s):
        for px, py in cbm_glyphs.lit_pixels(ch):
            img[y + py, x + 8 * i + px] = c


def label(img, s, x, y, colour=(255, 255, 255)):
    w = text_width(s)
    paint(img, rect(x - 3, y - 2, x + w + 3, y + 9), rgb(0, 0, 0))
    draw_text(img, s, x, y, colour, shadow=False)


PURPLE = (200, 160, 255)
YELLOW_GREEN = (200, 240, 90)
LIGHT_BLUE = (130, 190, 255)
WHITE = (255, 255, 255)

HELP = [
    ("WIE SOLL ORBITON STARTEN?", PURPLE, 0),
    ("1 = VOLLBILD", YELLOW_GREEN, 11),
    ("2 = DESKTOP-FENSTER", LIGHT_BLUE, 10),
    ("TASTEN IM SPIEL:", PURPLE, 14),
    ("F12 = EMULATOR-KONFIGURATION", YELLOW_GREEN, 11),
    ("STRG+F11 = SPIEL BEENDEN", LIGHT_BLUE, 10),
    ("BITTE JOYPAD ODER JOYSTICK BENUTZEN!", WHITE, 14),
]


# ---------------------------------------------------------------- compose


def paint_distance(img):
    """Far-off rock ridges and kelp, just a shade lighter than the water."""
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    ridge = 168 + 14 * np.sin(xx / 31.0 + 1.0) + 7 * np.sin(xx / 13.0) + 4 * np.sin(xx / 5.3 + 2)
    far = yy > ridge
    paint(img, far, img * 0.82 + rgb(10, 30, 34) * 0.18)
    paint(img, far & ~shift(far, 0, 1), img * 0.7 + rgb(40, 90, 90) * 0.3)
    for x0, height, phase in ((110, 70, 0.5), (196, 84, 2.0), (238, 60, 1.1), (150, 52, 3.3)):
        pts = [(x0 + 3 * math.sin(i / 11.0 + phase), 214 - i) for i in range(height)]
        paint(img, line_mask(pts, 2), rgb(16, 54, 52), 0.6)


def compose():
    img = np.zeros((H, W, 3))
    paint_water(img)
    paint_distance(img)
    paint_rays(img)
    paint_surface(img)
    paint_fish_school(img, 262, 124, 9, 3)
    paint_fish_school(img, 56, 160, 7, 5)
    paint_floor(img)
    paint_kelp(img)
    sub_x, sub_y, sub_s = 66, 215, 0.8
    paint_submarine(img, sub_x, sub_y, sub_s, facing=1)
    paint_plankton(img)
    paint_bubbles(img, [(sub_x - 6, sub_y - 22, 6, 12), (14, 212, 14, 1), (302, 214, 14, 2), (44, 200, 4, 4), (250, 214, 6, 6),
                        (10, 52, 4, 8), (312, 104, 6, 9)])
    paint_shrimp(img, 180, 212, 0.95, -1, curl=5)
    paint_shrimp(img, 262, 208, 0.8, 1, hue=(224, 128, 104))
    paint_shrimp(img, 44, 140, 1.05, 1, hue=(226, 108, 94))
    paint_shrimp(img, 278, 142, 1.1, -1)
    paint_shrimp(img, 34, 22, 0.85, 1, hue=(214, 118, 110), curl=-8)
    paint_shrimp(img, 292, 30, 0.75, -1, hue=(226, 120, 96), curl=6)
    paint_shrimp(img, 18, 84, 0.55, 1, hue=(200, 110, 100))
    # dim the whole scene so the writing stands out
    img *= 0.8
    paint_submarine_lights(img, sub_x, sub_y, sub_s, facing=1)
    paint_beam(img, sub_x + 48, sub_y - 2, 1, 110, 0.2)

    kw, kh = logo_size("Kestomat", 3)
    kx, ky = (W - kw) // 2, 4
    paint_kestomat_logo(img, kx, ky, 3)
    sparkle(img, kx + 2, ky + 1, big=True)
    sparkle(img, kx + kw - 14, ky + 10, big=True)
    label(img, "TARNOVEX", kx + kw - text_width("TARNOVEX") + 2, ky + kh + 7)

    ow, oh = logo_size("ORBITON", 4)
    ox, oy = (W - ow) // 2, 54
    paint_orbiton_logo(img, ox, oy, 4)
    sparkle(img, ox + 4, oy + 2, big=True)
    sparkle(img, ox + ow - 6, oy + oh - 6, big=True)
    s = "AMIGA-VERSION"
    label(img, s, (W - text_width(s)) // 2, oy + oh + 9)

    y = 117
    for line, colour, gap in HELP:
        y += gap
        draw_text(img, line, (W - text_width(line)) // 2, y, colour)
    return np.clip(np.round(img), 0, 255).astype(np.uint8)


def picture():
    small = compose()
    return np.repeat(np.repeat(small, SCALE, axis=0), SCALE, axis=1)


def write_jpeg(pixels, out):
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "title.ppm")
        plain = os.path.join(tmp, "plain.jpg")
        app14 = os.path.join(tmp, "adobe.bin")
        Image.fromarray(pixels, "RGB").save(ppm)
        subprocess.run(["cjpeg", "-quality", str(QUALITY), "-sample", "1x1", "-restart", "1",
                        "-optimize", "-dct", "int", "-outfile", plain, ppm], check=True)
        # Adobe segment: "Adobe", version 100, flags0 0, flags1 0, transform 1 (YCbCr)
        with open(app14, "wb") as f:
            f.write(b"Adobe" + bytes([0, 100, 0, 0, 0, 0, 1]))
        tagged = os.path.join(tmp, "tagged.jpg")
        subprocess.run(["exiftool", "-q", "-o", tagged, "-all=",
                        "-EXIF:Artist=TARNOVEX", "-EXIF:Software=Kestomat",
                        "-EXIF:ImageDescription=Kestomat title: ORBITON, Amiga version",
                        "-EXIF:Copyright=TARNOVEX",
                        "-IPTC:ObjectName=Kestomat", "-IPTC:By-line=TARNOVEX",
                        "-XMP-dc:Title=Kestomat", "-XMP-dc:Creator=TARNOVEX",
                        "-ICC_Profile<=" + ICC_PATH, "-Adobe<=" + app14, plain], check=True)
        with open(tagged, "rb") as f:
            data = f.read()
    with open(out, "wb") as f:
        f.write(data)


def main():
    args = sys.argv[1:]
    preview = None
    if "--png" in args:
        i = args.index("--png")
        preview = args[i + 1]
        del args[i:i + 2]
    out = args[0] if args else os.path.join(HERE, "title.jpg")
    if os.path.isdir(out):
        out = os.path.join(out, "title.jpg")
    pixels = picture()
    if preview:
        Image.fromarray(pixels, "RGB").save(preview)
    write_jpeg(pixels, out)


if __name__ == "__main__":
    main()
