#!/usr/bin/python3
"""Draws the editor's artwork into plugin/resources/.

Every image is drawn at four times its size and scaled down, which gives smooth edges without any
anti-aliasing support in the drawing calls. The output is deterministic: running the script again
gives the same files, so the committed images can always be regenerated from here.

Usage: scripts/make-images.py [output-folder]
"""

import pathlib
import sys

from PIL import Image, ImageDraw, ImageFilter

SCALE = 4

# The editor's geometry, in editor pixels: the rows of the bank column and of the bank panels.
EDITOR_SIZE = (692, 600)
BANK_COLUMN_WIDTH = 117
PANEL_RIGHT = 577
BANK_AREA_HEIGHT = 545
BYPASS_BOUNDS = (7, 555, 102, 33)
KNOB_CENTRES = [(144.5, 572.5), (224.5, 572.5), (304.5, 572.5)]
TRIM_CENTRE = (635.0, 545.0)
METER_WELL = (578, 26, 113, 458)

BANK_TILE_SIZE = (113, 89)
BYPASS_SIZE = (102, 33)
ICON_SIZE = (23, 23)

SLOT_OFF = (12, 12, 12)
SLOT_ON = (118, 196, 255)
PLATE = (59, 63, 72)
ICON_GREY = (0xB5, 0xB5, 0xB5)
ICON_RED = (250, 85, 56)


def rows(total, count):
    """The rows of a column cut from the top: each takes what is left divided by the rows left."""
    result, top, left = [], 0, total
    for i in range(count):
        height = left // (count - i)
        result.append((top, height))
        top += height
        left -= height
    return result


def scaled(box):
    return [v * SCALE for v in box]


def canvas(size, colour):
    return Image.new("RGBA", (size[0] * SCALE, size[1] * SCALE), colour)


def finish(image, size):
    return image.resize(size, Image.LANCZOS)


def rounded(draw, x, y, w, h, radius, **kwargs):
    draw.rounded_rectangle(scaled((x, y, x + w, y + h)), radius=radius * SCALE, **kwargs)


def vertical_gradient(size, top, bottom):
    """An RGBA image of the given (scaled) size fading from top to bottom."""
    gradient = Image.new("RGBA", size)
    draw = ImageDraw.Draw(gradient)
    for yy in range(size[1]):
        t = yy / max(1, size[1] - 1)
        colour = tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom)) + (255,)
        draw.line([(0, yy), (size[0], yy)], fill=colour)
    return gradient


def paste_shape(target, source, x, y, w, h, radius):
    """Pastes the source through a rounded-rectangle mask at the given editor-pixel rectangle."""
    mask = Image.new("L", target.size, 0)
    rounded(ImageDraw.Draw(mask), x, y, w, h, radius, fill=255)
    placed = Image.new("RGBA", target.size, (0, 0, 0, 0))
    placed.paste(source, (int(x * SCALE), int(y * SCALE)))
    target.paste(placed, (0, 0), mask)


def recess(image, x, y, w, h, radius, fill, rim=(8, 9, 11), light=(52, 55, 63)):
    """A sunken area: dark fill, a shadow along its top edge and a faint light along its bottom."""
    draw = ImageDraw.Draw(image)
    rounded(draw, x, y, w, h, radius, fill=fill, outline=rim, width=SCALE)
    draw.line(scaled((x + radius, y + h, x + w - radius, y + h)), fill=light, width=SCALE)
    shadow = Image.new("RGBA", image.size, (0, 0, 0, 0))
    rounded(ImageDraw.Draw(shadow), x + 1, y + 1, w - 2, 3, 2, fill=(0, 0, 0, 110))
    shadow = shadow.filter(ImageFilter.GaussianBlur(2 * SCALE))
    mask = Image.new("L", image.size, 0)
    rounded(ImageDraw.Draw(mask), x, y, w, h, radius, fill=255)
    clipped = Image.new("RGBA", image.size, (0, 0, 0, 0))
    clipped.paste(shadow, (0, 0), mask)
    image.alpha_composite(clipped)


