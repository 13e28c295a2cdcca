#!/usr/bin/env python3
"""Draws the six tray icons of Tolvek Tray as 64x64 RGBA PNGs, and the
program's own icon: the green gauge at every size Windows asks a program for
(16 to 256 px) in Tolvek_tray.ico, at the sizes of the desktops' icon theme in
hicolor/<size>/apps/tolvek-tray.png, each drawn at its size rather than
scaled; and setup-panel.bmp, the side picture of the Windows setup's welcome
and finish pages.

Each icon is a round gauge: a disc in the band's colour inside a dark rim,
with a dark needle. The needle's angle tells the band without colour
(green points left, red points right, a step of 45 degrees per band); grey,
"nothing to show", has no needle but "--" as a display without a reading. The dark rim keeps the disc
apart from light panels, the bright disc apart from dark ones.

Only the standard library is used (zlib + struct write the PNGs). Shapes are
sampled 8x8 times per pixel, so edges are anti-aliased and stay clean when
the tray scales the 64 px images down to 16..32 px.

    assets/generate_icons.py                  rewrite the six PNGs, the program icons and the
                                              setup's picture beside this script
    assets/generate_icons.py --preview DIR    also write enlarged previews at
                                              16/22/24/32 px on light and dark panels
"""

import math
import os
import struct
import sys
import zlib

SIZE = 64
SUPERSAMPLE = 8

CENTRE = 32.0
RIM_RADIUS = 30.5  # outer edge of the dark rim
DISC_RADIUS = 26.5  # the coloured disc inside the rim
NEEDLE_HALF_WIDTH = 4.0  # 8 px here, 2 px at 16 px
NEEDLE_LENGTH = 20.0
PIVOT_RADIUS = 6.5
DASH_INNER = 4.5  # the two dashes of "--" run from DASH_INNER to DASH_OUTER off the centre
DASH_OUTER = 14.5

INK = (0x1C, 0x1C, 0x1C)

# Band name, disc colour, needle angle in degrees from straight up (None: dash).
ICONS = [
    ("grey", (0xA3, 0xA3, 0xA3), None),
    ("green", (0x3F, 0xB9, 0x4A), -90),
    ("greenyellow", (0xA8, 0xD8, 0x2C), -45),
    ("yellow", (0xF6, 0xD3, 0x1A), 0),
    ("orange", (0xF7, 0x8A, 0x1E), 45),
    ("red", (0xE8, 0x3B, 0x32), 90),
]


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from point p to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def sample(x, y, colour, angle):
    """Colour (r, g, b, a) of the icon at one sub-pixel position, or None."""
    r = math.hypot(x - CENTRE, y - CENTRE)
    if r > RIM_RADIUS:
        return None
    if r > DISC_RADIUS:
        return INK
    if angle is None:
        # Grey: "--", a display with no reading, and no needle.
        for sign in (-1, 1):
            if segment_distance(x, y, CENTRE + sign * DASH_INNER, CENTRE, CENTRE + sign * DASH_OUTER,
                                CENTRE) <= NEEDLE_HALF_WIDTH - 0.5:
                return INK
        return colour
    if r <= PIVOT_RADIUS:
        return INK
    a = math.radians(angle)
    tip_x = CENTRE + NEEDLE_LENGTH * math.sin(a)
    tip_y = CENTRE - NEEDLE_LENGTH * math.cos(a)
    if segment_distance(x, y, CENTRE, CENTRE, tip_x, tip_y) <= NEEDLE_HALF_WIDTH:
        return INK
    return colour


def render(colour, angle, size=SIZE, n=SUPERSAMPLE):
    """Rows of (r, g, b, a) tuples, straight alpha, averaged over n*n samples."""
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = sample((px + (sx + 0.5) / n) * scale, (py + (sy + 0.5) / n) * scale,
                               colour, angle)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                # Covered samples are opaque, so their average is the straight colour.
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(255 * acc[3] / (n * n))))
        rows.append(row)
    return rows


def png_bytes(rows):
    """An RGBA8 PNG of the rows, written deterministically."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


# Sizes of the program icon: small and large icons at 100..250 % scaling,
# Explorer's views and the 256 px "extra large" one.
PROGRAM_ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PROGRAM_ICON_BAND = "green"


def ico_bitmap(rows):
    """One .ico image as a DIB: 32-bit BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico_bytes(images):
    """A .ico file of (size, rows) pairs. The 256 px image is stored as PNG,
    which keeps the file small; the others as bitmaps, which every reader
    of icons understands."""
    entries = []
    for size, rows in images:
        entries.append((size, png_bytes(rows) if size >= 256 else ico_bitmap(rows)))
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    data = b""
    for size, blob in entries:
        side = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return directory + data


def program_icon_rows(size):
    """The program's icon, the green gauge, drawn at `size`."""
    _, colour, angle = next(icon for icon in ICONS if icon[0] == PROGRAM_ICON_BAND)
    # Fewer samples at the largest sizes: their pixels are small already.
    return render(colour, angle, size, SUPERSAMPLE if size <= 64 else 3)


