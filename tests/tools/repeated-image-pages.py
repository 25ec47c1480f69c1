#!/usr/bin/env python3
"""Writes pages that draw one large image many times, for timing and comparing renderers.

    tests/tools/repeated-image-pages.py OUTDIR [NAME...]

Each page is 200 x 200 points unless said otherwise; a grid placement is
`q S 0 0 S X Y cm /Im Do Q` with X and Y on a 20-point grid. The images are Flate-encoded
(JPEG through cjpeg) and hold a fine texture under a gradient, so that a misplaced or
misaveraged block shows. The files are large (tens to hundreds of megabytes); they are made
when asked, never kept in the tree.

Pages (NAME):
  grey100          a 6500 x 6500 8-bit grey image drawn 100 times, 20 points each
  grey-pages20     20 pages, each drawing the grey image once over the whole page
  grey-pages20-small  20 pages, each drawing it once 20 points wide
  cmyk100          a 4500 x 4500 CMYK image drawn 100 times
  smask100         a 9000 x 9000 grey image under an SMask of its size, 100 times
  indexed100       a 7000 x 7000 Indexed image (256 RGB entries), 100 times
  jpeg20           a 10000 x 10000 RGB JPEG drawn 20 times
  sizes-down       the grey image drawn 100, 60, 40, 30, 20, 10 and 5 points wide, twice over
  sizes-up         the same sizes, smallest first
  turned           100 placements of 20 points turned by 0 to 355 degrees
  clipped          100 placements of 20 points, each clipped to part of its square, then 20
                   drawn whole
  partly-off       placements half off the page's edges, then the same whole on the page
  full-size        the grey image at one sample a device pixel (a 6500-point page)
  enlarged         the grey image at two device pixels a sample, clipped to a 3000-point page
  gray16-100       a 7000 x 7000 16-bit grey image, Decode [1 0], 100 times
  keyed100         a 4200 x 4200 RGB image with a colour key, 100 times
"""
import math
import os
import subprocess
import sys
import zlib

GRID = [(20 * i, 20 * j) for j in range(10) for i in range(10)]


def noise(n, seed):
    out = bytearray(n)
    s = seed
    for i in range(n):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (s >> 16) & 255
    return bytes(out)


