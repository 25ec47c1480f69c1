#pragma once
// The standard 14 fonts: their static records (name, built-in encoding, ascent, descent, box and
// the glyph widths of the Core 14 font metrics), the alias table of names that stand for them,
// and the width tables built at toolkit start-up.

#include <cstdint>

#include "PDF/Font.h"

namespace mvn::PDF::Fnt {

struct Base14WidthTable;

// One standard font.
struct Base14Font {
    const char* name;
    // The built-in encoding: 256 glyph names (null for none).
    const char* const* encoding;
    std::int16_t ascent;
    std::int16_t descent;
    std::int16_t bbox[4];  // x1 y1 x2 y2
    // Null until the record is asked for (GetBase14Font) after InitBase14Metrics.
    const Base14WidthTable* widths;
};

// The standard index of a font name (standard names and aliases such as "Arial,Bold", also
// written with spaces or with the other style separator: "Times New Roman,Bold",
// "Helvetica,Oblique"); Font::e_null for a null name or any other name.
Font::StandardType1Font FindBase14Font(const char* name);
// The record of a standard index; any other index throws "The font is not Standard Font".
// While the metrics are on (InitBase14Metrics), its width table is built on this first request.
const Base14Font& GetBase14Font(int index);
// The width of a glyph name in a standard font's metrics; false when the name is not there
// (or the metrics are not built).
bool GetBase14Width(const Base14Font& font, const char* glyph_name, double& width);
// Turn the 14 width tables on and free them (toolkit start-up and shut-down). A table is built
// when its font is first asked for: a process that draws in Helvetica alone hashes no other
// font's names. Turning them on twice keeps the tables built.
void InitBase14Metrics();
void FreeBase14Metrics();

}  // namespace mvn::PDF::Fnt
