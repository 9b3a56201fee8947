#!/usr/bin/env python3
"""Draws every picture of the varno window and its icon into this folder."""

# Each picture is drawn in the pixels its frame covers on screen (SS times finer) and only then
# resized to its stored size: the window stretches it back to the frame without keeping
# proportions, so circles stay circles and the buttons land under their hotspots.

import math
import random
import struct
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ART = Path(__file__).resolve().parent
FONTS = Path("/usr/share/fonts/truetype/dejavu")
SS = 6
TWIPS_PER_PIXEL = 15
WINDOW = (560, 397)

# Frames of the pictured controls, in twips: left, top, width, height.
FRAMES = {
    "Image6": (5280, 120, 615, 615),
    "imgClose1": (6000, 120, 2175, 495),
    "Image5": (240, 120, 2055, 495),
    "Image3": (6600, 3720, 1575, 1215),
    "imgSend": (6720, 5040, 1695, 975),
    "Image2": (120, 3600, 6255, 2055),
    "Image1": (120, 840, 7860, 2655),
    "Image4": (7800, 2520, 615, 1095),
}

# The invisible mouse areas and the picture each one lies over.
HOTSPOTS = {
    "imgClose": ("imgClose1", (7320, 240, 615, 255)),
    "imgAddMessage": ("imgSend", (7440, 5400, 375, 375)),
    "imgUp": ("Image1", (7680, 840, 255, 375)),
    "imgDown": ("Image1", (7680, 1200, 255, 255)),
}

# What sits over the pictures without being one: their places show where the art must stay dark.
TEXT_BOX = (600, 4080, 5175, 1215)
MESSAGE_LABEL = (240, 1080, 5775, 2295)
HINT_LABEL = (120, 5640, 3975, 255)

FILES = {
    "Image1": ("Image1.bmp", (308, 129)),
    "Image2": ("Image2.bmp", (559, 188)),
    "Image3": ("Image3.jpg", (191, 269)),
    "Image4": ("Image4.jpg", (45, 93)),
    "Image5": ("Image5.jpg", (124, 53)),
    "Image6": ("Image6.jpg", (108, 140)),
    "imgClose1": ("imgClose1.jpg", (113, 33)),
    "imgSend": ("imgSend.jpg", (81, 40)),
}

METAL = (62, 64, 69)
METAL_DARK = (40, 41, 45)
RIM_LIGHT = (150, 154, 160)
RIM_DARK = (8, 8, 10)


def pixels(rect):
    return tuple(v / TWIPS_PER_PIXEL for v in rect)


def local(rect, frame_name):
    """A rectangle in twips as x0, y0, x1, y1 in the pixels of a frame."""
    fx, fy, _, _ = pixels(FRAMES[frame_name])
    x, y, w, h = pixels(rect)
    return (x - fx, y - fy, x - fx + w, y - fy + h)


def font(name, size):
    return ImageFont.truetype(str(FONTS / name), round(size * SS))


