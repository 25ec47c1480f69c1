#!/usr/bin/python3
"""Builds the small fonts the font tests read, and the fontconfig file that pins the tests'
view of the system fonts to them.

    make_fixture_fonts.py OUT_DIR

OUT_DIR/*.ttf, *.ttc, *.otf   fonts the tests open directly
OUT_DIR/system/               fonts fontconfig lists under the test configuration
OUT_DIR/fonts.conf            the test configuration (FONTCONFIG_FILE)
OUT_DIR/fixtures.stamp        written last

Every font is drawn from rectangles so that outlines are easy to check: glyph i of a font is
a box whose width and height tell it apart from its neighbours.
"""

import array
import io
import os
import shutil
import sys

from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import _c_m_a_p, ttProgram
from fontTools.ttLib.ttCollection import TTCollection
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent

UPEM = 1000


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def box_glyph(i):
    """A simple glyph: a box 10 * (i + 1) wide and 20 * (i + 1) high, plus a quadratic bump
    on every third glyph so that some glyphs carry off-curve points."""
    pen = TTGlyphPen(None)
    w, h = 10 * (i + 1), 20 * (i + 1)
    box(pen, 50, 0, 50 + w, h)
    if i % 3 == 0:
        pen.moveTo((300, 0))
        pen.qCurveTo((350, 200), (400, 0))
        pen.closePath()
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


def composite(parts):
    """A composite glyph of (glyph name, dx, dy, transform or None) parts."""
    g = TTGlyphPen(None).glyph()
    g.numberOfContours = -1
    g.components = []
    for name, dx, dy, transform in parts:
        c = GlyphComponent()
        c.glyphName = name
        c.x, c.y = dx, dy
        c.flags = 0
        if transform is not None:
            c.transform = transform
        g.components.append(c)
    return g


def cmap_subtable(platform, encoding, mapping, fmt=None):
    if fmt is None:
        if platform == 1:
            fmt = 6
        elif any(code > 0xFFFF for code in mapping):
            fmt = 12
        else:
            fmt = 4
    sub = _c_m_a_p.CmapSubtable.newSubtable(fmt)
    sub.platformID = platform
    sub.platEncID = encoding
    sub.language = 0
    sub.cmap = dict(mapping)
    return sub


def build_ttf(path, family, style="Regular", glyphs=None, order=None, cmaps=None, widths=None,
              bold=False, italic=False, fixed=False, instructions=False, extra_tables=True,
              post_names=True, long_loca=False, full_name=None, ps_name=None, fs_type=0,
              italic_angle=0.0, post=True, upem=UPEM, license=None):
    """Writes a TrueType font.

    glyphs: {name: glyph}; order: glyph order; cmaps: [(platform, encoding, {code: name})];
    widths: {name: advance} (default 500 + 10 * index); upem: units per em (the outlines and
    metrics stay in the same numbers, so a larger value makes the glyphs smaller)."""
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    fb.font["cmap"].tables = [cmap_subtable(p, e, m) for p, e, m in (cmaps or [])]
    fb.setupGlyf(glyphs)
    if widths is None:
        widths = {}
    metrics = {}
    for i, name in enumerate(order):
        adv = widths.get(name, 500 + 10 * i)
        g = fb.font["glyf"][name]
        lsb = getattr(g, "xMin", 0) if g.numberOfContours != 0 else 0
        metrics[name] = (adv, lsb)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    names = dict(familyName=family, styleName=style,
                 uniqueFontIdentifier=family + " " + style,
                 fullName=full_name or (family + (" " + style if style != "Regular" else "")),
                 psName=ps_name or (family.replace(" ", "") + "-" + style.replace(" ", "")),
                 version="Version 1.0")
    if license:
        names["licenseDescription"] = license
    fb.setupNameTable(names)
    fs_selection = (1 if italic else 0) | (32 if bold else 0) | (64 if not (bold or italic) else 0)
    fb.setupOS2(fsSelection=fs_selection, usWeightClass=700 if bold else 400, fsType=fs_type,
                sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0, usWinAscent=800,
                usWinDescent=200, sCapHeight=700, sxHeight=500)
    if fixed:
        from fontTools.ttLib.tables.O_S_2f_2 import Panose
        panose = Panose()
        for key, value in fb.font["OS/2"].panose.items():
            setattr(panose, key, value)
        panose.bFamilyType = 2
        panose.bProportion = 9
        fb.font["OS/2"].panose = panose
    if post:
        fb.setupPost(keepGlyphNames=post_names, isFixedPitch=1 if fixed else 0,
                     italicAngle=italic_angle)
    fb.font["head"].macStyle = (1 if bold else 0) | (2 if italic else 0)
    if instructions:
        fb.font["cvt "] = newTable("cvt ")
        fb.font["cvt "].values = array.array("h", [0, 100, 200])
        for tag in ("fpgm", "prep"):
            fb.font[tag] = newTable(tag)
            prog = ttProgram.Program()
            prog.fromBytecode(b"\xb0\x01")  # PUSHB[0] 1
            fb.font[tag].program = prog
    if extra_tables:
        # A table the subsetter drops.
        gasp = newTable("gasp")
        gasp.version = 1
        gasp.gaspRange = {0xFFFF: 0x000F}
        fb.font["gasp"] = gasp
    if long_loca:
        # Unpadded glyph data with an odd-sized glyph forces 32-bit loca offsets.
        fb.font["glyf"].padding = 0
    fb.save(path)
    if long_loca:
        assert TTFont(path)["head"].indexToLocFormat == 1, path
    return path


