#pragma once
// Measuring annotation text the way free-text boxes and line captions lay it out: one line per
// CR and per LF (so CR LF makes two), each line as a text run in the font.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/UString.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}
namespace PDF {

class Font;

namespace Annots {

// The text of a string object as free text, line and button captions and text fields show it:
// a TAB, a vertical tab or a form feed as a blank, the other control characters (below 32, and
// DEL) left out, CR and LF kept as the line ends they are. In text without a byte order mark,
// the control bytes the document encoding has no character for are read as those controls.
// Empty for no string.
UString ShownText(SDF::Obj* string);
// The same of the bytes of a PDF text string.
UString ShownText(const std::uint8_t* bytes, std::size_t size);

// 1 + the number of LF + the number of CR.
int CountTextLines(const UString& text);
// The text between line break i and the next one.
UString GetTextLine(const UString& text, int i);

// The codes of a simple font that show the text: each character's code in the font's encoding;
// a character the encoding lacks is written as ASCII (escaped beyond ASCII) as it stands.
std::string SimpleFontCodes(const UString& text, const Font& font);

// (0, 0, W, lines x size x 1.2): W the widest line's run in the font and size, the lines made
// from UTF-16 units when `utf16` is set, else from the codes of SimpleFontCodes.
Rect MeasureFreeText(const UString& text, bool utf16, const Font& font, double size);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
