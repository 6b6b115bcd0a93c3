#!/usr/bin/python3
"""Cuts the subtitle font at build time: Noto Sans CJK SC Bold from Debian's
fonts-noto-cjk collection, subset to ASCII and the GB2312 character set.

  make_subtitle_font.py <NotoSansCJK-Bold.ttc> <output .otf>

The output does not depend on the time of the build (the head table keeps the
source font's modification time), so the same inputs give the same bytes.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

FAMILY = "Noto Sans CJK SC"


def gb2312_code_points():
    points = set(range(0x20, 0x7F))
    # Marks that subtitles and titles often carry: copyright, registered and
    # trade mark signs.
    points.update((0xA9, 0xAE, 0x2122))
    for high in range(0xA1, 0xF8):
        for low in range(0xA1, 0xFF):
            code = bytes([high, low])
            try:
                points.add(ord(code.decode("gb2312")))
            except UnicodeDecodeError:
                continue
            # Python's gb2312 codec reads two codes apart from the standard:
            # A1A4 as U+30FB instead of the middle dot U+00B7 (约翰·史密斯)
            # and A1AA as U+2015 instead of the em dash U+2014 (——). GB 18030,
            # and so every Chinese input method, reads them as the standard
            # does; both readings are kept.
            points.add(ord(code.decode("gb18030")))
    return points


def font_number(collection_path):
    collection = TTCollection(collection_path, lazy=True)
    for index, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == FAMILY:
            return index
    raise SystemExit(f"{collection_path}: no font named {FAMILY}")


def main():
    source, output = sys.argv[1], sys.argv[2]
    options = subset.Options()
    options.font_number = font_number(source)
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    # libass draws the subtitles unhinted at video sizes: the CFF hints only
    # add bytes.
    options.hinting = False
    # The baseline table is kept as it is (this fontTools cannot subset it,
    # and it names no glyphs).
    options.drop_tables = [tag for tag in options.drop_tables if tag != "BASE"]
    options.no_subset_tables.append("BASE")
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=gb2312_code_points())
    subsetter.subset(font)
    # One format 4 mapping (Unicode and Windows platform): the variation
    # sequences of the source font are left out.
    cmap = font["cmap"]
    cmap.tables = [table for table in cmap.tables if table.format == 4]
    subset.save_font(font, output, options)


if __name__ == "__main__":
    main()
