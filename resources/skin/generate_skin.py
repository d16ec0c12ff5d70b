#!/usr/bin/python3
"""Draws the installer's skin pictures and the application icon.

    generate_skin.py OUTDIR

Every picture is drawn as shapes at several times its size and reduced with
an area filter, which gives clean anti-aliased edges without any source art.
Pictures are twice the size they are shown at; the shapes of the small icons
sit on a 2-pixel grid, so they stay sharp when the window halves them.
The large pictures (and the icon's 256-pixel one) are compressed again by
zopflipng, losslessly: the same pixels in a sixth to a third fewer bytes,
which the installer carries in every download. It may store them with a
palette (256 colours or fewer), as any GDI+ reads. The small icons stay as
Pillow writes them: zopflipng would save a few hundred bytes by turning some
into grey-and-alpha files, a format less commonly read.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from io import BytesIO

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

BLUE = (0x41, 0x97, 0xFF)
BLUE_LIGHT = (0x62, 0xA6, 0xFB)
BLUE_DARK = (0x18, 0x73, 0xDE)
GREY = (0x4D, 0x4D, 0x4D)
GREY_LINE = (0xC0, 0xC0, 0xC0)
PAPER = (0xF9, 0xF9, 0xF9)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xFF, 0x4D, 0x4F)

FONT_PATHS = [
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
]


def rgba(colour, alpha=255):
    return colour[:3] + (alpha,)


class Canvas:
    """A transparent picture of W x H drawn at SS times that size."""

    def __init__(self, w, h, ss, background=None):
        self.w, self.h, self.ss = w, h, ss
        fill = rgba(background) if background else (0, 0, 0, 0)
        self.image = Image.new("RGBA", (w * ss, h * ss), fill)

    def p(self, x, y):
        return (x * self.ss, y * self.ss)

    def layer(self):
        return Image.new("RGBA", self.image.size, (0, 0, 0, 0))

    def put(self, layer):
        self.image = Image.alpha_composite(self.image, layer)

    def mask(self):
        return Image.new("L", self.image.size, 0)

    def paint(self, mask, colour, alpha=255):
        """Lays COLOUR through MASK (scaled by ALPHA) over the picture."""
        if alpha != 255:
            mask = mask.point(lambda v: v * alpha // 255)
        solid = Image.new("RGBA", self.image.size, rgba(colour))
        solid.putalpha(mask)
        self.put(solid)

    def result(self):
        return self.image.resize((self.w, self.h), Image.BOX)


# --- shape helpers (coordinates in final pixels, scaled by the canvas) -------

def stroke(canvas, draw, points, width):
    """A polyline with round caps and joins."""
    ss = canvas.ss
    pts = [canvas.p(x, y) for x, y in points]
    draw.line(pts, fill=255, width=int(round(width * ss)), joint="curve")
    r = width * ss / 2
    for x, y in pts:
        draw.ellipse((x - r, y - r, x + r, y + r), fill=255)


def disc(canvas, draw, cx, cy, r, fill=255):
    x, y = canvas.p(cx, cy)
    r *= canvas.ss
    draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)


def ring(canvas, draw, cx, cy, r, width):
    disc(canvas, draw, cx, cy, r + width / 2, 255)
    disc(canvas, draw, cx, cy, r - width / 2, 0)


def rounded(canvas, draw, box, radius, fill=255):
    x0, y0 = canvas.p(box[0], box[1])
    x1, y1 = canvas.p(box[2], box[3])
    draw.rounded_rectangle((x0, y0, x1 - 1, y1 - 1), radius=radius * canvas.ss, fill=fill)


def arc_points(cx, cy, r, start, end, steps=48):
    """Points of a circle arc; angles in degrees, 0 at three o'clock, clockwise."""
    out = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def bezier(p0, p1, p2, t):
    u = 1 - t
    return (u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
            u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])


def bezier_tangent(p0, p1, p2, t):
    dx = 2 * (1 - t) * (p1[0] - p0[0]) + 2 * t * (p2[0] - p1[0])
    dy = 2 * (1 - t) * (p1[1] - p0[1]) + 2 * t * (p2[1] - p1[1])
    n = math.hypot(dx, dy) or 1.0
    return dx / n, dy / n


def leaf_polygon(base, direction, length, width, steps=24):
    """A pointed leaf from BASE along DIRECTION (unit vector)."""
    dx, dy = direction
    nx, ny = -dy, dx
    side_a, side_b = [], []
    for i in range(steps + 1):
        t = i / steps
        along = t * length
        # fuller near the base, drawn to a fine point at the tip
        half = width / 2 * math.sin(math.pi * t ** 0.8)
        cx, cy = base[0] + dx * along, base[1] + dy * along
        side_a.append((cx + nx * half, cy + ny * half))
        side_b.append((cx - nx * half, cy - ny * half))
    return side_a + side_b[::-1]