def build_otf(path, family, order, cmaps=None):
    """A CFF-flavoured OpenType font (sfnt version OTTO) of boxes."""
    fb = FontBuilder(UPEM, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({})
    fb.font["cmap"].tables = [cmap_subtable(p, e, m) for p, e, m in (cmaps or [])]
    charstrings = {}
    for i, name in enumerate(order):
        pen = T2CharStringPen(500, None)
        if i:
            box(pen, 50, 0, 50 + 10 * (i + 1), 20 * (i + 1))
        charstrings[name] = pen.getCharString()
    ps_name = family.replace(" ", "")
    fb.setupCFF(ps_name, {"FullName": family}, charstrings, {})
    fb.setupHorizontalMetrics({name: (500, 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(dict(familyName=family, styleName="Regular", fullName=family,
                           psName=ps_name))
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)
    return path


def compact_fonts(out):
    """Compact (CFF) programs of the same six boxes (glyph i, i > 0, is 10 * (i + 1) wide):
    an OpenType font, its bare CFF table, and a CID-keyed CFF whose glyphs 1 to 5 are the CIDs
    10 to 14."""
    order = [".notdef"] + ["g%d" % i for i in range(1, 6)]
    otf = build_otf(os.path.join(out, "cff-boxes.otf"), "Vistrel Compact", order)
    font = TTFont(otf)
    with open(os.path.join(out, "cff-boxes.cff"), "wb") as f:
        f.write(font.getTableData("CFF "))
    # The same charstrings under a CID-keyed top dictionary: Registry-Ordering-Supplement, one
    # font dictionary holding the private dictionary, and a charset of CIDs.
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    names = [".notdef"] + ["cid%05d" % (9 + i) for i in range(1, 6)]
    renamed = dict(zip(order, names))
    top.CharStrings.charStrings = {renamed[k]: v for k, v in top.CharStrings.charStrings.items()}
    top.charset = names
    cff.fontNames = ["VistrelCompactCID"]
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = 15
    fd = FontDict()
    fd.Private = top.Private
    top.FDArray = FDArrayIndex()
    top.FDArray.append(fd)
    top.FDSelect = FDSelect()
    top.FDSelect.format = 3
    top.FDSelect.gidArray = [0] * len(names)
    del top.rawDict["Private"]
    del top.Private
    font.setGlyphOrder(names)
    data = io.BytesIO()
    cff.compile(data, font)
    with open(os.path.join(out, "cff-cid-boxes.cff"), "wb") as f:
        f.write(data.getvalue())


def glyph_set_font(path, long_loca, instructions):
    """The subsetter's fixture: 12 glyphs, of which 5 is a composite of 7 and 9 and 8 a
    composite of 5 (itself composite) and 2 with a two-by-two transform; 10 is empty."""
    order = [".notdef"] + ["g%d" % i for i in range(1, 12)]
    glyphs = {name: box_glyph(i) for i, name in enumerate(order)}
    glyphs["g5"] = composite([("g7", 0, 0, None), ("g9", 300, 10, None)])
    # Word-sized offsets and a two-by-two transform exercise the component record sizes.
    glyphs["g8"] = composite([("g5", 1000, -700, None), ("g2", 5, 5, [[0.5, 0.25], [0.0, 1.0]])])
    glyphs["g10"] = empty_glyph()
    if long_loca:
        # A one-byte instruction program gives g1 an odd size (SVTCA[y]).
        glyphs["g1"].program = ttProgram.Program()
        glyphs["g1"].program.fromBytecode(b"\x00")
    cmap = {0x41 + i - 1: name for i, name in enumerate(order) if i}
    build_ttf(path, "Vistrel Glyphs", glyphs=glyphs, order=order,
              cmaps=[(3, 1, cmap), (1, 0, {0x41: "g1"})], long_loca=long_loca,
              instructions=instructions, license="Free to use, embed and subset.")


def collection(path, fonts):
    ttc = TTCollection()
    ttc.fonts = [TTFont(f) for f in fonts]
    ttc.save(path, shareTables=True)


def simple_box_font(path, family, style="Regular", bold=False, italic=False, fixed=False,
                    cmap_platforms=((3, 1),), chars="ABCXl ", code_base=0, **kw):
    """A font mapping `chars` (at code_base + the character) through the given (platform,
    encoding) subtables."""
    order = [".notdef"] + ["c%04X" % ord(c) for c in chars]
    glyphs = {name: box_glyph(i) for i, name in enumerate(order)}
    mapping = {code_base + ord(c): "c%04X" % ord(c) for c in chars}
    cmaps = [(p, e, mapping) for p, e in cmap_platforms]
    return build_ttf(path, family, style=style, glyphs=glyphs, order=order, cmaps=cmaps,
                     bold=bold, italic=italic, fixed=fixed, **kw)


def joined_box_font(path, family):
    """Arabic and Hebrew letters and Arabic-Indic digits, as simple_box_font makes them, with the
    joined forms of the Arabic letters (narrower than the letters alone: 300 units for an
    initial or medial form, 400 for a final one) chosen by the init, medi and fina features
    and a lam-alef ligature (lam followed by alef), as an Arabic face's layout tables have
    them."""
    dual = "\u0628\u062d\u0639\u0644\u0645"  # beh, hah, ain, lam, meem: join on both sides
    right = "\u0627\u0631"  # alef, reh: join to the letter before only
    chars = "\u0627\u0628\u062d\u0631\u0639\u0644\u0645\u0661\u0662\u05d0\u05d1"
    order = [".notdef"] + ["c%04X" % ord(c) for c in chars]
    forms = {"init": dual, "medi": dual, "fina": dual + right}
    widths = {}
    for feature in ("init", "medi", "fina"):
        for c in forms[feature]:
            name = "c%04X.%s" % (ord(c), feature)
            order.append(name)
            widths[name] = 400 if feature == "fina" else 300
    order.append("lam_alef")
    glyphs = {name: box_glyph(i) for i, name in enumerate(order)}
    mapping = {ord(c): "c%04X" % ord(c) for c in chars}
    build_ttf(path, family, glyphs=glyphs, order=order, cmaps=[(3, 1, mapping)], widths=widths)
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    fea = "languagesystem DFLT dflt;\nlanguagesystem arab dflt;\n"
    for feature in ("init", "medi", "fina"):
        fea += "feature %s {\n" % feature
        for c in forms[feature]:
            fea += "  sub c%04X by c%04X.%s;\n" % (ord(c), ord(c), feature)
        fea += "} %s;\n" % feature
    fea += ("feature rlig {\n  sub c0644 c0627 by lam_alef;\n"
            "  sub c0644.init c0627.fina by lam_alef;\n"
            "  sub c0644.medi c0627.fina by lam_alef;\n} rlig;\n")
    font = TTFont(path)
    addOpenTypeFeaturesFromString(font, fea)
    font.save(path)
    return path


def main():
    out = sys.argv[1]
    system = os.path.join(out, "system")
    # Made afresh: a face no longer made is not left for fontconfig to find.
    shutil.rmtree(system, ignore_errors=True)
    os.makedirs(system, exist_ok=True)

    # --- the subsetter and the collection tools ---
    glyph_set_font(os.path.join(out, "glyphs-short.ttf"), long_loca=False, instructions=True)
    glyph_set_font(os.path.join(out, "glyphs-long.ttf"), long_loca=True, instructions=False)
    parts = [
        simple_box_font(os.path.join(out, "part-alpha.ttf"), "Vistrel Alpha"),
        build_otf(os.path.join(out, "part-beta.otf"), "Vistrel Beta",
                  [".notdef", "A"], cmaps=[(3, 1, {0x41: "A"})]),
        simple_box_font(os.path.join(out, "part-gamma.ttf"), "Vistrel Gamma", chars="AB"),
    ]
    collection(os.path.join(out, "collection.ttc"), parts)

    # --- TrueType simple fonts: codes through Mac, Unicode and symbol charmaps and names ---
    order = [".notdef", "A", "B", "adieresis", "uni00E4", "Euro", "privC"]
    glyphs = {name: box_glyph(i) for i, name in enumerate(order)}
    build_ttf(os.path.join(out, "tt-mac-unicode.ttf"), "Vistrel Modes", glyphs=glyphs,
              order=order,
              cmaps=[(3, 1, {0x41: "A", 0x42: "B", 0xE4: "uni00E4", 0x20AC: "Euro",
                             0xF043: "privC"}),
                     (1, 0, {0x41: "A", 0x42: "B", 0x8A: "adieresis"})])
    build_ttf(os.path.join(out, "tt-mac-only.ttf"), "Vistrel Mac", glyphs=glyphs, order=order,
              cmaps=[(1, 0, {0x41: "A", 0x8A: "adieresis"})])
    # Only an ISO-platform cmap, which none of the modes reads: codes find glyphs by name (the
    # ISO cmap maps 'A' to glyph B, so reading it shows).
    build_ttf(os.path.join(out, "tt-names-only.ttf"), "Vistrel Names", glyphs=glyphs,
              order=order, cmaps=[(2, 1, {0x41: "B"})])
    build_ttf(os.path.join(out, "tt-symbol.ttf"), "Vistrel Symbolic", glyphs=glyphs, order=order,
              cmaps=[(3, 0, {0xF041: "A", 0xF042: "B"})])

    # Small capitals beside the letters they decorate, reached by name only; "b" has none.
    caps = [".notdef", "a", "a.sc", "o", "o.sc", "b"]
    build_ttf(os.path.join(out, "tt-small-caps.ttf"), "Vistrel Capitals",
              glyphs={name: box_glyph(i) for i, name in enumerate(caps)}, order=caps,
              cmaps=[(3, 1, {0x61: "a", 0x6F: "o", 0x62: "b"})])

    # --- font dictionaries made from programs ---
    build_ttf(os.path.join(out, "tt-italic-mono.ttf"), "Vistrel Slant", glyphs=glyphs,
              order=order, cmaps=[(3, 1, {0x41: "A"})], italic=True, fixed=True,
              italic_angle=-12.5, widths={name: 600 for name in order})
    build_ttf(os.path.join(out, "tt-no-post.ttf"), "Vistrel Postless", glyphs=glyphs,
              order=order, cmaps=[(3, 1, {0x41: "A"})], post=False)
    build_ttf(os.path.join(out, "tt-no-cmap.ttf"), "Vistrel Mapless", glyphs=glyphs,
              order=order, cmaps=[], post_names=False)
    # A default width of 1000 (glyph 0 and 'A') and three consecutive characters of 600.
    build_ttf(os.path.join(out, "tt-runs.ttf"), "Vistrel Runs", glyphs=glyphs, order=order,
              cmaps=[(3, 1, {0x41: "A", 0x42: "B", 0x43: "adieresis", 0x44: "uni00E4",
                             0x46: "Euro"})],
              widths={".notdef": 1000, "A": 1000, "B": 600, "adieresis": 600, "uni00E4": 600,
                      "Euro": 700})

    # --- compact programs of CID fonts, plain and CID-keyed ---
    compact_fonts(out)

    # Units per em other than 1000, as most TrueType programs have.
    simple_box_font(os.path.join(out, "tt-upem-2048.ttf"), "Vistrel Fine", upem=2048)

    # --- the fonts fontconfig sees under the test configuration ---
    for style, bold, italic in (("Regular", False, False), ("Bold", True, False),
                                ("Italic", False, True), ("Bold Italic", True, True)):
        simple_box_font(os.path.join(system, "VistrelSans-%s.ttf" % style.replace(" ", "")),
                        "Vistrel Sans", style=style, bold=bold, italic=italic)
    simple_box_font(os.path.join(system, "VistrelSansNarrow-Regular.ttf"), "Vistrel Sans Narrow")

    simple_box_font(os.path.join(system, "VistrelMono-Regular.ttf"), "Vistrel Mono", fixed=True,
                    widths={name: 600 for name in [".notdef"] + ["c%04X" % ord(c) for c in "ABCXl "]})
    simple_box_font(os.path.join(system, "VistrelSymbol.ttf"), "Vistrel Symbol",
                    cmap_platforms=((3, 0),), chars="AB", code_base=0xF000)
    pair = [
        simple_box_font(os.path.join(out, "pair-first.ttf"), "Vistrel Pair First"),
        # Omega: a letter no other face of the test configuration shows.
        simple_box_font(os.path.join(out, "pair-second.ttf"), "Vistrel Pair Second",
                        chars="AB\u03a9"),
    ]
    collection(os.path.join(system, "VistrelPair.ttc"), pair)

    # Faces for characters no other face of the test configuration shows: right-to-left
    # letters and digits (Arabic with its joined forms, Hebrew), letters under a licence that forbids embedding
    # (Runic), and letters of a compact program (Coptic).
    joined_box_font(os.path.join(system, "VistrelNaskh-Regular.ttf"), "Vistrel Naskh")
    simple_box_font(os.path.join(system, "VistrelRunes-Regular.ttf"), "Vistrel Runes",
                    chars="\u16a0\u16a2", fs_type=0x0002)
    build_otf(os.path.join(system, "VistrelCoptic-Regular.otf"), "Vistrel Coptic",
              [".notdef", "coptic"], cmaps=[(3, 1, {0x2C80: "coptic"})])

    write_fonts_conf(out, system)
    with open(os.path.join(out, "fixtures.stamp"), "w") as f:
        f.write("ok\n")


def write_fonts_conf(out, system):
    cache = os.path.join(out, "cache")
    os.makedirs(cache, exist_ok=True)
    # The fallback families of collections without a matching face, served by the Japanese
    # faces when they are installed.
    aliases = [("KozukaMincho", "IPAMincho"), ("KozukaGothic", "IPAGothic"),
               ("Kozuka Mincho Pro", "IPAMincho"), ("Kozuka Gothic Pro", "IPAGothic")]
    # Faces standing in for the standard faces of the generic families, as a system's metric
    # aliases do.
    aliases += [("Arial", "Vistrel Sans Narrow"), ("Times New Roman", "Vistrel Pair First"),
                ("Courier New", "Vistrel Mono")]
    alias_xml = "".join(
        "  <alias binding=\"same\"><family>%s</family><accept><family>%s</family></accept>"
        "</alias>\n" % (a, b) for a, b in aliases)
    # The CJK faces scripts/setup installs: Japanese faces, a face with the Chinese forms they
    # lack, and Korean faces with the Hangul none of those has.
    cjk = ["/usr/share/fonts/opentype/ipafont-gothic", "/usr/share/fonts/opentype/ipafont-mincho",
           "/usr/share/fonts/truetype/droid", "/usr/share/fonts/truetype/nanum"]
    dirs = "".join("  <dir>%s</dir>\n" % d for d in [system] + cjk)
    with open(os.path.join(out, "fonts.conf"), "w") as f:
        f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                "<fontconfig>\n" + dirs + "  <cachedir>%s</cachedir>\n" % cache + alias_xml +
                "</fontconfig>\n")


if __name__ == "__main__":
    main()