class Face:
    """One picture at SS times the size of its frame on screen, drawn in frame pixels."""

    def __init__(self, name, background=(0, 0, 0)):
        _, _, w, h = pixels(FRAMES[name])
        self.name = name
        self.w, self.h = round(w), round(h)
        self.size = (self.w * SS, self.h * SS)
        self.img = Image.new("RGB", self.size, background)

    def box(self, x0, y0, x1, y1):
        return [round(x0 * SS), round(y0 * SS), round(x1 * SS) - 1, round(y1 * SS) - 1]

    def blank(self):
        return Image.new("L", self.size, 0)

    def rrect(self, x0, y0, x1, y1, r=0):
        m = self.blank()
        ImageDraw.Draw(m).rounded_rectangle(self.box(x0, y0, x1, y1), radius=round(r * SS), fill=255)
        return m

    def ellipse(self, cx, cy, rx, ry=None):
        ry = rx if ry is None else ry
        m = self.blank()
        ImageDraw.Draw(m).ellipse(self.box(cx - rx, cy - ry, cx + rx, cy + ry), fill=255)
        return m

    def paint(self, mask, source, alpha=1.0):
        """Lays a colour or a full-size image over the face through a mask."""
        if isinstance(source, tuple):
            source = Image.new("RGB", self.size, source)
        if alpha < 1.0:
            mask = mask.point(lambda v: round(v * alpha))
        self.img.paste(source, (0, 0), mask)

    def shifted(self, mask, dx, dy):
        out = self.blank()
        out.paste(mask, (round(dx * SS), round(dy * SS)))
        return out

    def blurred(self, mask, radius):
        return mask.filter(ImageFilter.GaussianBlur(radius * SS))

    def bevel(self, mask, width, raised=True, light=RIM_LIGHT, dark=RIM_DARK, strength=0.8):
        top_left = ImageChops.subtract(mask, self.shifted(mask, width, width))
        bottom_right = ImageChops.subtract(mask, self.shifted(mask, -width, -width))
        first, second = (light, dark) if raised else (dark, light)
        self.paint(self.blurred(top_left, 0.25), first, strength)
        self.paint(self.blurred(bottom_right, 0.25), second, strength)

    def glow(self, mask, colour, radius, alpha):
        self.paint(self.blurred(mask, radius), colour, alpha)

    def vertical(self, top, bottom, y0=0, y1=None):
        """A full-size image fading from one colour at y0 to another at y1 (frame pixels)."""
        y1 = self.h if y1 is None else y1
        ramp = Image.linear_gradient("L").resize((1, max(1, round((y1 - y0) * SS))))
        column = Image.new("L", (1, self.size[1]), 0)
        column.paste(ramp, (0, round(y0 * SS)))
        column.paste(255, (0, round(y1 * SS), 1, self.size[1]))
        return Image.composite(Image.new("RGB", self.size, bottom), Image.new("RGB", self.size, top),
                               column.resize(self.size))

    def radial(self, cx, cy, r, inner, outer):
        """A full-size image fading from one colour at a centre to another at radius r."""
        ramp = Image.radial_gradient("L")  # 256 x 256, 0 in the middle, 255 at radius 128
        d = round(2 * r * SS)
        ramp = ramp.resize((d, d))
        field = Image.new("L", self.size, 255)
        field.paste(ramp, (round((cx - r) * SS), round((cy - r) * SS)))
        return Image.composite(Image.new("RGB", self.size, outer), Image.new("RGB", self.size, inner), field)

    def metal(self, base, seed, grain=9):
        """Brushed metal: short horizontal streaks of noise around a base colour."""
        rng = random.Random(seed)
        w, h = max(2, self.w // 6), self.h * 2
        streaks = Image.frombytes("L", (w, h), rng.randbytes(w * h)).resize(self.size, Image.BICUBIC)
        w2, h2 = self.w, self.h * 2
        fine = Image.frombytes("L", (w2, h2), rng.randbytes(w2 * h2)).resize(self.size, Image.BILINEAR)
        noise = Image.blend(streaks, fine, 0.3)
        bands = [noise.point(lambda v, c=c: max(0, min(255, round(c + (v - 128) * grain / 128))))
                 for c in base]
        return Image.merge("RGB", bands)

    def text(self, xy, words, face_font, colour, anchor="mm", engrave=True):
        x, y = xy
        layer = self.blank()
        ImageDraw.Draw(layer).text((x * SS, y * SS), words, font=face_font, fill=255, anchor=anchor)
        if engrave:
            self.paint(self.shifted(layer, -0.6, -0.6), (0, 0, 0), 0.8)
            self.paint(self.shifted(layer, 0.6, 0.6), (150, 152, 158), 0.35)
        self.paint(layer, colour)
        return layer

    def screw(self, cx, cy, r=2.4, slot_angle=30):
        self.glow(self.ellipse(cx + 0.4, cy + 0.5, r + 0.5), (0, 0, 0), 0.4, 0.7)
        self.paint(self.ellipse(cx, cy, r), self.radial(cx - r * 0.4, cy - r * 0.4, r * 1.6,
                                                        (190, 192, 198), (58, 60, 66)))
        self.bevel(self.ellipse(cx, cy, r), 0.35, light=(220, 222, 228), dark=(20, 20, 24), strength=0.5)
        slot = self.blank()
        a = math.radians(slot_angle)
        dx, dy = math.cos(a) * r * 0.8, math.sin(a) * r * 0.8
        ImageDraw.Draw(slot).line([((cx - dx) * SS, (cy - dy) * SS), ((cx + dx) * SS, (cy + dy) * SS)],
                                  fill=255, width=max(1, round(r * 0.35 * SS)))
        self.paint(self.shifted(slot, 0.3, 0.3), (200, 202, 208), 0.5)
        self.paint(slot, (25, 25, 28))

    def plate(self, x0, y0, x1, y1, r, base=METAL, seed=1, lit=True, square_corner=False):
        """A raised brushed-metal plate lit from above."""
        m = self.rrect(x0, y0, x1, y1, r)
        if square_corner:
            m = ImageChops.lighter(m, self.rrect(x1 - 2 * r, y0, x1, y0 + 2 * r))
        self.paint(m, self.metal(base, seed))
        if lit:
            self.paint(m, self.vertical((255, 255, 255), (0, 0, 0), y0, y1), 0.07)
        self.bevel(m, 1.0, strength=0.55)
        inner = self.rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, max(0, r - 1))
        if square_corner:
            inner = ImageChops.lighter(inner, self.rrect(x1 - 2 * r, y0 + 1, x1 - 1, y0 + 2 * r))
        self.bevel(inner, 0.6, strength=0.25)
        return m

    def recess(self, x0, y0, x1, y1, r, fill, depth=1.2):
        """A hollow sunk into the plate: dark upper edge, lit lower edge."""
        m = self.rrect(x0, y0, x1, y1, r)
        self.paint(m, fill)
        inner_shadow = ImageChops.subtract(m, self.shifted(m, depth, depth))
        self.paint(self.blurred(inner_shadow, depth * 0.6), (0, 0, 0), 0.85)
        self.bevel(self.rrect(x0 - 0.8, y0 - 0.8, x1 + 0.8, y1 + 0.8, r + 0.8), 0.8, raised=False,
                   strength=0.6)
        return m

    def led(self, cx, cy, r, colour, lit=True):
        self.paint(self.ellipse(cx, cy, r + 0.8), (10, 10, 12))
        core = tuple(round(c * (1.0 if lit else 0.25)) for c in colour)
        rim = tuple(round(c * (0.45 if lit else 0.12)) for c in colour)
        self.paint(self.ellipse(cx, cy, r), self.radial(cx, cy, r, core, rim))
        if lit:
            self.glow(self.ellipse(cx, cy, r), colour, r * 0.9, 0.35)
        self.paint(self.ellipse(cx - r * 0.3, cy - r * 0.35, r * 0.35), (255, 255, 255), 0.55 if lit else 0.2)

    def render(self, size):
        return self.img.resize(size, Image.LANCZOS)


