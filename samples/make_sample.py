#!/usr/bin/env python3
"""Writes the sample document of the README: one US-letter page with text in the standard
Helvetica and Times fonts, a vector drawing (filled and stroked paths, curves, a dashed line)
and an RGB image, Flate-compressed.

    samples/make_sample.py [OUT.pdf]     (default: sample.pdf beside this script)
"""
import math
import os
import sys
import zlib


def image_data(width, height):
    """An RGB picture: a colour wheel over a grey gradient."""
    rows = bytearray()
    cx, cy, r = width / 2, height / 2, min(width, height) * 0.45
    for y in range(height):
        for x in range(width):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d <= r:
                a = math.atan2(dy, dx)
                rows += bytes(int(127.5 + 127.5 * math.cos(a + k * 2.094)) for k in range(3))
            else:
                g = int(255 * x / (width - 1))
                rows += bytes((g, g, 255 - g // 2))
    return bytes(rows)


def content():
    lines = [
        # Title and body text in the standard fonts.
        "BT /F1 28 Tf 72 700 Td (vistrel sample page) Tj ET",
        "BT /F2 14 Tf 72 670 Td 18 TL",
        "(Standard-font text, a vector drawing and an image,) Tj T*",
        "(rendered into image files by vistrel.) Tj ET",
        # A vector drawing: a filled rectangle, a stroked star, a curve and a dashed line.
        "q 0.85 0.2 0.15 rg 72 420 180 120 re f Q",
        "q 0.1 0.3 0.8 RG 4 w 1 j",
        "396 560 m 420 490 l 490 490 l 434 450 l 456 380 l 396 422 l 336 380 l 358 450 l",
        "302 490 l 372 490 l h S Q",
        "q 0.1 0.6 0.2 RG 3 w 72 360 m 160 460 260 260 360 360 c 420 420 470 330 540 360 c S Q",
        "q 0 g 1.5 w [6 4] 0 d 72 330 m 540 330 l S Q",
        # The image, 240 x 160 points.
        "q 240 0 0 160 186 120 cm /Im1 Do Q",
    ]
    return "\n".join(lines).encode("latin-1")


def build():
    width, height = 120, 80
    pixels = zlib.compress(image_data(width, height), 9)
    stream = zlib.compress(content(), 9)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im1 7 0 R >> >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
        b" /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n"
        % (width, height, len(pixels)) + pixels + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "sample.pdf")
    with open(path, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
