#!/usr/bin/env python3
"""Compares what the content reader sees on the corpus pages with MuPDF's interpreter.

    content-vs-mupdf.py ops     MVNTOOL [CORPUS_DIR]
    content-vs-mupdf.py origins MVNTOOL [CORPUS_DIR]
    content-vs-mupdf.py ids     MVNTOOL [CORPUS_DIR]
    content-vs-mupdf.py ttids   MVNTOOL [CORPUS_DIR]

ops:     `mvntool ops` against mutool-ops.js on every page mutool reads without a warning; the
         operators must be the same, their numbers equal within float32 precision (and the
         rounding of the printed three decimals).
origins: `mvntool glyphs` against mutool-glyphs.js on the pages of files without Type 3 fonts
         and without optional content: every glyph origin within 0.05 units.
ids:     the same glyph lists on files whose fonts are all embedded and none TrueType: glyph
         index and Unicode value of every glyph.
ttids:   the same glyph lists on the first five pages of files with TrueType fonts, on the pages
         whose fonts are all simple TrueType fonts with embedded programs (mutool-page-fonts.js):
         the glyph index of every glyph (Unicode values are left out: they come from each side's
         own heuristics when a font has no ToUnicode).

Prints one line per page that differs (with its first difference) and a summary; exits 1 when
a page differs. CORPUS_DIR defaults to ../shared/corpus beside the source tree.
"""

import concurrent.futures
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 120
JOBS = 3  # pages checked side by side


def run(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "timeout"
    out = p.stdout.decode("latin-1").splitlines()
    err = p.stderr.decode("latin-1").strip()
    if p.returncode != 0:
        return None, err or "exit %d" % p.returncode
    return out, err


def close(a, b):
    # Three printed decimals of float32 values: 0.001 of rounding, float32's relative precision.
    return abs(a - b) <= 0.0011 + 2e-7 * max(abs(a), abs(b))


def compare_ops(ours, ref):
    for i in range(max(len(ours), len(ref))):
        if i >= len(ours):
            return "line %d: mvntool ends, mutool has %r" % (i + 1, ref[i])
        if i >= len(ref):
            return "line %d: mutool ends, mvntool has %r" % (i + 1, ours[i])
        a, b = ours[i].split(), ref[i].split()
        # MuPDF hands j to a script's w handler.
        same_op = a[0] == b[0] or (a[0] == "j" and b[0] == "w")
        if not same_op or len(a) != len(b):
            return "line %d: %r against %r" % (i + 1, ours[i], ref[i])
        for x, y in zip(a[1:], b[1:]):
            if not close(float(x), float(y)):
                return "line %d: %r against %r" % (i + 1, ours[i], ref[i])
    return None


def glyphs(lines, mupdf):
    """(unicode text, glyph, x, y) per glyph; MuPDF's continuation lines (glyph -1 after the
    first character of a ligature) are joined to the glyph before."""
    out = []
    for line in lines:
        u, g, x, y = line.split()
        if mupdf and g == "-1" and out and out[-1][1] != "-1" and u != "0":
            prev = out[-1]
            out[-1] = (prev[0] + "+" + u, prev[1], prev[2], prev[3])
            continue
        out.append((u, g, float(x), float(y)))
    return out


def compare_glyphs(ours, ref, mode):
    a, b = glyphs(ours, False), glyphs(ref, True)
    if len(a) != len(b):
        return "%d glyphs against %d" % (len(a), len(b))
    for i, (p, q) in enumerate(zip(a, b)):
        if mode == "origins":
            if abs(p[2] - q[2]) > 0.05 or abs(p[3] - q[3]) > 0.05:
                return "glyph %d at (%.2f, %.2f) against (%.2f, %.2f)" % (i + 1, p[2], p[3], q[2],
                                                                         q[3])
        elif mode == "ttids":
            if p[1] != q[1]:
                return "glyph %d: glyph %s against glyph %s" % (i + 1, p[1], q[1])
        elif p[0] != q[0] or p[1] != q[1]:
            return "glyph %d: unicode %s glyph %s against unicode %s glyph %s" % (
                i + 1, p[0], p[1], q[0], q[1])
    return None


def wanted(mode, features):
    f = set(features.split())
    if mode == "origins":
        return not f & {"type3", "optcontent"}
    if mode == "ids":
        return bool(f & {"type1", "cff"}) and not f & {"truetype", "nonembedded", "type3"}
    if mode == "ttids":
        return "truetype" in f
    return True


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("ops", "origins", "ids", "ttids"):
        print(__doc__)
        return 2
    mode, tool = sys.argv[1], sys.argv[2]
    corpus = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "..", "shared",
                                                                 "corpus")
    script = os.path.join(HERE, "mutool-ops.js" if mode == "ops" else "mutool-glyphs.js")
    sub = "ops" if mode == "ops" else "glyphs"
    entries = []
    with open(os.path.join(corpus, "MANIFEST.tsv")) as manifest:
        for row in manifest.read().splitlines()[1:]:
            cols = row.split("\t")
            name, pages = cols[0], int(cols[2])
            if wanted(mode, cols[3] if len(cols) > 3 else ""):
                entries.append((name, pages))
    def check(job):
        name, page = job
        path = os.path.join(corpus, "pdfs", name)
        if mode == "ttids":
            kind, _ = run(["mutool", "run", os.path.join(HERE, "mutool-page-fonts.js"), path,
                           str(page)])
            if kind != ["truetype"]:
                return None
        ref, err = run(["mutool", "run", script, path, str(page)])
        if ref is None or err:
            return None  # mutool could not read the page cleanly
        ours, our_err = run([tool, sub, path, str(page)])
        if ours is None:
            return "mvntool failed: " + our_err
        return (compare_ops(ours, ref) if mode == "ops" else compare_glyphs(ours, ref, mode)) or ""

    last = 5 if mode == "ttids" else None
    jobs = [(name, page) for name, pages in entries
            for page in range(1, (min(pages, last) if last else pages) + 1)]
    compared = equal = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for (name, page), diff in zip(jobs, pool.map(check, jobs)):
            if diff is None:
                skipped += 1
                continue
            compared += 1
            if diff:
                print("%s page %d: %s" % (name, page, diff))
            else:
                equal += 1
    print("%s: %d pages compared, %d equal, %d differ; %d pages mutool reads with warnings" %
          (mode, compared, equal, compared - equal, skipped))
    return 0 if compared == equal else 1


if __name__ == "__main__":
    sys.exit(main())
