/*
 * Computes geometry and paint or clip answers for content elements as free functions that keep no
 * state between calls. Text layout reads font and spacing values from a graphics state, shifts the
 * start by the TJ adjustment, then walks the string code by code, recording an origin and moving
 * the text position on. Simple fonts take one byte per code; composite fonts map bytes to a CID
 * and measure it with the descendant font. Path and rectangle boxes come from minima and maxima
 * over points, and the last two functions classify an element by its type and its path flags or
 * text render mode.
 */
#include "PDF/ElementGeometry.h"

#include <algorithm>

#include "PDF/Element.h"
#include "PDF/Font.h"
#include "PDF/GState.h"

namespace mvn {
namespace PDF {

void ApplyTextAdjustment(bool horizontal, double th, double adjustment, double font_size, double& x,
                         double& y)
{
    if (adjustment == 0) return;
    // With font size 12 and adjustment 250, d is 3: vertical text moves y by -3, and horizontal
    // text at th 0.5 moves x by -1.5.
    const double d = font_size * adjustment * 0.001;
    if (horizontal)
        x -= d * th;
    else
        y -= d;
}

double ComputeTextMetrics(const GState& gs, const std::uint8_t* text, std::size_t size,
                          double adjustment, double& x, double& y, std::vector<double>& positions,
                          std::vector<std::uint32_t>& byte_counts)
{
    positions.clear();
    byte_counts.clear();
    const Font font = gs.GetFont();
    if (font.IsNull()) return 0;
    const double font_size = gs.GetFontSize();
    const double rise = gs.GetTextRise();
    const Font::Type type = font.GetType();
    // Type 3 widths are in glyph space, so the font matrix scales them; other widths are
    // thousandths, so 500 at size 12 gives 6.
    const double scale =
        type == Font::e_Type3 ? font_size * font.GetMatrix().m_a : font_size * 0.001;
    const double tc = gs.GetCharSpacing();
    const double tw = gs.GetWordSpacing();
    const double th = gs.GetHorizontalScale() / 100;
    const bool horizontal = font.IsHorizontalMode();

    ApplyTextAdjustment(horizontal, th, adjustment, font_size, x, y);

    double total = 0;
    if (type != Font::e_Type0) {
        positions.reserve(2 * size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t code = text[i];
            const double w = font.GetWidth(code);
            // Character and word spacing are added unscaled by the font size, but th stretches the
            // whole sum. With w 500, size 10, tc 1, tw 2 and th 1, a space advances 5 + 1 + 2 = 8.
            const double advance = (w * scale + tc + (code == 32 ? tw : 0)) * th;
            positions.push_back(x);
            positions.push_back(y + rise);
            x += advance;
            total += advance;
        }
        return total;
    }

    const Font descendant = font.GetDescendant();
    std::size_t pos = 0;
    while (pos < size) {
        std::uint32_t code = 0;
        std::uint32_t cid = 0;
        const std::size_t left = size - pos;
        // A code may claim more bytes than remain: its byte count says so (the character
        // iterator reads the missing bytes as 0), but the walk stops at the string's end.
        const int n = std::max(1, font.MapToCID(text + pos, left, code, cid));
        byte_counts.push_back(static_cast<std::uint32_t>(n));
        // Word spacing belongs to the single-byte code 32; a two-byte code whose value is 32 gets
        // none.
        const bool word_space = code == 32 && n == 1;
        double advance = 0;
        if (horizontal) {
            const double w = descendant.GetWidth(cid);
            advance = (w * scale + tc + (word_space ? tw : 0)) * th;
            positions.push_back(x);
            positions.push_back(y + rise);
            x += advance;
        } else {
            double vx = 0;
            double vy = 0;
            const double w1 = descendant.GetVerticalAdvance(cid, vx, vy);
            advance = w1 * scale + tc + (word_space ? tw : 0);
            // The glyph origin is the text position less the scaled position vector: vx 500 at
            // size 10 puts it 5 to the left of x. The horizontal scale takes no part in vertical
            // writing.
            positions.push_back(x - vx * scale);
            positions.push_back(y - vy * scale);
            y += advance;
        }
        total += advance;
        // n is at least 1, so the walk moves on even if the font maps nothing, and the minimum
        // keeps pos from passing size.
        pos += std::min(static_cast<std::size_t>(n), left);
    }
    return total;
}

bool GetPathBBox(const std::uint8_t* codes, int code_count, const double* coords, int coord_count,
                 double& x1, double& y1, double& x2, double& y2)
{
    // Inverted limits let the first point replace all four values; seen tells an empty path from a
    // real box.
    double min_x = 1e300;
    double min_y = 1e300;
    double max_x = -1e300;
    double max_y = -1e300;
    bool seen = false;
    auto add = [&](double x, double y) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
        seen = true;
    };
    int at = 0;
    for (int i = 0; i < code_count; ++i) {
        int needed = 0;
        switch (codes[i]) {
        case Element::e_moveto:
        case Element::e_lineto: needed = 2; break;
        case Element::e_cubicto: needed = 6; break;
        case Element::e_conicto:
        case Element::e_rect: needed = 4; break;
        // Other codes, such as a close, take no coordinates and leave the read position where it
        // is.
        default: continue;
        }
        if (coord_count - at < needed) return false;
        const double* p = coords + at;
        if (codes[i] == Element::e_rect) {
            add(p[0], p[1]);
            // Two opposite corners are enough, and negative sizes work too: 10 10 -4 5 adds (10,
            // 10) and (6, 15), so x runs from 6 to 10.
            add(p[0] + p[2], p[1] + p[3]);
        } else {
            for (int k = 0; k < needed; k += 2) add(p[k], p[k + 1]);
        }
        at += needed;
    }
    // The four outputs are written on success alone; a caller that gets false finds its values
    // unchanged.
    if (!seen) return false;
    x1 = min_x;
    y1 = min_y;
    x2 = max_x;
    y2 = max_y;
    return true;
}

void TransformRect(double x1, double y1, double x2, double y2, Rect& out,
                   const Common::Matrix2D& mtx)
{
    // All four corners are mapped, since a rotation or skew can make any of them extreme. A
    // quarter turn taking (x, y) to (-y, x) turns the box 0 0 2 1 into -1 0 0 2.
    double xs[4] = {x1, x2, x2, x1};
    double ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) mtx.Mult(xs[i], ys[i]);
    out.Set(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
}

namespace {

// Text render modes that paint and that clip.
bool PaintsText(int mode) { return mode >= 0 && mode <= 6 && mode != 3; }
// Modes 4 to 6 both paint and clip, 7 clips without painting, and 3 does neither.
bool ClipsText(int mode) { return mode >= 4 && mode <= 7; }

}  // namespace

bool IsVisibleElement(Element& element)
{
    switch (element.GetType()) {
    case Element::e_path: return element.IsStroked() || element.IsFilled();
    case Element::e_text: return PaintsText(element.GetGState()->GetTextRenderMode());
    case Element::e_image:
    case Element::e_inline_image:
    case Element::e_shading:
    case Element::e_form: return true;
    default: return false;
    }
}

bool IsClipElement(Element& element)
{
    switch (element.GetType()) {
    case Element::e_path: return element.IsClippingPath();
    case Element::e_text: return ClipsText(element.GetGState()->GetTextRenderMode());
    default: return false;
    }
}

}  // namespace PDF
}  // namespace mvn
