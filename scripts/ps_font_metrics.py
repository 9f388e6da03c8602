#!/usr/bin/env python3
"""Writes the PS device's font map and metric files.

Usage: ps_font_metrics.py PROLOG AFM_DIR OUT_DIR

For each of the 35 standard PostScript font names the metrics come from the
URW base 35 face that stands in for it (Debian's fonts-urw-base35). Each
metric file holds the character widths and bounding boxes in the font's own
encoding and, for fonts that may be re-encoded, a second section in the ISO
Latin-1 encoding that the prolog's ISOFONT procedure builds (read from the
prolog, so the two cannot disagree). font.map names each font's metric file
and whether it may be re-encoded.
"""
import os
import re
import sys

FACES = {
    "Courier": "NimbusMonoPS-Regular", "Courier-Bold": "NimbusMonoPS-Bold",
    "Courier-Oblique": "NimbusMonoPS-Italic", "Courier-BoldOblique": "NimbusMonoPS-BoldItalic",
    "Helvetica": "NimbusSans-Regular", "Helvetica-Bold": "NimbusSans-Bold",
    "Helvetica-Oblique": "NimbusSans-Italic", "Helvetica-BoldOblique": "NimbusSans-BoldItalic",
    "Helvetica-Narrow": "NimbusSansNarrow-Regular", "Helvetica-Narrow-Bold": "NimbusSansNarrow-Bold",
    "Helvetica-Narrow-Oblique": "NimbusSansNarrow-Oblique",
    "Helvetica-Narrow-BoldOblique": "NimbusSansNarrow-BoldOblique",
    "Times-Roman": "NimbusRoman-Regular", "Times-Bold": "NimbusRoman-Bold",
    "Times-Italic": "NimbusRoman-Italic", "Times-BoldItalic": "NimbusRoman-BoldItalic",
    "NewCenturySchlbk-Roman": "C059-Roman", "NewCenturySchlbk-Bold": "C059-Bold",
    "NewCenturySchlbk-Italic": "C059-Italic", "NewCenturySchlbk-BoldItalic": "C059-BdIta",
    "Palatino-Roman": "P052-Roman", "Palatino-Bold": "P052-Bold",
    "Palatino-Italic": "P052-Italic", "Palatino-BoldItalic": "P052-BoldItalic",
    "Bookman-Light": "URWBookman-Light", "Bookman-LightItalic": "URWBookman-LightItalic",
    "Bookman-Demi": "URWBookman-Demi", "Bookman-DemiItalic": "URWBookman-DemiItalic",
    "AvantGarde-Book": "URWGothic-Book", "AvantGarde-BookOblique": "URWGothic-BookOblique",
    "AvantGarde-Demi": "URWGothic-Demi", "AvantGarde-DemiOblique": "URWGothic-DemiOblique",
    "ZapfChancery-MediumItalic": "Z003-MediumItalic",
    "Symbol": "StandardSymbolsPS", "ZapfDingbats": "D050000L",
}
NOT_REENCODABLE = {"Symbol", "ZapfDingbats"}


def latin1_upper(prolog):
    """The 96 glyph names the prolog puts at codes 160 to 255."""
    text = open(prolog, encoding="latin-1").read()
    m = re.search(r"^160 \[(.*?)\]", text, re.S | re.M)
    names = re.findall(r"/([A-Za-z0-9.]+)", m.group(1))
    if len(names) != 96:
        sys.exit("prolog: expected 96 ISO Latin-1 names, found %d" % len(names))
    return names


def read_afm(path):
    chars = []  # (code, width, name, bbox)
    inside = False
    for line in open(path, encoding="latin-1"):
        if line.startswith("StartCharMetrics"):
            inside = True
            continue
        if line.startswith("EndCharMetrics"):
            break
        if not inside:
            continue
        fields = {}
        for item in line.split(";"):
            parts = item.split()
            if parts:
                fields[parts[0]] = parts[1:]
        if "C" not in fields or "N" not in fields:
            continue
        width = fields.get("WX", fields.get("W", ["0"]))[0]
        bbox = fields.get("B", ["0", "0", "0", "0"])
        chars.append((int(fields["C"][0]), int(round(float(width))), fields["N"][0], [int(float(v)) for v in bbox]))
    return chars


def section(out, entries):
    out.write("StartCharMetrics %d\n" % len(entries))
    for code, width, name, bbox in entries:
        out.write("C %d ; WX %d ; N %s ; B %d %d %d %d ;\n" % (code, width, name, *bbox))
    out.write("EndCharMetrics\n")


def main():
    prolog, afm_dir, out_dir = sys.argv[1:4]
    upper = latin1_upper(prolog)
    os.makedirs(out_dir, exist_ok=True)
    fmap = ["# PostScript font name, metric file, 1 when the font may be re-encoded to ISO Latin-1"]
    for name, face in sorted(FACES.items()):
        chars = read_afm(os.path.join(afm_dir, face + ".afm"))
        own = [c for c in chars if 0 <= c[0] <= 255]
        by_name = {c[2]: c for c in chars}
        reenc = name not in NOT_REENCODABLE
        with open(os.path.join(out_dir, name + ".afm"), "w", encoding="latin-1") as out:
            out.write("StartFontMetrics 2.0\n")
            out.write("Comment Widths of the URW base 35 face %s, generated for KWO\n" % face)
            out.write("FontName %s\n" % name)
            section(out, own)
            if reenc:
                std = {c[0]: c[2] for c in own}
                iso = {}
                for code in range(32, 127):
                    iso[code] = {39: "quotesingle", 96: "grave", 45: "hyphen"}.get(code, std.get(code))
                for i, glyph in enumerate(upper):
                    iso[160 + i] = glyph
                out.write("Comment ISO Latin-1 encoding\n")
                section(out, [(code, *by_name[g][1:]) for code, g in sorted(iso.items()) if g in by_name])
            out.write("EndFontMetrics\n")
        fmap.append("%s %s %d" % (name, name, 1 if reenc else 0))
    with open(os.path.join(out_dir, "font.map"), "w") as f:
        f.write("\n".join(fmap) + "\n")


main()