def draw_image1():
    """The message panel: a green phosphor screen, a side column and the two scroll keys."""
    f = Face("Image1")
    # The top right corner carries the scroll keys flush with the edge, so it is square.
    f.plate(0, 0, f.w, f.h, 6, seed=11, square_corner=True)

    # The glass: a little wider than the label on every side, dark enough for (0, 255, 0).
    gx0, gy0, gx1, gy1 = 4, 7, 404, 172
    f.paint(f.rrect(gx0 - 2.5, gy0 - 2.5, gx1 + 2.5, gy1 + 2.5, 5), (14, 15, 17))
    f.bevel(f.rrect(gx0 - 2.5, gy0 - 2.5, gx1 + 2.5, gy1 + 2.5, 5), 1.0, raised=False, strength=0.7)
    glass = f.rrect(gx0, gy0, gx1, gy1, 4)
    f.paint(glass, f.radial((gx0 + gx1) / 2, (gy0 + gy1) / 2, 230, (4, 22, 10), (1, 7, 3)))
    f.paint(glass, f.radial((gx0 + gx1) / 2, (gy0 + gy1) / 2 - 30, 190, (0, 60, 22), (1, 7, 3)), 0.12)
    edge = ImageChops.subtract(glass, f.rrect(gx0 + 1.5, gy0 + 1.5, gx1 - 1.5, gy1 - 1.5, 3))
    f.paint(f.blurred(edge, 1.5), (0, 0, 0), 0.9)
    # A faint reflection across the upper left of the glass.
    sheen = f.blank()
    ImageDraw.Draw(sheen).polygon([(gx0 * SS, gy0 * SS), (180 * SS, gy0 * SS), (90 * SS, 70 * SS),
                                   (gx0 * SS, 90 * SS)], fill=255)
    f.paint(ImageChops.multiply(f.blurred(sheen, 12), glass), (150, 200, 170), 0.05)

    # Side column: status lamps, a vent and screws.
    col0 = gx1 + 6
    f.screw(col0 + 7, 12)
    f.screw(col0 + 7, f.h - 11)
    f.screw(f.w - 11, f.h - 11)
    for i, (colour, lit) in enumerate([((60, 255, 90), True), ((255, 176, 40), False), ((255, 50, 40), False)]):
        f.led(col0 + 22 + i * 14, 12, 2.6, colour, lit)
    for i in range(9):
        y = 46 + i * 12
        f.recess(col0 + 16, y, col0 + 84, y + 5, 2.5, (6, 6, 8), depth=1.0)

    # Scroll keys exactly under imgUp and imgDown; they share one row, as the hotspots do.
    ux0, uy0, ux1, uy1 = local(HOTSPOTS["imgUp"][1], "Image1")
    dx0, dy0, dx1, dy1 = local(HOTSPOTS["imgDown"][1], "Image1")
    f.paint(f.rrect(ux0 - 2, -3, ux1 + 2, dy1 + 2, 3), (8, 8, 10))
    f.bevel(f.rrect(ux0 - 2, -3, ux1 + 2, dy1 + 2, 3), 0.8, raised=False, strength=0.7)
    split = (uy1 + dy0) / 2
    for (x0, y0, x1, y1), up in [((ux0, uy0, ux1, split), True), ((dx0, split, dx1, dy1), False)]:
        key = f.rrect(x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 2)
        f.paint(key, f.vertical((110, 114, 120), (52, 54, 58), y0, y1))
        f.bevel(key, 0.9, strength=0.7)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        s = 5.2
        tri = [(cx - s, cy + s * 0.45), (cx + s, cy + s * 0.45), (cx, cy - s * 0.75)] if up else \
              [(cx - s, cy - s * 0.45), (cx + s, cy - s * 0.45), (cx, cy + s * 0.75)]
        arrow = f.blank()
        ImageDraw.Draw(arrow).polygon([(px * SS, py * SS) for px, py in tri], fill=255)
        f.glow(arrow, (0, 255, 60), 1.5, 0.8)
        f.paint(arrow, (120, 255, 150))
    return f


