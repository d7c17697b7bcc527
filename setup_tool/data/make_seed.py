#!/usr/bin/env python3
"""Writes the setup tool's shipped data into a seed folder.

    make_seed.py OUTDIR

OUTDIR receives:
  flash3            2 bytes sent right after the settings download entry:
                    byte 0 = 0x01, layout version of the settings block;
                    byte 1 = 0x0D, number of settings bytes that follow (13).
  kestrova.conf     the tool's settings file (the programming key line, commented out:
                    without it the tool uses the printer's factory key).
  testpage/*.p      the test pages, raw ESC/POS command bytes:
                    rec1..rec4 sample receipts, FontSize, barpic-a (barcodes, GS k),
                    bmp1 (raster bitmap, GS v 0), codepageA / codepageB (the code
                    page tables of fonts A and B), cashdrawer (drawer pulse), cutter.
The data root is seeded from OUTDIR; files already in a data root are never overwritten.
"""
import math
import os
import sys

ESC, GS, FS, LF = 0x1B, 0x1D, 0x1C, 0x0A

INIT = bytes([ESC, 0x40])                      # ESC @  initialise
def align(n): return bytes([ESC, 0x61, n])     # ESC a n  0 left, 1 centre, 2 right
def bold(on): return bytes([ESC, 0x45, 1 if on else 0])
def underline(n): return bytes([ESC, 0x2D, n])
def mode(n): return bytes([ESC, 0x21, n])      # ESC ! n  print mode
def size(w, h): return bytes([GS, 0x21, ((w - 1) << 4) | (h - 1)])
def font(n): return bytes([ESC, 0x4D, n])      # ESC M n  0 font A, 1 font B
def feed(n): return bytes([ESC, 0x64, n])      # ESC d n  print and feed n lines
def text(s): return s.encode("ascii") + bytes([LF])
CUT = bytes([GS, 0x56, 0x42, 0x00])            # GS V 66 0  feed to the cutter, partial cut


def columns(left, right, width=42):
    return text(left + " " * max(1, width - len(left) - len(right)) + right)


def receipt(shop, address, items, payment, width=42, footer="Thank you for your visit"):
    out = bytearray(INIT)
    out += align(1) + mode(0x30) + text(shop) + mode(0)
    for line in address:
        out += text(line)
    out += align(0) + text("-" * width)
    total = 0
    for name, qty, price in items:
        amount = qty * price
        total += amount
        out += columns(f"{qty} x {name}", f"{amount / 100:.2f}", width)
    out += text("-" * width)
    out += bold(True) + mode(0x10) + columns("TOTAL", f"{total / 100:.2f}", width) + mode(0) + bold(False)
    out += columns(payment, f"{total / 100:.2f}", width)
    out += feed(1) + align(1) + text(footer) + align(0)
    out += feed(3) + CUT
    return bytes(out)


def rec1():
    return receipt("CORNER GROCERY", ["12 Market Street", "Tel 0123 456789"],
                   [("Milk 1l", 2, 119), ("Bread", 1, 245), ("Apples 1kg", 1, 299),
                    ("Coffee 500g", 1, 649), ("Eggs (10)", 1, 329)], "CASH")


def rec2():
    out = bytearray(INIT)
    out += align(1) + size(2, 2) + text("BLUE HARBOUR") + size(1, 1) + text("Restaurant & Bar")
    out += align(0) + text("Table 7            Guests 4") + text("-" * 42)
    total = 0
    for name, qty, price in [("Fish soup", 2, 850), ("Grilled salmon", 1, 1990),
                             ("Steak frites", 1, 2250), ("House wine 0.5l", 1, 1400),
                             ("Espresso", 3, 250)]:
        total += qty * price
        out += columns(f"{qty} {name}", f"{qty * price / 100:.2f}")
    out += text("-" * 42) + underline(1) + bold(True)
    out += columns("TOTAL", f"{total / 100:.2f}") + bold(False) + underline(0)
    out += columns("incl. VAT 19%", f"{total * 19 / 119 / 100:.2f}")
    out += feed(1) + align(1) + text("Service not included") + feed(3) + CUT
    return bytes(out)


def rec3():
    out = bytearray(receipt("CITY PHARMACY", ["Main Square 3"],
                            [("Plasters", 1, 349), ("Vitamin C", 2, 499), ("Hand cream", 1, 675)],
                            "CARD"))
    out = out[:-(len(CUT) + 3)]                  # drop the feed and cut, add a barcode first
    out += align(1) + bytes([GS, 0x48, 2, GS, 0x68, 60, GS, 0x77, 2])
    out += bytes([GS, 0x6B, 73, 12]) + b"{B0001234567"
    out += feed(3) + CUT
    return bytes(out)


