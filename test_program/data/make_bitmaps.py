#!/usr/bin/env python3
"""Generates the two bitmaps Ostrel's scenarios print, as 1-bit Windows BMP files.

  make_bitmaps.py OUTPUT_FOLDER

123.bmp (SetBitmap at OPEN, printed by the receipt's ESC |1B): the digits 1 2 3
in a frame, 120 x 40 pixels. opos.bmp (PrintBitmap): the word OPOS above a
receipt-like bar pattern, 256 x 96 pixels. Both have a two-colour palette
(entry 0 black, entry 1 white) and their rows bottom-up, as the service object
reads them; a 0 bit is a printed dot.
"""
import os
import struct
import sys

# A 5 x 7 font for the characters drawn here, one string per row ('#' = ink).
GLYPHS = {
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
}


def blank(width, height):
    return [[False] * width for _ in range(height)]


def draw_text(image, text, left, top, scale, gap):
    x = left
    for ch in text:
        for row, line in enumerate(GLYPHS[ch]):
            for col, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        image[top + row * scale + dy][x + col * scale + dx] = True
        x += 5 * scale + gap


def draw_frame(image, thickness):
    height, width = len(image), len(image[0])
    for y in range(height):
        for x in range(width):
            if x < thickness or y < thickness or x >= width - thickness or y >= height - thickness:
                image[y][x] = True


def bmp_bytes(image):
    """A 1-bit BMP: 14-byte file header, 40-byte info header, 2 palette entries, rows bottom-up."""
    height, width = len(image), len(image[0])
    stride = ((width + 31) // 32) * 4
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if not image[y][x]:  # white: bit set (palette entry 1)
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    offset = 14 + 40 + 8
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(rows), 2835, 2835, 2, 2)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return header + info + palette + bytes(rows)


def image_123():
    image = blank(120, 40)
    draw_frame(image, 2)
    draw_text(image, "123", 22, 6, 4, 8)
    return image


def image_opos():
    image = blank(256, 96)
    draw_frame(image, 3)
    draw_text(image, "OPOS", 38, 10, 7, 13)
    # A bar pattern below the word, thin and thick bars alternating.
    x = 24
    widths = [2, 4, 2, 2, 6, 2, 4, 4, 2, 6, 2, 2, 4, 2, 6, 4, 2, 2, 4, 6]
    for i, w in enumerate(widths * 2):
        if i % 2 == 0:
            for y in range(70, 88):
                for dx in range(w):
                    if x + dx < 232:
                        image[y][x + dx] = True
        x += w + 1
    return image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_bitmaps.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, image in (("123.bmp", image_123()), ("opos.bmp", image_opos())):
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as out:
            out.write(bmp_bytes(image))
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