def draw_image2():
    """The input frame: a dark screen with a sunk bed for the grey text box."""
    f = Face("Image2")
    f.plate(0, 0, f.w, f.h, 6, seed=21)
    bx0, by0, bx1, by1 = local(TEXT_BOX, "Image2")
    gx0, gy0, gx1, gy1 = 18, 18, f.w - 26, f.h - 9
    f.paint(f.rrect(gx0 - 2.5, gy0 - 2.5, gx1 + 2.5, gy1 + 2.5, 5), (14, 15, 17))
    f.bevel(f.rrect(gx0 - 2.5, gy0 - 2.5, gx1 + 2.5, gy1 + 2.5, 5), 1.0, raised=False, strength=0.7)
    glass = f.rrect(gx0, gy0, gx1, gy1, 4)
    f.paint(glass, f.radial((gx0 + gx1) / 2, (gy0 + gy1) / 2, 220, (8, 20, 12), (2, 6, 4)))
    edge = ImageChops.subtract(glass, f.rrect(gx0 + 1.5, gy0 + 1.5, gx1 - 1.5, gy1 - 1.5, 3))
    f.paint(f.blurred(edge, 1.2), (0, 0, 0), 0.9)
    # A thin green-lit frame around the box, and the bed itself in the box's own grey.
    ring = f.rrect(bx0 - 4, by0 - 4, bx1 + 4, by1 + 4, 3)
    f.paint(ring, (20, 30, 24))
    f.paint(ImageChops.subtract(ring, f.rrect(bx0 - 3, by0 - 3, bx1 + 3, by1 + 3, 2.5)), (30, 110, 55), 0.8)
    f.glow(ImageChops.subtract(ring, f.rrect(bx0 - 3, by0 - 3, bx1 + 3, by1 + 3, 2.5)), (0, 255, 80), 2.5, 0.25)
    f.recess(bx0 - 1.5, by0 - 1.5, bx1 + 1.5, by1 + 1.5, 1.5, (64, 64, 64), depth=1.5)
    for x, y in [(9, 9), (f.w - 9, 9), (9, f.h - 8), (f.w - 9, f.h - 8)]:
        f.screw(x, y)
    f.led(f.w - 13, 40, 2.4, (60, 255, 90))
    f.led(f.w - 13, 52, 2.4, (255, 176, 40), lit=False)
    for i in range(5):
        y = 70 + i * 8
        f.recess(f.w - 18, y, f.w - 8, y + 3, 1.5, (6, 6, 8), depth=0.8)
    return f


