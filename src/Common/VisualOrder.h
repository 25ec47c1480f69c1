#pragma once
// The order in which a line of text is drawn from left to right. Letters of right-to-left
// scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko, ...) run from right to left and numbers inside
// them from left to right; blanks and punctuation between two runs of one direction take that
// direction, the others the paragraph's, whose direction is that of its first letter. This is
// the usual bidirectional ordering without explicit embeddings, overrides or isolates, and
// without shaping: letters keep their nominal forms. A combining mark goes with the letter it is
// on (in text drawn from the right it comes before it, where the marks of right-to-left faces
// are drawn), and the brackets of right-to-left runs are mirrored.

#include <string>
#include <string_view>
#include <vector>

namespace mvn {
namespace Common {

// True when the first letter of `text` (a character of a strong direction) is of a
// right-to-left script; false for text without letters.
bool StartsRightToLeft(std::u32string_view text);

// `line`, one line of a paragraph in the order it is read, in the order it is drawn from left
// to right in a paragraph of direction `rtl`. Blanks that end the line go to its end in reading
// order: its left in a right-to-left paragraph. A line of left-to-right text in a
// left-to-right paragraph is returned as it is.
std::u32string VisualOrder(std::u32string_view line, bool rtl);

// The same order as the positions of the characters in `line`, each with whether it is drawn
// in a right-to-left run (where a bracket shows mirrored and a run of letters is shaped from
// the right).
struct VisualItem {
    std::size_t index = 0;
    bool rtl = false;
};
std::vector<VisualItem> VisualItems(std::u32string_view line, bool rtl);

// The mirror image of a bracket or another paired character ('(' and ')', '<' and '>', the
// angle quotation marks, ...), as right-to-left text shows it; other characters as they are.
char32_t Mirrored(char32_t c);

}  // namespace Common
}  // namespace mvn