def circular_recess(image, cx, cy, r, fill):
    draw = ImageDraw.Draw(image)
    draw.ellipse(scaled((cx - r, cy - r, cx + r, cy + r)), fill=fill, outline=(8, 9, 11), width=SCALE)
    draw.arc(scaled((cx - r, cy - r, cx + r, cy + r)), 20, 160, fill=(52, 55, 63), width=SCALE)


def background():
    image = canvas(EDITOR_SIZE, (27, 29, 34, 255))
    draw = ImageDraw.Draw(image)

    # The bank column, with a recess for each bank tile and a low one for the bypass button.
    draw.rectangle(scaled((0, 0, BANK_COLUMN_WIDTH, EDITOR_SIZE[1])), fill=(21, 23, 27))
    draw.line(scaled((BANK_COLUMN_WIDTH - 0.5, 0, BANK_COLUMN_WIDTH - 0.5, EDITOR_SIZE[1])), fill=(40, 43, 50), width=SCALE)
    for top, height in rows(BANK_AREA_HEIGHT, 6):
        recess(image, 0.5, top + 0.5, BANK_TILE_SIZE[0] + 2, height - 1, 7, (13, 14, 17))
    bx, by, bw, bh = BYPASS_BOUNDS
    recess(image, bx - 3, by - 3, bw + 6, bh + 6, 6, (13, 14, 17))

    # One strip for each bank panel.
    for top, height in rows(BANK_AREA_HEIGHT, 6):
        x, y, w, h = BANK_COLUMN_WIDTH + 3, top + 2, PANEL_RIGHT - BANK_COLUMN_WIDTH - 6, height - 4
        strip = vertical_gradient((int(w * SCALE), int(h * SCALE)), (38, 41, 48), (31, 33, 39))
        paste_shape(image, strip, x, y, w, h, 4)
        draw.line(scaled((x + 4, y + 0.5, x + w - 4, y + 0.5)), fill=(56, 60, 69), width=SCALE)
        draw.line(scaled((x + 4, y + h - 0.5, x + w - 4, y + h - 0.5)), fill=(16, 17, 20), width=SCALE)
        # the info row and the file name sit on a slightly darker band
        rounded(draw, x + 2, y + 30, w - 4, 52, 3, fill=(29, 31, 36))

    # The bottom strip under the panels, with wells for the three resampling knobs.
    draw.rectangle(scaled((BANK_COLUMN_WIDTH, BANK_AREA_HEIGHT, PANEL_RIGHT, EDITOR_SIZE[1])), fill=(23, 25, 29))
    draw.line(scaled((BANK_COLUMN_WIDTH, BANK_AREA_HEIGHT + 0.5, PANEL_RIGHT, BANK_AREA_HEIGHT + 0.5)), fill=(44, 47, 54), width=SCALE)
    for cx, cy in KNOB_CENTRES:
        circular_recess(image, cx, cy, 24, (15, 16, 19))
    rounded(draw, 365, 573, 205, 24, 4, fill=(18, 19, 23))

    # The right column: the meter's well and the master trim's well.
    draw.rectangle(scaled((PANEL_RIGHT, 0, EDITOR_SIZE[0], EDITOR_SIZE[1])), fill=(21, 23, 27))
    draw.line(scaled((PANEL_RIGHT + 0.5, 0, PANEL_RIGHT + 0.5, EDITOR_SIZE[1])), fill=(40, 43, 50), width=SCALE)
    mx, my, mw, mh = METER_WELL
    recess(image, mx, my, mw, mh, 6, (13, 14, 17))
    circular_recess(image, TRIM_CENTRE[0], TRIM_CENTRE[1], 35, (15, 16, 19))

    return finish(image, EDITOR_SIZE).convert("RGB")


def plate(size, base, top_edge, radius):
    image = Image.new("RGBA", (size[0] * SCALE, size[1] * SCALE), (0, 0, 0, 0))
    darker = tuple(int(c * 0.82) for c in base)
    fill = vertical_gradient(image.size, base, darker)
    mask = Image.new("L", image.size, 0)
    rounded(ImageDraw.Draw(mask), 0.5, 0.5, size[0] - 1, size[1] - 1, radius, fill=255)
    image.paste(fill, (0, 0), mask)
    draw = ImageDraw.Draw(image)
    rounded(draw, 0.5, 0.5, size[0] - 1, size[1] - 1, radius, outline=(10, 11, 13, 255), width=SCALE)
    draw.line(scaled((radius, 1.5, size[0] - radius, 1.5)), fill=top_edge + (255,), width=SCALE)
    return image


