#!/usr/bin/env python3
"""Composes the drawn pictures as the window shows them, to check the art by eye."""

# Usage: python3 art/preview.py [output.png] [--nearest] [--hint-left TWIPS]
# The hotspots are outlined in magenta so that each can be checked against its button.

import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
from draw_art import ART, FILES, FONTS, FRAMES, HINT_LABEL, HOTSPOTS, MESSAGE_LABEL, TEXT_BOX, WINDOW, pixels

# Back to front; the hotspots draw nothing and the text box lies above every picture.
BACK_TO_FRONT = ["Image4", "Image1", "lblMessage", "Image2", "imgSend", "Image3", "Image5", "imgClose1",
                 "Image6", "lblInfo", "txtMessage"]

SAMPLE_LINES = [
    "___",
    "",
    "Иван: обед в час, кто с нами?",
    "",
    "___",
    "",
    "Мария: отчёт отправила на почту",
    "",
    "___",
    "",
    "Пётр: принтер на втором снова жуёт бумагу",
]

HINT = "Нажмите на кнопку, для отправки сообщения -->>"


def box_px(rect):
    x, y, w, h = pixels(rect)
    return round(x), round(y), round(w), round(h)


def main():
    args = sys.argv[1:]
    nearest = "--nearest" in args
    hint_left = HINT_LABEL[0] + 2870
    if "--hint-left" in args:
        hint_left = int(args[args.index("--hint-left") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--")
                  and (i == 0 or args[i - 1] != "--hint-left")]
    out = Path(positional[0]) if positional else Path("/tmp/varno_preview.png")

    canvas = Image.new("RGB", WINDOW, (0, 0, 0))
    draw = ImageDraw.Draw(canvas)
    label_font = ImageFont.truetype(str(FONTS / "DejaVuSans.ttf"), 11)
    box_font = ImageFont.truetype(str(FONTS / "DejaVuSans-Bold.ttf"), 13)
    for name in BACK_TO_FRONT:
        if name in FRAMES:
            x, y, w, h = box_px(FRAMES[name])
            picture = Image.open(ART / FILES[name][0]).convert("RGB")
            canvas.paste(picture.resize((w, h), Image.NEAREST if nearest else Image.BILINEAR), (x, y))
        elif name == "lblMessage":
            x, y, w, h = box_px(MESSAGE_LABEL)
            for i, line in enumerate(SAMPLE_LINES):
                draw.text((x, y + i * h / 11), line, font=label_font, fill=(0, 255, 0))
        elif name == "lblInfo":
            _, y, w, h = box_px(HINT_LABEL)
            x = round(hint_left / 15)
            label = Image.new("RGBA", (w, h), (0, 0, 0, 0))
            ImageDraw.Draw(label).text((0, 0), HINT, font=label_font, fill=(128, 128, 0, 255))
            canvas.paste(label, (x, y), label)
        elif name == "txtMessage":
            x, y, w, h = box_px(TEXT_BOX)
            draw.rectangle([x, y, x + w - 1, y + h - 1], fill=(64, 64, 64))
            draw.text((x + 3, y + 2), "Всем привет! Совещание в 15:00", font=box_font, fill=(0, 255, 0))
    for _, rect in HOTSPOTS.values():
        x, y, w, h = box_px(rect)
        draw.rectangle([x, y, x + w - 1, y + h - 1], outline=(255, 0, 255))
    canvas.save(out)
    canvas.resize((WINDOW[0] * 2, WINDOW[1] * 2), Image.NEAREST).save(out.with_name(out.stem + "_x2.png"))
    print(out)


if __name__ == "__main__":
    main()
