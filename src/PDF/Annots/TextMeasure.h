#pragma once
// Measuring annotation text the way free-text boxes and line captions lay it out: one line per
// CR and per LF (so CR LF makes two), each line as a text run in the font.

#include <string>

#include "Common/UString.h"
#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

class Font;

namespace Annots {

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
