#pragma once
// Where lines of generated text must and may break. A line ends after a line end (CR, LF), the
// next-line control (U+0085) and the line and paragraph separators (U+2028, U+2029), whatever
// the script. Between the characters of the scripts written without blanks between their words,
// Chinese and Japanese (ideographs, kana, bopomofo, their punctuation and full-width and
// half-width forms), a line may break where Unicode's line breaking rules allow in their strict
// form (Platform/LineBreakAlgorithm.h), which keep a line from beginning with a closing bracket,
// an ideographic full stop or comma, a small kana, the prolonged sound mark or an ideographic
// space, and from ending with an opening bracket. Between other characters (Latin, Korean, which
// has blanks between its words, ...) the layout's own rule decides, at blanks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/UnicodeUtils.h"

namespace mvn {
namespace PDF {
namespace Annots {

// True for a unit after which a line ends wherever it stands: CR, LF, U+0085, U+2028, U+2029.
bool EndsLine(Unicode u);
// True for one that also ends a paragraph, whose directions are resolved apart from the next
// one's: all of those but the line separator, U+2028.
bool EndsParagraph(Unicode u);

// What a layout may do at the place after a unit of text.
enum class BreakAfter : std::uint8_t {
    e_rule,       // what the layout's own rule says (neither character is of those scripts)
    e_allowed,    // a line may end there
    e_forbidden,  // a line may not end there
};

// True for a character of the scripts whose lines break between characters.
bool BreaksBetweenCharacters(char32_t c);

// The place after each of the `n` UTF-16 units of `text`; the places beside a character that
// ends a line (EndsLine) and the place after the last unit are left to the layout's rule.
// Empty when the text holds no character of those scripts: its lines break by the layout's rule
// alone, and the rules' library is not asked. Throws Common::Exception naming the library where
// it cannot be loaded.
std::vector<BreakAfter> CharacterBreaks(const char16_t* text, std::size_t n);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