def glow(image, draw_shape, colour, blur):
    layer = Image.new("RGBA", image.size, (0, 0, 0, 0))
    draw_shape(ImageDraw.Draw(layer), colour)
    layer = layer.filter(ImageFilter.GaussianBlur(blur * SCALE))
    image.alpha_composite(layer)


def bank_tile(lit):
    w, h = BANK_TILE_SIZE
    image = plate(BANK_TILE_SIZE, PLATE, (98, 104, 117), 6)
    draw = ImageDraw.Draw(image)
    slot = (12, 12, w - 24, 8)

    if lit:
        glow(image, lambda d, c: rounded(d, 1.5, 1.5, w - 3, h - 3, 6, outline=c, width=2 * SCALE), (70, 150, 245, 220), 2)
        glow(image, lambda d, c: rounded(d, *slot, 3, fill=c), (118, 196, 255, 200), 3)
        draw = ImageDraw.Draw(image)
        rounded(draw, *slot, 3, fill=SLOT_ON + (255,))
        rounded(draw, 1.5, 1.5, w - 3, h - 3, 6, outline=(96, 170, 250, 255), width=SCALE)
    else:
        rounded(draw, *slot, 3, fill=SLOT_OFF + (255,))
        draw.line(scaled((slot[0] + 3, slot[1] + slot[3] + 0.5, slot[0] + slot[2] - 3, slot[1] + slot[3] + 0.5)), fill=(88, 93, 104, 255), width=SCALE)

    return finish(image, BANK_TILE_SIZE)


def bypass_face(lit):
    w, h = BYPASS_SIZE
    if lit:
        image = plate(BYPASS_SIZE, (38, 104, 200), (120, 178, 246), 5)
        glow(image, lambda d, c: d.ellipse(scaled((11, 11, 22, 22)), fill=c), (150, 215, 255, 255), 3)
        ImageDraw.Draw(image).ellipse(scaled((12, 12, 21, 21)), fill=SLOT_ON + (255,))
    else:
        image = plate(BYPASS_SIZE, (74, 84, 104), (112, 122, 142), 5)
        ImageDraw.Draw(image).ellipse(scaled((12, 12, 21, 21)), fill=(36, 40, 48, 255), outline=(20, 22, 26, 255), width=SCALE)
    return finish(image, BYPASS_SIZE)


def icon(symbol, colour):
    image = Image.new("RGBA", (ICON_SIZE[0] * SCALE, ICON_SIZE[1] * SCALE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    ink = colour + (255,)
    rounded(draw, 1.5, 1.5, 20, 20, 4, outline=ink, width=int(1.5 * SCALE))

    if symbol == "magnifier":
        draw.ellipse(scaled((5.5, 5.5, 14.5, 14.5)), outline=ink, width=int(1.6 * SCALE))
        draw.line(scaled((13.3, 13.3, 17.5, 17.5)), fill=ink, width=int(2.2 * SCALE))
    else:
        draw.line(scaled((7, 7, 16, 16)), fill=ink, width=int(1.8 * SCALE))
        draw.line(scaled((16, 7, 7, 16)), fill=ink, width=int(1.8 * SCALE))

    return finish(image, ICON_SIZE)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "plugin" / "resources"
    out.mkdir(parents=True, exist_ok=True)

    background().save(out / "background.jpg", quality=92, optimize=True)
    bypass_face(False).save(out / "bypass_off.png", optimize=True)
    bypass_face(True).save(out / "bypass_on.png", optimize=True)
    bank_tile(False).save(out / "bank_off.png", optimize=True)
    bank_tile(True).save(out / "bank_on.png", optimize=True)
    icon("magnifier", ICON_GREY).save(out / "icon_browse.png", optimize=True)
    icon("cross", ICON_GREY).save(out / "icon_clear_grey.png", optimize=True)
    icon("cross", ICON_RED).save(out / "icon_clear_red.png", optimize=True)


if __name__ == "__main__":
    main()
