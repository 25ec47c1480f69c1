#pragma once
// Where lines of text may break between the characters of the scripts written without blanks
// between their words, Chinese and Japanese (ideographs, kana, bopomofo, their punctuation and
// full-width forms), by Unicode's line breaking rules (Platform/LineBreakAlgorithm.h) in their
// strict form: no line begins with a closing bracket, an ideographic full stop or comma, a
// small kana, the prolonged sound mark or an ideographic space, and none ends with an opening
// bracket. Between other characters (Latin, Korean, which has blanks between its words, ...)
// the layout's own rule decides, at blanks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
namespace Common {

// What a layout may do at the place after a unit of text.
enum class BreakAfter : std::uint8_t {
    e_rule,       // what the layout's own rule says (neither character is of those scripts)
    e_allowed,    // a line may end there
    e_forbidden,  // a line may not end there
};

// True for a character of the scripts whose lines break between characters.
bool BreaksBetweenCharacters(char32_t c);

// The place after each of the `n` UTF-16 units of `text`; a line end (CR, LF) and the place
// after the last unit are left to the layout's rule. Empty when the text holds no character of
// those scripts or the rules' library is missing: its lines break by the layout's rule alone.
std::vector<BreakAfter> CharacterBreaks(const char16_t* text, std::size_t n);

}  // namespace Common
}  // namespace mvn