def arrow_head(points, length, half_width):
    """A triangle continuing the polyline POINTS past its last point."""
    (x0, y0), (x1, y1) = points[-2], points[-1]
    n = math.hypot(x1 - x0, y1 - y0) or 1.0
    dx, dy = (x1 - x0) / n, (y1 - y0) / n
    back = length * 0.35
    bx, by = x1 - dx * back, y1 - dy * back
    return [(x1 + dx * length * 0.65, y1 + dy * length * 0.65),
            (bx - dy * half_width, by + dx * half_width),
            (bx + dy * half_width, by - dx * half_width)]


def rotate(v, degrees):
    a = math.radians(degrees)
    return (v[0] * math.cos(a) - v[1] * math.sin(a), v[0] * math.sin(a) + v[1] * math.cos(a))


def fern(canvas, draw, start, control, tip, stem_width, leaf_length, pairs, leaf_angle=52, tip_width=None):
    """A fern frond: a tapering curved stem with pairs of leaflets that shrink
    towards the tip. Coordinates in final pixels."""
    ss = canvas.ss
    tip_width = stem_width * 0.45 if tip_width is None else tip_width
    steps = 160
    for i in range(steps + 1):
        t = i / steps
        x, y = bezier(start, control, tip, t)
        r = (stem_width + (tip_width - stem_width) * t) / 2
        disc(canvas, draw, x, y, r)
    for k in range(pairs):
        t = 0.24 + 0.7 * k / max(pairs - 1, 1)
        base = bezier(start, control, tip, t)
        direction = bezier_tangent(start, control, tip, t)
        length = leaf_length * (1.0 - 0.72 * (k / max(pairs - 1, 1)) ** 1.15)
        width = length * 0.3
        for side in (-1, 1):
            d = rotate(direction, side * leaf_angle)
            poly = leaf_polygon(base, d, length, width)
            draw.polygon([(x * ss, y * ss) for x, y in poly], fill=255)
    # the tip leaflet, along the stem
    direction = bezier_tangent(start, control, tip, 1.0)
    poly = leaf_polygon(tip, direction, leaf_length * 0.32, leaf_length * 0.14)
    draw.polygon([(x * ss, y * ss) for x, y in poly], fill=255)


def font(size):
    for path in FONT_PATHS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    sys.exit("generate_skin.py: no Chinese font (fonts-wqy-microhei) for the banner")


def vertical_gradient(w, h, top, bottom):
    column = Image.new("RGBA", (1, 256))
    for y in range(256):
        t = y / 255
        column.putpixel((0, y), tuple(int(round(top[i] + (bottom[i] - top[i]) * t)) for i in range(3)) + (255,))
    return column.resize((w, h), Image.BICUBIC)


def diagonal_gradient(w, h, a, b):
    """From colour A at the top left to B at the bottom right."""
    small = Image.new("RGBA", (64, 64))
    for y in range(64):
        for x in range(64):
            t = (x + y) / 126
            small.putpixel((x, y), tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3)) + (255,))
    return small.resize((w, h), Image.BICUBIC)


def glow(size, centre, radius, colour, alpha):
    """A soft round light of COLOUR fading to nothing at RADIUS."""
    w, h = size
    mask = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(mask)
    cx, cy = centre
    d.ellipse((cx - radius * 0.55, cy - radius * 0.55, cx + radius * 0.55, cy + radius * 0.55), fill=alpha)
    mask = mask.filter(ImageFilter.GaussianBlur(radius * 0.3))
    solid = Image.new("RGBA", (w, h), rgba(colour))
    solid.putalpha(mask)
    return solid


# --- the small icons (32 x 32, shown at 16 x 16) ----------------------------

SS_ICON = 16


def close_icon(hover):
    c = Canvas(32, 32, SS_ICON)
    if hover:
        m = c.mask()
        disc(c, ImageDraw.Draw(m), 16, 16, 13)
        c.paint(m, RED)
    m = c.mask()
    d = ImageDraw.Draw(m)
    a, b = 10.5, 21.5
    stroke(c, d, [(a, a), (b, b)], 2.6)
    stroke(c, d, [(a, b), (b, a)], 2.6)
    c.paint(m, WHITE if hover else GREY)
    return c.result()


