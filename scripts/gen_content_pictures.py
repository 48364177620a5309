#!/usr/bin/env python3
"""Draws the report content page's pictures into content/res/qvm_site/pictures/ and
content/res/qvm_relay/pictures/ (each module's pack carries its own): the eight
chart-type icons (stacked bars, bars, 3-D bars, pie, area, line, side bars, side stacked bars)
and the strip of four row check images (graph off/on, table off/on; magenta is transparent).
Run from the source root; the output is committed."""
import math
import os
import struct

OUTS = [os.path.join("content", "res", module, "pictures") for module in ("qvm_site", "qvm_relay")]

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
AXIS = (96, 96, 96)
BLUE = (44, 100, 180)
DARK_BLUE = (24, 60, 120)
LIGHT_BLUE = (120, 170, 230)
AMBER = (240, 168, 40)
GREEN = (60, 150, 80)
MAGENTA = (255, 0, 255)
GREY = (128, 128, 128)


def icon_file(size, pixel):
    """A one-image 32-bit .ico; pixel(x, y) gives (r, g, b), y from the top."""
    xor = b""
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b = pixel(x, y)
            xor += struct.pack("<BBBB", b, g, r, 255)
    mask = b"\0" * (mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def bmp24(width, height, pixel):
    """A 24-bit BMP file; pixel(x, y) gives (r, g, b), y from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(struct.pack("<BBB", *reversed(pixel(x, y))) for x in range(width))
        rows += row + b"\0" * (stride - width * 3)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def framed(inner):
    """A white tile with a grey edge around the chart drawn by inner(x, y) (None = background)."""
    def pixel(x, y):
        if x in (0, 31) or y in (0, 31):
            return GREY
        p = inner(x, y)
        return WHITE if p is None else p
    return pixel


def axes(x, y):
    if x == 4 and 4 <= y <= 27 or y == 27 and 4 <= x <= 27:
        return AXIS
    return None


def bars(x, y):
    for i, top in enumerate((16, 9, 13, 6)):
        left = 7 + i * 5
        if left <= x <= left + 3 and top <= y <= 26:
            return BLUE
    return axes(x, y)


def stacked_bars(x, y):
    for i, (top, cut) in enumerate(((14, 20), (8, 17), (11, 19), (5, 14))):
        left = 7 + i * 5
        if left <= x <= left + 3 and top <= y <= 26:
            return AMBER if y < cut else BLUE
    return axes(x, y)


def bars_3d(x, y):
    for i, top in enumerate((15, 8, 12)):
        left = 7 + i * 7
        if left <= x <= left + 3 and top <= y <= 26:
            return BLUE
        d = x - (left + 3)  # the side face, shifted up and right
        if 1 <= d <= 2 and top - d <= y <= 26 - d:
            return DARK_BLUE
        d = top - y  # the top face
        if 1 <= d <= 2 and left + d <= x <= left + 3 + d:
            return LIGHT_BLUE
    return axes(x, y)


def pie(x, y):
    dx, dy = x - 15.5, y - 15.5
    if dx * dx + dy * dy > 12.5 * 12.5:
        return None
    if dx * dx + dy * dy > 11.5 * 11.5:
        return DARK_BLUE
    angle = math.degrees(math.atan2(-dy, dx)) % 360
    if angle < 110:
        return AMBER
    if angle < 220:
        return GREEN
    return BLUE


def line_points():
    return [(5, 22), (10, 14), (15, 18), (20, 8), (26, 12)]


def line_y(x):
    pts = line_points()
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        if x0 <= x <= x1:
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    return None


def area(x, y):
    ly = line_y(x)
    if ly is not None and y >= ly and y <= 26:
        return DARK_BLUE if y - ly < 1.5 else LIGHT_BLUE
    return axes(x, y)


def line(x, y):
    ly = line_y(x)
    if ly is not None:
        # thicken steep segments by checking the neighbours too
        near = [v for v in (line_y(x - 0.5), ly, line_y(x + 0.5)) if v is not None]
        if min(near) - 1 <= y <= max(near) + 1:
            return BLUE
    return axes(x, y)


def side_bars(x, y):
    for i, right in enumerate((18, 25, 13, 21)):
        top = 6 + i * 5
        if top <= y <= top + 3 and 5 <= x <= right:
            return BLUE
    if x == 4 and 4 <= y <= 27:
        return AXIS
    return None


def side_stacked_bars(x, y):
    for i, (right, cut) in enumerate(((19, 12), (26, 16), (15, 10), (23, 14))):
        top = 6 + i * 5
        if top <= y <= top + 3 and 5 <= x <= right:
            return BLUE if x <= cut else AMBER
    if x == 4 and 4 <= y <= 27:
        return AXIS
    return None


def check_strip(x, y):
    """Four 32 x 16 images: a check box at the left (the click target) and, at the right, a
    small bar chart (graph sections, images 0 and 1) or grid (table sections, images 2 and 3);
    odd images are ticked."""
    image, ix = divmod(x, 32)
    checked = image % 2 == 1
    graph = image < 2
    if 2 <= ix <= 14 and 1 <= y <= 13:
        if ix in (2, 14) or y in (1, 13):
            return AXIS
        if checked:
            # a tick from (4, 7) down to (7, 10) and up to (12, 4)
            if 4 <= ix <= 7 and abs(y - (ix + 3)) <= 1:
                return BLACK
            if 7 <= ix <= 12 and abs(y - (17 - ix)) <= 1:
                return BLACK
        return WHITE
    if graph:
        for i, top in enumerate((8, 4, 6)):
            left = 18 + i * 4
            if left <= ix <= left + 2 and top <= y <= 13:
                return BLUE if checked else GREY
        if 17 <= ix <= 29 and y == 14:
            return AXIS
    else:
        if 18 <= ix <= 29 and 3 <= y <= 13:
            if ix in (18, 22, 26, 29) or y in (3, 6, 9, 13):
                return BLUE if checked else GREY
            return WHITE
    return MAGENTA


def main():
    charts = [stacked_bars, bars, bars_3d, pie, area, line, side_bars, side_stacked_bars]
    for out in OUTS:
        os.makedirs(out, exist_ok=True)
        for number, chart in enumerate(charts):
            with open(os.path.join(out, "chart%d.ico" % number), "wb") as f:
                f.write(icon_file(32, framed(chart)))
        with open(os.path.join(out, "checks.bmp"), "wb") as f:
            f.write(bmp24(128, 16, check_strip))


if __name__ == "__main__":
    main()