def program_icon():
    """The program's .ico: the green gauge drawn at each of its sizes."""
    return ico_bytes([(size, program_icon_rows(size)) for size in PROGRAM_ICON_SIZES])


# The sizes desktops look for in the hicolor icon theme: menus, panels,
# notifications and software centres.
THEME_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
THEME_ICON_NAME = "tolvek-tray"


def theme_icons(here):
    """Writes the program's icon into hicolor/<size>x<size>/apps/ under `here`."""
    for size in THEME_ICON_SIZES:
        folder = os.path.join(here, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, THEME_ICON_NAME + ".png"), "wb") as f:
            f.write(png_bytes(program_icon_rows(size)))


# The setup's side picture: the size the installer's welcome and finish
# pages show at 100 % scaling.
PANEL_WIDTH, PANEL_HEIGHT = 164, 314
PANEL_TOP = (0xF4, 0xF7, 0xF9)
PANEL_BOTTOM = (0xD5, 0xE3, 0xEA)
PANEL_GAUGE = 120  # the program's gauge, large
PANEL_GAUGE_TOP = 64
PANEL_BAND_GAUGE = 24  # each band's gauge, small, in a row below it
PANEL_BAND_GAP = 4


def blend(under, rgba):
    """`rgba` (straight alpha) drawn over the opaque colour `under`."""
    f = rgba[3] / 255
    return tuple(round(c * f + u * (1 - f)) for c, u in zip(rgba[:3], under))


def setup_panel():
    """The setup's side picture as rows of (r, g, b): the program's gauge on a
    light panel, with the five bands' gauges in a row below it, from green to red."""
    rows = []
    for y in range(PANEL_HEIGHT):
        t = y / (PANEL_HEIGHT - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(PANEL_TOP, PANEL_BOTTOM))
        rows.append([colour] * PANEL_WIDTH)

    def draw(image, left, top):
        for y, row in enumerate(image):
            for x, pixel in enumerate(row):
                if pixel[3]:
                    rows[top + y][left + x] = blend(rows[top + y][left + x], pixel)

    draw(program_icon_rows(PANEL_GAUGE), (PANEL_WIDTH - PANEL_GAUGE) // 2, PANEL_GAUGE_TOP)
    bands = [icon for icon in ICONS if icon[2] is not None]
    row_width = len(bands) * PANEL_BAND_GAUGE + (len(bands) - 1) * PANEL_BAND_GAP
    left = (PANEL_WIDTH - row_width) // 2
    top = PANEL_GAUGE_TOP + PANEL_GAUGE + 28
    for i, (_, colour, angle) in enumerate(bands):
        draw(render(colour, angle, PANEL_BAND_GAUGE), left + i * (PANEL_BAND_GAUGE + PANEL_BAND_GAP),
             top)
    return rows


def bmp_bytes(rows):
    """A 24-bit uncompressed BMP of rows of (r, g, b), the form every
    Windows version loads."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = b"".join(
        bytes(v for (r, g, b) in row for v in (b, g, r)).ljust(stride, b"\x00")
        for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def preview(rows_by_name, directory):
    """Writes each icon, rendered at tray sizes, over a light and a dark panel, enlarged 8x."""
    os.makedirs(directory, exist_ok=True)
    panels = [(0xF2, 0xF2, 0xF2), (0x2B, 0x2B, 0x2B)]
    zoom = 8
    for size in (16, 22, 24, 32):
        sheet = []
        for panel in panels:
            band = [[panel] * ((size + 4) * len(ICONS)) for _ in range(size + 4)]
            for i, (name, colour, angle) in enumerate(ICONS):
                rows = rows_by_name[(name, size)]
                for y in range(size):
                    for x in range(size):
                        r, g, b, a = rows[y][x]
                        f = a / 255
                        band[y + 2][i * (size + 4) + x + 2] = tuple(
                            round(c * f + p * (1 - f)) for c, p in zip((r, g, b), panel))
            sheet.extend(band)
        big = [[p + (255,) for p in row for _ in range(zoom)] for row in sheet for _ in range(zoom)]
        with open(os.path.join(directory, "preview_%d.png" % size), "wb") as f:
            f.write(png_bytes(big))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    for name, colour, angle in ICONS:
        with open(os.path.join(here, name + ".png"), "wb") as f:
            f.write(png_bytes(render(colour, angle)))
    with open(os.path.join(here, "Tolvek_tray.ico"), "wb") as f:
        f.write(program_icon())
    theme_icons(here)
    with open(os.path.join(here, "setup-panel.bmp"), "wb") as f:
        f.write(bmp_bytes(setup_panel()))
    if len(argv) == 3 and argv[1] == "--preview":
        # Rendered directly at each size, as a good box-filtering scaler would.
        small = {(name, s): render(colour, angle, s)
                 for s in (16, 22, 24, 32) for name, colour, angle in ICONS}
        preview(small, argv[2])
    elif len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