def custom_icon(colour):
    """Three sliders: the usual sign for "adjust the settings"."""
    c = Canvas(32, 32, SS_ICON)
    m = c.mask()
    d = ImageDraw.Draw(m)
    rows = [(7, 20), (15, 10), (23, 17)]  # line centre y, knob centre x
    for y, knob in rows:
        stroke(c, d, [(4, y), (28, y)], 2)
    # the knobs are rings with clear space around them
    for y, knob in rows:
        disc(c, d, knob, y, 5.2, 0)
        ring(c, d, knob, y, 3.2, 2)
    c.paint(m, colour)
    return c.result()


def back_icon(colour):
    c = Canvas(32, 32, SS_ICON)
    m = c.mask()
    stroke(c, ImageDraw.Draw(m), [(19.5, 7.5), (11, 16), (19.5, 24.5)], 2.6)
    c.paint(m, colour)
    return c.result()


def checkbox(checked):
    c = Canvas(32, 32, SS_ICON)
    box = (3, 3, 29, 29)
    if checked:
        m = c.mask()
        rounded(c, ImageDraw.Draw(m), box, 4)
        c.paint(m, BLUE)
        m = c.mask()
        stroke(c, ImageDraw.Draw(m), [(9.5, 16.5), (14, 21), (22.5, 11.5)], 2.8)
        c.paint(m, WHITE)
    else:
        m = c.mask()
        d = ImageDraw.Draw(m)
        rounded(c, d, box, 4)
        c.paint(m, GREY_LINE)
        m = c.mask()
        rounded(c, ImageDraw.Draw(m), (box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2), 2.5)
        c.paint(m, WHITE)
    return c.result()


# --- dialog icons (60 x 60, shown at 30 x 30) --------------------------------

def badge(colour, glyph):
    c = Canvas(60, 60, 12)
    m = c.mask()
    disc(c, ImageDraw.Draw(m), 30, 30, 27)
    c.paint(m, colour)
    m = c.mask()
    d = ImageDraw.Draw(m)
    if glyph == "!":
        stroke(c, d, [(30, 16.5), (30, 34)], 6)
        disc(c, d, 30, 43.5, 3.6)
    else:
        pts = arc_points(30, 23.5, 7.5, 180, 405)
        end = pts[-1]
        stroke(c, d, pts + [(30, end[1] + 5.2), (30, 35.5)], 5.6)
        disc(c, d, 30, 44, 3.5)
    c.paint(m, WHITE)
    return c.result()


# --- logo and application icon ------------------------------------------------

def logo_tile(size, detail=True):
    """The product mark: a white fern frond on a blue rounded tile."""
    ss = 8 if size >= 64 else 16
    c = Canvas(size, size, ss)
    s = size / 240.0
    inset = 12 * s if size >= 64 else 0.5
    # tile with a gentle diagonal gradient and a soft highlight
    tile = c.mask()
    rounded(c, ImageDraw.Draw(tile), (inset, inset, size - inset, size - inset), 54 * s)
    grad = diagonal_gradient(size * ss, size * ss, (0x5C, 0xAC, 0xFF), BLUE_DARK)
    grad.putalpha(tile)
    c.put(grad)
    if detail:
        light = glow(c.image.size, (size * ss * 0.28, size * ss * 0.2), size * ss * 0.75, WHITE, 46)
        light.putalpha(ImageChops.multiply(light.getchannel("A"), tile))
        c.put(light)
    m = c.mask()
    d = ImageDraw.Draw(m)
    if detail:
        fern(c, d, (96 * s, 196 * s), (104 * s, 116 * s), (156 * s, 58 * s),
             stem_width=8 * s, leaf_length=50 * s, pairs=6, leaf_angle=60)
    else:
        fern(c, d, (92 * s, 200 * s), (100 * s, 112 * s), (160 * s, 48 * s),
             stem_width=20 * s, leaf_length=80 * s, pairs=3, leaf_angle=48, tip_width=14 * s)
    c.paint(m, WHITE)
    if detail:
        # the recovery sign: an arc that comes round to meet itself
        m = c.mask()
        d = ImageDraw.Draw(m)
        pts = arc_points(120 * s, 122 * s, 80 * s, 140, 380, 120)
        stroke(c, d, pts, 7 * s)
        head = arrow_head(pts, 26 * s, 11 * s)
        d.polygon([(x * ss, y * ss) for x, y in head], fill=255)
        c.paint(m, WHITE, 150)
    return c.result()