def draw_image3():
    """Decoration beside the input frame: a speaker grille."""
    f = Face("Image3")
    f.plate(0, 0, f.w, f.h, 6, seed=31)
    cx, cy, r = f.w / 2, f.h / 2, 31
    f.paint(f.ellipse(cx, cy, r + 3), (20, 21, 24))
    f.bevel(f.ellipse(cx, cy, r + 3), 1.0, raised=False, strength=0.7)
    f.paint(f.ellipse(cx, cy, r), f.radial(cx, cy - 8, r * 1.3, (52, 54, 58), (28, 29, 32)))
    holes = f.blank()
    draw = ImageDraw.Draw(holes)
    step = 4.6
    row = 0
    y = cy - r
    while y <= cy + r:
        x = cx - r + (step / 2 if row % 2 else 0)
        while x <= cx + r:
            if (x - cx) ** 2 + (y - cy) ** 2 <= (r - 3) ** 2:
                hr = 1.35
                draw.ellipse([(x - hr) * SS, (y - hr) * SS, (x + hr) * SS, (y + hr) * SS], fill=255)
            x += step
        y += step * 0.866
        row += 1
    f.paint(f.shifted(holes, 0.4, 0.4), (120, 124, 130), 0.35)
    f.paint(holes, (3, 3, 4))
    for x, y in [(7, 7), (f.w - 7, 7), (7, f.h - 7), (f.w - 7, f.h - 7)]:
        f.screw(x, y, slot_angle=45)
    return f


def draw_image4():
    """A mounting bracket that comes out from behind the message panel's right edge."""
    f = Face("Image4")
    f.plate(2, 2, 37, f.h - 2, 7, base=METAL_DARK, seed=41)
    f.recess(26, 8, 30, f.h - 24, 2, (10, 10, 12), depth=0.8)
    f.screw(20, f.h - 12, r=3.0, slot_angle=60)
    f.led(28, f.h - 12, 1.8, (60, 255, 90))
    return f