def rec4():
    # A narrow (2 inch, 32 columns) receipt.
    return receipt("KIOSK 24", ["Station Road"],
                   [("Newspaper", 1, 250), ("Water 0.5l", 2, 129), ("Chocolate", 1, 189)],
                   "CASH", width=32, footer="Have a nice day")


def font_size():
    out = bytearray(INIT)
    out += align(0) + text("Font size test (GS ! n)")
    for n in range(1, 9):
        out += size(n, n) + text(f"{n}x{n}")
    out += size(1, 1)
    for w, h in [(1, 2), (2, 1), (3, 1), (1, 3)]:
        out += size(w, h) + text(f"W{w} H{h}")
    out += size(1, 1) + mode(0x01) + text("Font B (ESC ! 1)") + mode(0)
    out += mode(0x08) + text("Emphasized (ESC ! 8)") + mode(0x80) + text("Underline (ESC ! 128)") + mode(0)
    out += feed(3) + CUT
    return bytes(out)


def barcodes():
    out = bytearray(INIT)
    out += align(1) + bytes([GS, 0x48, 2, GS, 0x66, 0, GS, 0x68, 80, GS, 0x77, 3])
    cases = [("UPC-A", 65, b"01234567890"), ("UPC-E", 66, b"01234565"),
             ("EAN13", 67, b"401234567890"), ("EAN8", 68, b"4012345"),
             ("CODE39", 69, b"KESTROVA-07"), ("ITF", 70, b"12345678"),
             ("CODABAR", 71, b"A40156B"), ("CODE93", 72, b"TEST93"),
             ("CODE128", 73, b"{BKestrova v07")]
    for name, m, data in cases:
        out += text(name) + bytes([GS, 0x6B, m, len(data)]) + data + feed(1)
    out += feed(2) + CUT
    return bytes(out)


def bitmap():
    # A 384 x 192 dot picture: a ring, a diagonal band and a frame.
    width, height = 384, 192
    row_bytes = width // 8
    data = bytearray(row_bytes * height)
    cx, cy = width / 2, height / 2
    for y in range(height):
        for x in range(width):
            r = math.hypot(x - cx, y - cy)
            on = (70 <= r <= 86) or (x < 4 or x >= width - 4 or y < 4 or y >= height - 4) \
                or (abs((x - y * 2) % 64) < 6 and r > 90) or ((x // 16 + y // 16) % 2 == 0 and r < 40)
            if on:
                data[y * row_bytes + x // 8] |= 0x80 >> (x % 8)
    out = bytearray(INIT)
    out += align(1) + text("Bitmap test (GS v 0)")
    out += bytes([GS, 0x76, 0x30, 0, row_bytes & 0xFF, row_bytes >> 8, height & 0xFF, height >> 8]) + data
    out += feed(3) + CUT
    return bytes(out)


def code_page(font_number):
    out = bytearray(INIT)
    out += font(font_number) + align(0)
    out += text(f"Code page table, font {'AB'[font_number]}")
    out += text("    0 1 2 3 4 5 6 7 8 9 A B C D E F")
    for row in range(2, 16):
        line = bytearray(f"{row:X}0  ".encode())
        for col in range(16):
            line += bytes([row * 16 + col, 0x20])
        out += bytes(line) + bytes([LF])
    out += feed(3) + CUT
    return bytes(out)


def cash_drawer():
    # ESC p m t1 t2: pulse on connector pin 2, then pin 5 (t x 2 ms on / off).
    return INIT + text("Cash drawer test") + bytes([ESC, 0x70, 0, 50, 250]) + bytes([ESC, 0x70, 1, 50, 250])


def cutter():
    return (INIT + text("Cutter test: full cut") + feed(4) + bytes([GS, 0x56, 0x00]) +
            text("Cutter test: partial cut") + feed(4) + bytes([GS, 0x56, 0x01]) +
            text("Cutter test: feed and cut") + bytes([GS, 0x56, 0x42, 0x00]))


TEST_PAGES = {
    "rec1.p": rec1, "rec2.p": rec2, "rec3.p": rec3, "rec4.p": rec4,
    "FontSize.p": font_size, "barpic-a.p": barcodes, "bmp1.p": bitmap,
    "codepageA.p": lambda: code_page(0), "codepageB.p": lambda: code_page(1),
    "cashdrawer.p": cash_drawer, "cutter.p": cutter,
}

CONF = """# Kestrova settings.
# The programming key sent after the download entry commands (FS C6, C7, C8):
# 10 capital letters, the last five repeating the first five. Without this
# line the tool uses the printer's factory key.
#ProgrammingKey=ABCDEABCDE
"""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seed.py OUTDIR")
    out = sys.argv[1]
    write(os.path.join(out, "flash3"), bytes([0x01, 0x0D]))
    write(os.path.join(out, "kestrova.conf"), CONF.encode())
    for name, make in TEST_PAGES.items():
        write(os.path.join(out, "testpage", name), make())


if __name__ == "__main__":
    main()
