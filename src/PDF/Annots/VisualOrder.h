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
// A paragraph is resolved by the library once, and its lines ordered from that resolution.
// Text without a character that may read right to left, in a left-to-right paragraph, is never
// handed to the library and is laid out without it; the calls for other text throw
// Common::Exception naming the library where it cannot be loaded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {
namespace Platform::bidi {
class Paragraph;
}
namespace PDF {
namespace Annots {

// True when `text` holds a letter of a right-to-left script, an Arabic digit, or a mark or
// control that sets a direction; text without one reads left to right as it is.
bool MayReadRightToLeft(std::u32string_view text);

// True when the first letter of `text` (a character of a strong direction, outside isolates)
// is of a right-to-left script; false for text without letters.
bool StartsRightToLeft(std::u32string_view text);

// Where a character of a line is drawn: its position in the line, and whether it is drawn in
// a right-to-left run (where a bracket shows mirrored and a run of letters is shaped from the
// right).
struct VisualItem {
    std::size_t index = 0;
    bool rtl = false;
};

// The directions of a paragraph, resolved once over the whole paragraph: whether it reads right
// to left, and the order of each of its lines, taken from that one resolution however many lines
// the paragraph is broken into and however often each is ordered (the library's resolution of a
// paragraph grows with its length, for some texts faster). Text without a character that may read
// right to left, in a left-to-right paragraph, is not handed to the library: its lines are drawn
// as they are.
class ParagraphDirections {
public:
    // The paragraph `text` in the direction its first letter gives (StartsRightToLeft), or in
    // direction `rtl`.
    explicit ParagraphDirections(std::u32string_view text, std::optional<bool> rtl = std::nullopt);
    ~ParagraphDirections();
    ParagraphDirections(const ParagraphDirections&) = delete;
    ParagraphDirections& operator=(const ParagraphDirections&) = delete;

    bool IsRightToLeft() const { return m_rtl; }
    // Whether its lines are ordered by the rules: false for left-to-right text in a
    // left-to-right paragraph.
    bool IsOrdered() const { return mp_resolved != nullptr; }
    // The embedding levels of its characters (even left to right, odd right to left), where it
    // is ordered.
    const std::vector<std::uint8_t>& Levels() const;
    // Characters [first, first + count) of the paragraph, one line of it, in the order they are
    // drawn from left to right (positions in the line). Blanks that end the line go to its end in
    // reading order: its left in a right-to-left paragraph. A line of left-to-right text in a
    // left-to-right paragraph keeps its order.
    std::vector<VisualItem> LineItems(std::size_t first, std::size_t count) const;

private:
    bool m_rtl = false;
    std::unique_ptr<const Platform::bidi::Paragraph> mp_resolved;
};

// `line`, a paragraph of its own of direction `rtl`, in the order it is drawn, its right-to-left
// brackets mirrored.
std::u32string VisualOrder(std::u32string_view line, bool rtl);

// The mirror image of a bracket or another paired character ('(' and ')', '<' and '>', the
// angle quotation marks, '≤' and '≥', ...), as right-to-left text shows it; other characters as
// they are.
char32_t Mirrored(char32_t c);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