def draw_image5():
    """The emblem plate, the window's drag handle: the name in phosphor green and a grip."""
    f = Face("Image5")
    f.plate(0, 0, f.w, f.h, 5, seed=51)
    f.screw(7, f.h / 2)
    f.screw(f.w - 7, f.h / 2)
    f.recess(14, 5, 102, f.h - 5, 3, (4, 14, 7))
    # Badge: a speech bubble of three glowing dots.
    f.paint(f.ellipse(27, f.h / 2, 9), (10, 34, 18))
    f.bevel(f.ellipse(27, f.h / 2, 9), 0.8, light=(60, 200, 110), dark=(0, 0, 0), strength=0.5)
    dots = f.blank()
    for i in range(3):
        dots = ImageChops.lighter(dots, f.ellipse(23 + i * 4, f.h / 2, 1.25))
    f.glow(dots, (0, 255, 80), 1.2, 0.7)
    f.paint(dots, (150, 255, 170))
    letters = f.blank()
    ImageDraw.Draw(letters).text((70 * SS, f.h / 2 * SS), "varno", font=font("DejaVuSans-Bold.ttf", 17),
                                 fill=255, anchor="mm")
    f.glow(letters, (0, 255, 70), 2.0, 0.55)
    f.paint(letters, (90, 255, 120))
    # Grip ridges say "hold here".
    for i in range(4):
        x = 107 + i * 3.5
        ridge = f.rrect(x, 8, x + 1.6, f.h - 8, 0.8)
        f.paint(ridge, (16, 16, 18))
        f.paint(f.shifted(ridge, 0.8, 0), (150, 154, 160), 0.5)
    return f


def draw_image6():
    """Decoration between the emblem and EXIT: a round green lamp on a small plate."""
    f = Face("Image6")
    f.plate(0, 0, f.w, f.h, 5, seed=61)
    cx, cy = f.w / 2, f.h / 2
    f.paint(f.ellipse(cx, cy, 15), f.radial(cx - 5, cy - 5, 22, (180, 184, 190), (40, 41, 45)))
    f.bevel(f.ellipse(cx, cy, 15), 0.8, strength=0.5)
    f.paint(f.ellipse(cx, cy, 12), (6, 8, 8))
    lamp = f.ellipse(cx, cy, 10.5)
    f.paint(lamp, f.radial(cx, cy + 1, 11, (120, 255, 140), (0, 90, 30)))
    f.glow(lamp, (0, 255, 80), 2, 0.25)
    f.paint(f.ellipse(cx - 3.5, cy - 4, 4.5, 3), (255, 255, 255), 0.55)
    for x, y in [(5, 5), (f.w - 5, 5), (5, f.h - 5), (f.w - 5, f.h - 5)]:
        f.screw(x, y, r=1.9, slot_angle=45)
    return f


def draw_close_plate():
    """The EXIT plate: the word and, under the imgClose hotspot, a striped button."""
    f = Face("imgClose1")
    f.plate(0, 0, f.w, f.h, 5, seed=71)
    f.screw(7, f.h / 2)
    f.screw(f.w - 7, f.h / 2)
    bx0, by0, bx1, by1 = local(HOTSPOTS["imgClose"][1], "imgClose1")
    f.text(((15 + bx0) / 2 + 1, f.h / 2 + 0.5), "EXIT", font("DejaVuSans-Bold.ttf", 15), (222, 224, 228))
    f.recess(bx0 - 2, by0 - 2, bx1 + 2, by1 + 2, 3, (8, 8, 10))
    button = f.rrect(bx0, by0, bx1, by1, 2)
    stripes = Image.new("RGB", f.size, (28, 26, 24))
    draw = ImageDraw.Draw(stripes)
    width = 4.0
    x = bx0 - 20
    while x < bx1 + 20:
        draw.polygon([(x * SS, by1 * SS), ((x + width) * SS, by1 * SS),
                      ((x + width + (by1 - by0)) * SS, by0 * SS), ((x + (by1 - by0)) * SS, by0 * SS)],
                     fill=(230, 168, 20))
        x += 2 * width
    f.paint(button, stripes)
    f.paint(button, f.vertical((255, 255, 255), (0, 0, 0), by0, by1), 0.22)
    f.bevel(button, 1.0, light=(255, 240, 200), dark=(0, 0, 0), strength=0.6)
    return f


