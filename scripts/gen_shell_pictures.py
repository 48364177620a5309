#!/usr/bin/env python3
"""Draws qv_shell's own small pictures (quick-help pattern, icons, cursors) into
content/res/qv_shell/pictures/. Run from the source root; the output is committed."""
import os
import struct

OUT = os.path.join("content", "res", "qv_shell", "pictures")


def dib_header(width, height, bits, colours=0):
    stride = ((width * bits + 31) // 32) * 4
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * abs(height), 2835, 2835,
                       colours, 0)


def bmp8(width, height, palette, pixel):
    """An 8-bit BMP file; pixel(x, y) gives a palette index, y from the top."""
    stride = (width + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = bytes(pixel(x, y) for x in range(width))
        rows += row + b"\0" * (stride - width)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    table += b"\0" * (4 * (256 - len(palette)))
    info = dib_header(width, height, 8, 256) + table
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def icon_file(kind, size, pixel, hotspot=(0, 0)):
    """A one-image .ico (kind 1) or .cur (kind 2) of 32-bit pixels; pixel(x, y) gives
    (r, g, b) or None for transparent."""
    xor = b""
    mask = b""
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            p = pixel(x, y)
            if p is None:
                xor += b"\0\0\0\0"
                bits |= 1 << (size - 1 - x)
            else:
                xor += struct.pack("<BBBB", p[2], p[1], p[0], 255)
        mask += bits.to_bytes(size // 8, "big") + b"\0" * (mask_stride - size // 8)
    image = dib_header(size, size * 2, 32) + xor + mask
    a, b = (1, 32) if kind == 1 else hotspot
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, a, b, len(image), 6 + 16)
    return struct.pack("<HHH", 0, kind, 1) + entry + image


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def quick_help_pattern():
    # Pale cream with a sparse darker dot every fourth pixel, offset on odd rows.
    palette = [(255, 255, 225), (236, 232, 190)]
    return bmp8(8, 8, palette, lambda x, y: 1 if (x + (y // 2) * 2) % 4 == 0 and y % 2 == 0 else 0)


def disc_icon(colour, mark):
    def pixel(x, y):
        dx, dy = x - 15.5, y - 15.5
        if dx * dx + dy * dy > 15 * 15:
            return None
        if mark(x, y):
            return (255, 255, 255)
        if dx * dx + dy * dy > 13.5 * 13.5:
            return (0, 0, 0)
        return colour
    return pixel


def hand_cursor(x, y):
    finger = 12 <= x <= 15 and 2 <= y <= 16
    palm = 9 <= x <= 22 and 14 <= y <= 26
    knuckles = 16 <= x <= 22 and 11 <= y <= 14
    if finger or palm or knuckles:
        edge = x in (9, 22) or y == 26 or (finger and x in (12, 15)) or y == 2
        return (0, 0, 0) if edge else (255, 255, 255)
    return None


def slider_cursor(x, y):
    if 14 <= y <= 17 and 4 <= x <= 27:
        return (0, 0, 0)
    for tip, step in ((3, 1), (28, -1)):
        d = (x - tip) * step
        if 0 <= d <= 6 and abs(y - 15.5) <= d:
            return (0, 0, 0)
    return None


def main():
    os.makedirs(OUT, exist_ok=True)
    write("quickhelp.bmp", quick_help_pattern())
    marks = {
        105: ((0, 96, 160), lambda x, y: 14 <= x <= 17 and 8 <= y <= 23),            # a bar: information
        106: ((0, 128, 64), lambda x, y: abs(x - y) <= 1 and 8 <= x <= 23),          # a slash: go
        107: ((176, 112, 0), lambda x, y: 8 <= y <= 23 and abs(x - 15.5) <= (y - 7) / 2 and y in (8, 23)),
        108: ((160, 0, 32), lambda x, y: abs(x - y) <= 1 and 9 <= x <= 22 or abs(x + y - 31) <= 1 and 9 <= x <= 22),
        109: ((96, 64, 160), lambda x, y: 8 <= x <= 23 and y in (10, 15, 20)),          # lines: a list
    }
    for number, (colour, mark) in marks.items():
        write("icon%d.ico" % number, icon_file(1, 32, disc_icon(colour, mark)))
    write("hand.cur", icon_file(2, 32, hand_cursor, (13, 2)))
    write("slider.cur", icon_file(2, 32, slider_cursor, (16, 16)))


if __name__ == "__main__":
    main()