def write_ico(path, images):
    """An .ico: 256 px as PNG (Vista and later), the others as 32-bit DIBs,
    which every Windows version since XP reads."""
    entries = []
    for img in images:
        w, h = img.size
        if w >= 256:
            data = png_bytes(img)
        else:
            px = img.convert("RGBA").load()
            rows = bytearray()
            for y in range(h - 1, -1, -1):
                for x in range(w):
                    r, g, b, a = px[x, y]
                    rows += bytes((b, g, r, a))
            mask_stride = ((w + 31) // 32) * 4
            mask = bytearray()
            for y in range(h - 1, -1, -1):
                row = bytearray(mask_stride)
                for x in range(w):
                    if px[x, y][3] == 0:
                        row[x // 8] |= 0x80 >> (x % 8)
                mask += row
            header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
            data = header + bytes(rows) + bytes(mask)
        entries.append((w, h, data))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(out)


# --- backgrounds ---------------------------------------------------------------

def watermark_fern(size, start, control, tip, stem, leaf, pairs, alpha, colour=BLUE, angle=50):
    w, h = size
    c = Canvas(w, h, 2)
    m = c.mask()
    fern(c, ImageDraw.Draw(m), start, control, tip, stem_width=stem, leaf_length=leaf, pairs=pairs, leaf_angle=angle)
    c.paint(m, colour, alpha)
    return c.result()


def main_background(success=False):
    w, h = 1200, 800
    img = vertical_gradient(w, h, WHITE, PAPER)
    img = Image.alpha_composite(img, glow((w, h), (120, 40), 560, BLUE, 34))
    img = Image.alpha_composite(img, glow((w, h), (1140, 780), 640, BLUE, 28))
    # a quiet frond in the lower right corner, clear of the text
    img = Image.alpha_composite(img, watermark_fern((w, h), (1010, 860), (1040, 640), (1190, 470),
                                                    9, 120, 8, 16))
    if success:
        ring_layer = Canvas(w, h, 2)
        m = ring_layer.mask()
        d = ImageDraw.Draw(m)
        ring(ring_layer, d, 600, 300, 120, 10)
        stroke(ring_layer, d, [(548, 302), (586, 340), (658, 264)], 14)
        ring_layer.paint(m, BLUE, 22)
        img = Image.alpha_composite(img, ring_layer.result())
    return img.convert("RGB")


def file_card(c, x, y, w, h, kind):
    """A document card with a folded corner and a sign of its kind."""
    fold = w * 0.28
    m = c.mask()
    d = ImageDraw.Draw(m)
    ss = c.ss
    rounded(c, d, (x, y, x + w, y + h), 8)
    d.polygon([((x + w - fold) * ss, (y - 1) * ss), ((x + w + 1) * ss, (y - 1) * ss),
               ((x + w + 1) * ss, (y + fold) * ss)], fill=0)
    c.paint(m, WHITE, 235)
    m = c.mask()
    d = ImageDraw.Draw(m)
    d.polygon([((x + w - fold) * ss, y * ss), ((x + w - fold) * ss, (y + fold) * ss), ((x + w) * ss, (y + fold) * ss)],
              fill=255)
    c.paint(m, (0xCF, 0xE3, 0xFF))
    m = c.mask()
    d = ImageDraw.Draw(m)
    if kind == "doc":
        for i, frac in enumerate((0.62, 0.72, 0.5)):
            ly = y + h * 0.42 + i * h * 0.14
            stroke(c, d, [(x + w * 0.2, ly), (x + w * (0.2 + frac * 0.6), ly)], h * 0.055)
        colour = BLUE
    elif kind == "photo":
        disc(c, d, x + w * 0.34, y + h * 0.42, w * 0.09)
        d.polygon([((x + w * 0.16) * ss, (y + h * 0.78) * ss), ((x + w * 0.42) * ss, (y + h * 0.52) * ss),
                   ((x + w * 0.6) * ss, (y + h * 0.7) * ss), ((x + w * 0.7) * ss, (y + h * 0.6) * ss),
                   ((x + w * 0.86) * ss, (y + h * 0.78) * ss)], fill=255)
        colour = (0x34, 0xC7, 0x9A)
    else:  # music
        stroke(c, d, [(x + w * 0.44, y + h * 0.72), (x + w * 0.44, y + h * 0.38), (x + w * 0.7, y + h * 0.32),
                      (x + w * 0.7, y + h * 0.64)], w * 0.07)
        disc(c, d, x + w * 0.37, y + h * 0.72, w * 0.1)
        disc(c, d, x + w * 0.63, y + h * 0.65, w * 0.1)
        colour = (0xFF, 0xA9, 0x40)
    c.paint(m, colour)


def install_banner():
    w, h = 1200, 600
    img = diagonal_gradient(w, h, (0x4F, 0xA2, 0xFF), BLUE_DARK)
    img = Image.alpha_composite(img, glow((w, h), (980, 300), 700, WHITE, 40))
    img = Image.alpha_composite(img, glow((w, h), (80, 620), 500, (0x0E, 0x5C, 0xC4), 90))
    img = Image.alpha_composite(img, watermark_fern((w, h), (40, 660), (90, 470), (300, 330), 10, 130, 8, 30, WHITE))

    # the illustration: files coming back round a disc
    c = Canvas(w, h, 3)
    m = c.mask()
    d = ImageDraw.Draw(m)
    cx, cy = 860, 330
    disc(c, d, cx, cy, 170)
    c.paint(m, WHITE, 34)
    m = c.mask()
    d = ImageDraw.Draw(m)
    pts = arc_points(cx, cy, 200, 150, 400, 160)
    stroke(c, d, pts, 8)
    d.polygon([(x * 3, y * 3) for x, y in arrow_head(pts, 34, 15)], fill=255)
    c.paint(m, WHITE, 170)
    file_card(c, cx - 70, cy - 95, 140, 180, "doc")
    file_card(c, cx - 230, cy - 10, 96, 124, "photo")
    file_card(c, cx + 138, cy - 150, 90, 116, "music")
    # sparkles
    m = c.mask()
    d = ImageDraw.Draw(m)
    for sx, sy, r in ((cx + 175, cy + 45, 6), (cx - 190, cy - 130, 6), (cx + 40, cy - 190, 4), (cx - 120, cy + 170, 4)):
        disc(c, d, sx, sy, r)
    c.paint(m, WHITE, 200)
    img = Image.alpha_composite(img, c.result())

    # the promise, in the product's voice
    big, small = font(64), font(30)
    t = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(t)
    d.text((110, 200), "专业数据恢复", font=big, fill=(255, 255, 255, 255))
    d.text((112, 300), "误删  ·  格式化  ·  分区丢失", font=small, fill=(255, 255, 255, 215))
    d.text((112, 350), "轻松找回重要文件", font=small, fill=(255, 255, 255, 215))
    rule = Canvas(w, h, 4)
    m = rule.mask()
    rounded(rule, ImageDraw.Draw(m), (112, 410, 176, 416), 3)
    rule.paint(m, WHITE, 200)
    t = Image.alpha_composite(t, rule.result())
    img = Image.alpha_composite(img, t)
    return img.convert("RGB")


# --- output ------------------------------------------------------------------------

def png_bytes(img):
    """The picture as a PNG file's bytes, recompressed by zopflipng (the same
    pixels)."""
    with tempfile.TemporaryDirectory() as folder:
        plain, small = os.path.join(folder, "plain.png"), os.path.join(folder, "small.png")
        img.save(plain, "PNG", optimize=True)
        subprocess.run(["zopflipng", "-y", plain, small], check=True, stdout=subprocess.DEVNULL)
        with open(small, "rb") as f:
            return f.read()


def save_png(img, path, recompress):
    if not recompress:
        img.save(path, "PNG", optimize=True)
        return
    data = png_bytes(img)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "global_btn_close_normal.png": close_icon(False),
        "global_btn_close_hover.png": close_icon(True),
        "main_word_custom_normal.png": custom_icon(GREY),
        "main_word_custom_hover.png": custom_icon(BLUE),
        "main_word_custom_press.png": custom_icon(BLUE_DARK),
        "main_checkbox_select.png": checkbox(True),
        "main_checkbox_deselect.png": checkbox(False),
        "custom_btn_back_normal.png": back_icon(GREY),
        "custom_btn_back_hover.png": back_icon(BLUE),
        "custom_btn_back_press.png": back_icon(BLUE_DARK),
        "error_icon.png": badge(RED, "!"),
        "inquire_icon.png": badge(BLUE, "?"),
        "logo.png": logo_tile(240),
        "main_bg.png": main_background(),
        "success_bg.png": main_background(success=True),
        "install_banner.png": install_banner(),
    }
    large = {"logo.png", "main_bg.png", "success_bg.png", "install_banner.png"}
    icon = [logo_tile(16, detail=False), logo_tile(32, detail=False), logo_tile(48), logo_tile(256)]
    # zopflipng takes seconds on a large picture: one process per picture at once.
    with ThreadPoolExecutor(max_workers=len(large) + 1) as pool:
        jobs = [pool.submit(save_png, img, os.path.join(out, name), name in large) for name, img in pictures.items()]
        jobs.append(pool.submit(write_ico, os.path.join(out, "ferncrest.ico"), icon))
        for job in jobs:
            job.result()
    return 0


if __name__ == "__main__":
    sys.exit(main())