def draw_send_plate():
    """The send plate: a round red button under the imgAddMessage hotspot."""
    f = Face("imgSend")
    # The frame runs past the window's right and bottom edges; the plate stays inside them.
    vw = WINDOW[0] - pixels(FRAMES["imgSend"])[0]
    vh = WINDOW[1] - pixels(FRAMES["imgSend"])[1]
    f.plate(0, 0, vw, vh, 6, seed=81)
    bx0, by0, bx1, by1 = local(HOTSPOTS["imgAddMessage"][1], "imgSend")
    cx, cy, r = (bx0 + bx1) / 2, (by0 + by1) / 2, (bx1 - bx0) / 2
    f.text((cx, by0 - 9.5), "SEND", font("DejaVuSans-Bold.ttf", 9), (210, 212, 216))
    f.paint(f.ellipse(cx + 0.5, cy + 0.8, r + 4), (0, 0, 0), 0.6)
    bezel = f.ellipse(cx, cy, r + 3.2)
    f.paint(bezel, f.radial(cx - 6, cy - 6, r * 2.2, (200, 204, 210), (40, 41, 45)))
    f.bevel(bezel, 0.8, strength=0.5)
    f.paint(f.ellipse(cx, cy, r + 0.6), (20, 4, 4))
    dome = f.ellipse(cx, cy, r)
    f.paint(dome, f.radial(cx - 2.5, cy - 3, r * 1.35, (255, 80, 70), (110, 6, 6)))
    f.bevel(dome, 1.0, light=(255, 150, 140), dark=(40, 0, 0), strength=0.45)
    f.paint(f.blurred(f.ellipse(cx - 3.5, cy - 5, 6.5, 3.8), 1.2), (255, 255, 255), 0.6)
    f.screw(7, 7)
    f.screw(vw - 7, 7)
    f.screw(vw - 7, vh - 7)
    return f


def save_palette_bmp(image, path):
    image.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG).save(path)


def save_jpeg(image, path):
    image.save(path, quality=94, subsampling=0, optimize=True)


