#!/usr/bin/env python3
"""Draws the program's pictures pixel by pixel and writes them as PNG files:
the application icon (32 x 32) and the run button's picture (32 x 16, the
enabled image and the embossed disabled image side by side on an olive
background that the program makes transparent). The application icon is
also written as an SVG of the same shapes, for the desktop's larger sizes.

Usage: tools/make_images.py [OUTPUT_FOLDER]   (default: main_window/images)
"""
import os
import struct
import sys
import zlib

OLIVE = (128, 128, 0)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
RED = (255, 0, 0)
GREY = (127, 127, 127)


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    has_alpha = len(pixels[0][0]) == 4
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6 if has_alpha else 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def outline(region):
    """The pixels of a region that touch a pixel outside it at a side."""
    return {(x, y) for (x, y) in region
            if any((x + dx, y + dy) not in region for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))}


def run_glyph_enabled():
    image = [[OLIVE] * 16 for _ in range(16)]
    fold = 3  # the folded corner's size
    sheet = {(x, y) for x in range(1, 11) for y in range(0, 14) if x - y < 11 - fold}
    for x, y in sheet:
        image[y][x] = WHITE
    for x, y in outline(sheet):
        image[y][x] = BLACK
    for i in range(fold):  # the folded-over corner
        image[fold - 1][10 - fold + 1 + i] = BLACK
        image[i][10 - fold + 1] = BLACK
    for y, length in ((3, 4), (5, 5), (7, 3), (9, 4), (11, 2)):  # lines of text
        for x in range(3, 3 + length):
            image[y][x] = BLACK
    shaft = {(x, y) for x in range(5, 11) for y in range(10, 13)}
    head = {(x, y) for x in range(10, 16) for y in range(16) if abs(y - 11) <= 15 - x}
    arrow = shaft | head
    for x, y in arrow:
        image[y][x] = RED
    for x, y in outline(arrow):
        image[y][x] = BLACK
    return image


def run_glyph_disabled(enabled):
    """Dark pixels in grey, each with a white edge below and to the right."""
    image = [[OLIVE] * 16 for _ in range(16)]
    dark = {(x, y) for y in range(16) for x in range(16) if enabled[y][x] in (BLACK, RED)}
    for x, y in dark:
        if (x + 1, y + 1) not in dark and x + 1 < 16 and y + 1 < 16:
            image[y + 1][x + 1] = WHITE
    for x, y in dark:
        image[y][x] = GREY
    return image


def application_icon():
    size = 32
    clear = (0, 0, 0, 0)
    image = [[clear] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            corner = min(x, size - 1 - x) < 4 and min(y, size - 1 - y) < 4
            dx, dy = min(x, size - 1 - x), min(y, size - 1 - y)
            if corner and (4 - dx) ** 2 + (4 - dy) ** 2 > 16:
                continue
            shade = 150 - 3 * y
            image[y][x] = (20, 60, shade + 60, 255)
    # A white letter "Т".
    for y in range(6, 10):
        for x in range(7, 25):
            image[y][x] = (255, 255, 255, 255)
    for y in range(10, 27):
        for x in range(14, 18):
            image[y][x] = (255, 255, 255, 255)
    # A golden key across the lower right.
    gold = (250, 200, 40, 255)
    for y in range(18, 25):
        for x in range(19, 26):
            if (x - 22) ** 2 + (y - 21) ** 2 <= 10 and (x - 22) ** 2 + (y - 21) ** 2 > 2:
                image[y][x] = gold
    for x in range(8, 20):
        image[21][x] = gold
        image[22][x] = gold
    for x, y in ((9, 23), (9, 24), (12, 23), (12, 24)):
        image[y][x] = gold
    return image


def application_icon_svg():
    """The icon's shapes on its 32-pixel grid, each pixel a unit square."""
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="32" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="rgb(20,60,210)"/>
      <stop offset="1" stop-color="rgb(20,60,117)"/>
    </linearGradient>
  </defs>
  <rect width="32" height="32" rx="4.5" fill="url(#face)"/>
  <path d="M7 6h18v4h-7v17h-4v-17h-7z" fill="#fff"/>
  <circle cx="22.5" cy="21.5" r="2.3" fill="none" stroke="rgb(250,200,40)" stroke-width="1.8"/>
  <path d="M8 21h12v2h-12z M9 23h1v2h-1z M12 23h1v2h-1z" fill="rgb(250,200,40)"/>
</svg>
"""


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'main_window', 'images')
    enabled = run_glyph_enabled()
    disabled = run_glyph_disabled(enabled)
    write_png(os.path.join(folder, 'run_glyph.png'), [enabled[y] + disabled[y] for y in range(16)])
    write_png(os.path.join(folder, 'mainicon.png'), application_icon())
    with open(os.path.join(folder, 'mainicon.svg'), 'w', encoding='utf-8') as f:
        f.write(application_icon_svg())


if __name__ == '__main__':
    main()