def texture_rows(w, h, channels, seed):
    """Rows of w pixels of `channels` bytes: noise slid along the rows, under a gradient."""
    row = w * channels
    base = noise(2 * row + 997, seed)
    step = max(1, h // 64)
    tables = [bytes((v // 2 + t * 2) & 255 for v in range(256)) for t in range(h // step + 1)]
    # Low bits of noise that repeat only every 7919 rows keep the data from compressing to
    # nothing, as a scan's does not.
    fine = noise(row + 7919 * 13, seed + 1).translate(bytes(v & 3 if v < 32 else 0 for v in range(256)))
    for y in range(h):
        off = (y * 37 * channels + (y // 7) * 11) % (row + 997)
        coarse = base[off:off + row].translate(tables[y // step])
        f = (y * 13) % 7919
        mixed = int.from_bytes(coarse, "big") ^ int.from_bytes(fine[f:f + row], "big")
        yield mixed.to_bytes(row, "big")


def flate(rows):
    z = zlib.compressobj(6)
    parts = [z.compress(r) for r in rows]
    parts.append(z.flush())
    return b"".join(parts)


class Pdf:
    def __init__(self):
        self.objs = {}

    def add(self, num, body):
        self.objs[num] = body if isinstance(body, bytes) else body.encode()

    def stream(self, num, entries, data):
        self.add(num, b"<< " + entries.encode() + b" /Length %d >>\nstream\n" % len(data) +
                 data + b"\nendstream")

    def write(self, path):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for num in sorted(self.objs):
            offsets[num] = len(out)
            out += b"%d 0 obj\n" % num + self.objs[num] + b"\nendobj\n"
        n = max(self.objs) + 1
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % n
        for i in range(1, n):
            out += (b"%010d 00000 n \n" % offsets[i]) if i in offsets else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, xref)
        with open(path, "wb") as f:
            f.write(out)


def pages_pdf(path, contents, image_objs, size=200):
    """Pages drawing /Im (object 10; further objects 11 on as given), one content each."""
    pdf = Pdf()
    n = len(contents)
    kids = " ".join("%d 0 R" % (100 + 2 * i) for i in range(n))
    pdf.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n))
    for i, c in enumerate(contents):
        pdf.add(100 + 2 * i,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                "/Resources << /XObject << /Im 10 0 R >> >> >>" % (size, size, 101 + 2 * i))
        pdf.stream(101 + 2 * i, "", c.encode())
    for num, (entries, data) in image_objs.items():
        pdf.stream(num, entries, data)
    pdf.write(path)


def grid(size=20, cells=GRID):
    return " ".join("q %g 0 0 %g %g %g cm /Im Do Q" % (size, size, x, y) for x, y in cells)


def image(w, h, cs, channels, seed, extra="", bpc=8):
    entries = ("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
               "/BitsPerComponent %d /Filter /FlateDecode %s" % (w, h, cs, bpc, extra))
    return entries, flate(texture_rows(w, h, channels, seed))


_cache = {}


def grey6500():
    if "g" not in _cache:
        _cache["g"] = image(6500, 6500, "/DeviceGray", 1, 7)
    return _cache["g"]


def jpeg(w, h):
    ppm = "/tmp/repeated-image-%d.ppm" % w
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        for r in texture_rows(w, h, 3, 5):
            f.write(r)
    data = subprocess.run(["cjpeg", "-quality", "85", ppm], check=True,
                          stdout=subprocess.PIPE).stdout
    os.remove(ppm)
    return ("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /Filter /DCTDecode" % (w, h)), data


def make(name, out):
    path = os.path.join(out, name + ".pdf")
    sizes = [100, 60, 40, 30, 20, 10, 5]
    if name == "grey100":
        pages_pdf(path, [grid()], {10: grey6500()})
    elif name == "grey-pages20":
        pages_pdf(path, ["q 200 0 0 200 0 0 cm /Im Do Q"] * 20, {10: grey6500()})
    elif name == "grey-pages20-small":
        pages_pdf(path, ["q 20 0 0 20 %d %d cm /Im Do Q" % GRID[i * 3] for i in range(20)],
                  {10: grey6500()})
    elif name == "cmyk100":
        pages_pdf(path, [grid()], {10: image(4500, 4500, "/DeviceCMYK", 4, 3)})
    elif name == "smask100":
        e, d = image(9000, 9000, "/DeviceGray", 1, 11, "/SMask 11 0 R")
        m = image(9000, 9000, "/DeviceGray", 1, 13)
        pages_pdf(path, ["1 0 0 rg 0 0 200 200 re f " + grid()], {10: (e, d), 11: m})
    elif name == "indexed100":
        palette = bytes((i * 7 % 256, 255 - i, (i * i) % 256)[k] for i in range(256)
                        for k in range(3))
        cs = "[/Indexed /DeviceRGB 255 <%s>]" % palette.hex()
        pages_pdf(path, [grid()], {10: image(7000, 7000, cs, 1, 17)})
    elif name == "jpeg20":
        pages_pdf(path, [grid(20, GRID[:20])], {10: jpeg(10000, 10000)})
    elif name in ("sizes-down", "sizes-up"):
        order = sizes if name == "sizes-down" else sizes[::-1]
        cs = []
        for rep in range(2):
            for s in order:
                cs.append("q %g 0 0 %g %g %g cm /Im Do Q" % (s, s, 3 + rep * 90 - s / 10,
                                                            200 - s - 1))
        pages_pdf(path, [" ".join(cs)], {10: grey6500()})
    elif name == "turned":
        cs = []
        for i, (x, y) in enumerate(GRID):
            a = i * 3.55 * 3.14159265 / 180
            c, s = 20 * math.cos(a), 20 * math.sin(a)
            cs.append("q %.4f %.4f %.4f %.4f %.3f %.3f cm /Im Do Q" % (c, s, -s, c, x + 10 - (c - s) / 2,
                                                                     y + 10 - (s + c) / 2))
        pages_pdf(path, [" ".join(cs)], {10: grey6500()})
    elif name == "clipped":
        cs = []
        for i, (x, y) in enumerate(GRID):
            cs.append("q %g %g %g %g re W n 20 0 0 20 %g %g cm /Im Do Q" %
                      (x + (i % 5) * 2.5, y + (i % 3) * 3, 6 + i % 11, 5 + i % 13, x, y))
        cs += ["q 20 0 0 20 %g %g cm /Im Do Q" % c for c in GRID[::5]]
        pages_pdf(path, [" ".join(cs)], {10: grey6500()})
    elif name == "partly-off":
        cs = ["q 40 0 0 40 -20 -20 cm /Im Do Q", "q 40 0 0 40 180 60 cm /Im Do Q",
              "q 40 0 0 40 60 185 cm /Im Do Q", "q 40 0 0 40 80 80 cm /Im Do Q",
              "q 40 0 0 40 -30 100 cm /Im Do Q"]
        pages_pdf(path, [" ".join(cs)], {10: grey6500()})
    elif name == "full-size":
        pages_pdf(path, ["q 6500 0 0 6500 0 0 cm /Im Do Q"], {10: grey6500()}, size=6500)
    elif name == "enlarged":
        pages_pdf(path, ["q 13000 0 0 13000 -5000 -4000 cm /Im Do Q"], {10: grey6500()},
                  size=3000)
    elif name == "gray16-100":
        e, d = image(14000, 7000, "/DeviceGray", 1, 19, "/Decode [1 0]")
        e = e.replace("/Width 14000", "/Width 7000").replace("/BitsPerComponent 8",
                                                             "/BitsPerComponent 16")
        pages_pdf(path, [grid()], {10: (e, d)})
    elif name == "keyed100":
        pages_pdf(path, [grid()],
                  {10: image(4200, 4200, "/DeviceRGB", 3, 23, "/Mask [0 90 0 255 0 255]")})
    else:
        sys.exit("unknown page: " + name)
    print(path)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = sys.argv[2:] or ["grey100", "grey-pages20", "grey-pages20-small", "cmyk100",
                             "smask100", "indexed100", "jpeg20", "sizes-down", "sizes-up",
                             "turned", "clipped", "partly-off", "full-size", "enlarged",
                             "gray16-100", "keyed100"]
    for n in names:
        make(n, out)


if __name__ == "__main__":
    main()