def draw_console(u):
    """The icon's picture, a small console with a green screen and a red send button, drawn
    on a grid of 32 x 32 cells of u pixels each."""
    n = 32 * u
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([1 * u, 4 * u, 31 * u - 1, 28 * u - 1], radius=4 * u, fill=(14, 14, 16, 255))
    d.rounded_rectangle([2 * u, 5 * u, 30 * u - 1, 27 * u - 1], radius=3 * u, fill=(96, 100, 108, 255))
    d.rounded_rectangle([2 * u, 16 * u, 30 * u - 1, 27 * u - 1], radius=3 * u, fill=(66, 68, 74, 255))
    d.rectangle([2 * u, 16 * u, 30 * u - 1, 18 * u], fill=(66, 68, 74, 255))
    d.rounded_rectangle([3 * u, 5 * u, 29 * u - 1, 6 * u - 1], radius=u // 2, fill=(140, 144, 152, 255))
    d.rounded_rectangle([4 * u, 7 * u, 22 * u - 1, 25 * u - 1], radius=2 * u, fill=(8, 8, 10, 255))
    d.rounded_rectangle([5 * u, 8 * u, 21 * u - 1, 24 * u - 1], radius=1 * u, fill=(4, 40, 16, 255))
    for i, length in enumerate([12, 8, 10]):
        y = (11 + i * 4) * u
        d.rectangle([7 * u, y, (7 + length) * u - 1, y + 2 * u - 1], fill=(40, 255, 80, 255))
    d.ellipse([23 * u, 17 * u, 29 * u - 1, 23 * u - 1], fill=(20, 4, 4, 255))
    d.ellipse([23.5 * u, 17.5 * u, 28.5 * u - 1, 22.5 * u - 1], fill=(230, 30, 24, 255))
    d.ellipse([24.5 * u, 18.2 * u, 26.5 * u, 19.8 * u], fill=(255, 170, 160, 255))
    d.ellipse([24 * u, 9 * u, 28 * u - 1, 13 * u - 1], fill=(12, 12, 14, 255))
    d.ellipse([24.8 * u, 9.8 * u, 27.2 * u, 12.2 * u], fill=(60, 255, 90, 255))
    return img


def draw_icon():
    """The window's 32 x 32 icon in 16 colours, as the window's own icon file holds it."""
    small = draw_console(8).resize((32, 32), Image.LANCZOS)
    opaque = small.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
    rgb = Image.new("RGB", (32, 32), (14, 14, 16))
    rgb.paste(small.convert("RGB"), (0, 0), small.getchannel("A"))
    # Fifteen fixed colours for the picture; index 0 is kept for the transparent pixels.
    palette = [(0, 0, 0), (10, 10, 12), (26, 26, 30), (42, 44, 48), (66, 68, 74), (96, 100, 108),
               (140, 144, 152), (200, 204, 210), (4, 40, 16), (12, 110, 40), (40, 255, 80),
               (170, 255, 185), (100, 8, 8), (230, 30, 24), (255, 170, 160), (255, 255, 255)]
    chooser = Image.new("P", (1, 1))
    chooser.putpalette([c for rgb in palette[1:] for c in rgb] + [0, 0, 0] * (256 - 15))
    quantised = rgb.quantize(palette=chooser, dither=Image.Dither.NONE)
    indices = [0 if opaque.getpixel((x, y)) == 0 else quantised.getpixel((x, y)) + 1
               for y in range(32) for x in range(32)]
    return palette, indices


# The launcher's icon in the sizes of the desktops' icon theme, in full colour: each drawn
# eight times finer than it is stored.
THEME_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def save_theme_icons():
    for size in THEME_ICON_SIZES:
        picture = draw_console(size * 8 // 32).resize((size, size), Image.LANCZOS)
        picture.save(ART / f"varno-{size}.png", optimize=True)


def save_icon_png(palette, indices, path):
    img = Image.new("P", (32, 32))
    img.putpalette([c for rgb in palette for c in rgb])
    img.putdata(indices)
    img.save(path, transparency=0, bits=4, optimize=False)


def save_icon_ico(palette, indices, path):
    """A classic 4-bit ICO: one 32 x 32 image, 16-colour palette, colour and mask bottom-up."""
    rows = [indices[y * 32 : (y + 1) * 32] for y in range(32)]
    colour = b"".join(bytes((row[x] << 4) | row[x + 1] for x in range(0, 32, 2)) for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] == 0 else 0)
        mask += struct.pack(">I", bits)
    quads = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(colour) + len(mask), 0, 0, 16, 0)
    body = header + quads + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(body), 22)
    path.write_bytes(directory + body)


def main():
    drawn = {
        "Image1": draw_image1(),
        "Image2": draw_image2(),
        "Image3": draw_image3(),
        "Image4": draw_image4(),
        "Image5": draw_image5(),
        "Image6": draw_image6(),
        "imgClose1": draw_close_plate(),
        "imgSend": draw_send_plate(),
    }
    for name, face in drawn.items():
        file_name, size = FILES[name]
        picture = face.render(size)
        if file_name.endswith(".bmp"):
            save_palette_bmp(picture, ART / file_name)
        else:
            save_jpeg(picture, ART / file_name)
    palette, indices = draw_icon()
    save_icon_png(palette, indices, ART / "varno.png")
    save_icon_ico(palette, indices, ART / "varno.ico")
    save_theme_icons()


if __name__ == "__main__":
    main()
