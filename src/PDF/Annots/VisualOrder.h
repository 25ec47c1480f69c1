#pragma once
// The order in which a line of generated text is drawn from left to right, by Unicode's
// bidirectional algorithm (Platform/BidiAlgorithm.h): letters of right-to-left scripts (Hebrew,
// Arabic, Syriac, Thaana, N'Ko, ...) run from right to left and numbers inside them from left to
// right with their separators and signs, the brackets of a pair take one direction, blanks and
// punctuation between two runs of one direction take that direction and the others the
// paragraph's. A paragraph's directions are resolved over the whole paragraph and then each
// line of it is ordered. Letters keep their nominal forms (shaping is the shaper's); a combining
// mark goes with the letter it is on (in text drawn from the right it comes before it, where the
// marks of right-to-left faces are drawn), and the brackets of right-to-left runs are mirrored.
// Text without a character that may read right to left, in a left-to-right paragraph, is never
// handed to the library and is laid out without it; the calls for other text throw
// Common::Exception naming the library where it cannot be loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {
namespace PDF {
namespace Annots {

// True when `text` holds a letter of a right-to-left script, an Arabic digit, or a mark or
// control that sets a direction; text without one reads left to right as it is.
bool MayReadRightToLeft(std::u32string_view text);

// True when the first letter of `text` (a character of a strong direction, outside isolates)
// is of a right-to-left script; false for text without letters.
bool StartsRightToLeft(std::u32string_view text);

// The embedding levels of the characters of a paragraph of direction `rtl` (even left to right,
// odd right to left), resolved over the whole paragraph. False, and `levels` not set, when its
// lines need no paragraph to be ordered (text that reads left to right in a left-to-right
// paragraph).
bool ParagraphLevels(std::u32string_view paragraph, bool rtl, std::vector<std::uint8_t>& levels);

// The positions of the characters of `line`, one line of a paragraph of direction `rtl`, in the
// order they are drawn from left to right, each with whether it is drawn in a right-to-left run
// (where a bracket shows mirrored and a run of letters is shaped from the right). `levels` are
// the line's characters' levels as ParagraphLevels gave them for its paragraph; without them
// the line is a paragraph of its own. Blanks that end the line go to its end in reading order:
// its left in a right-to-left paragraph. A line of left-to-right text in a left-to-right
// paragraph keeps its order.
struct VisualItem {
    std::size_t index = 0;
    bool rtl = false;
};
std::vector<VisualItem> VisualItems(std::u32string_view line, bool rtl,
                                    const std::uint8_t* levels = nullptr);

// `line`, a paragraph of its own, in the order it is drawn, its right-to-left brackets mirrored.
std::u32string VisualOrder(std::u32string_view line, bool rtl);

// The mirror image of a bracket or another paired character ('(' and ')', '<' and '>', the
// angle quotation marks, '≤' and '≥', ...), as right-to-left text shows it; other characters as
// they are.
char32_t Mirrored(char32_t c);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
