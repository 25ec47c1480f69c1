#pragma once
// Unicode's bidirectional algorithm (UAX #9), carried out by ICU: the direction of a paragraph,
// the embedding levels of its characters (explicit embeddings, overrides and isolates; numbers
// with their separators and signs; paired brackets; neutrals between runs) and the order in
// which a line of it is drawn. The library is loaded on the first call (Platform/IcuLibrary.h);
// where it cannot be, each call throws Common::Exception naming it, so that no text whose order
// needs its rules is laid out in another order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/IcuLibrary.h"

namespace mvn {
namespace Platform {
namespace bidi {

// Whether the paragraph `text` reads right to left (rules P2 and P3): its first letter outside
// isolates is of a right-to-left script. Text without letters reads left to right.
bool IsRightToLeft(std::u32string_view text, const IcuLibrary* library = Icu());

// The embedding levels of the characters of the paragraph `text` in a paragraph of direction
// `rtl`, one for each character: even where the character reads left to right, odd where it
// reads right to left.
std::vector<std::uint8_t> Levels(std::u32string_view text, bool rtl,
                                 const IcuLibrary* library = Icu());

// A paragraph whose directions the library resolved once: its direction, the embedding levels
// of its characters, and the order of each of its lines, taken from that one resolution, so that
// the library's cost, which grows with the paragraph, is paid once however many lines it is
// broken into and however often they are ordered. The text is one paragraph: a paragraph
// separator inside it (U+001C to U+001E; a text's own line ends never are) counts as a segment
// separator, which the rules end a line's levels at alike.
class Paragraph {
public:
    // `text` in a paragraph of the direction its first letter outside isolates gives (no `rtl`;
    // left to right without letters), or of direction `rtl`.
    explicit Paragraph(std::u32string_view text, std::optional<bool> rtl = std::nullopt,
                       const IcuLibrary* library = Icu());
    ~Paragraph();
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    // Whether the paragraph reads right to left.
    bool IsRightToLeft() const { return m_rtl; }
    // The embedding level of each character, as Levels gives them.
    const std::vector<std::uint8_t>& GetLevels() const { return m_levels; }
    // The order in which characters [first, last) of the paragraph, one line of it, are drawn
    // from left to right: the k-th entry is the position in the line of the k-th character
    // drawn. `levels` is given their levels in the line: the blanks and isolates that end the
    // line take the paragraph's (rule L1). A combining mark keeps its place after its letter in
    // reading order, so that in a run drawn from the right it comes before it.
    std::vector<std::uint32_t> LineOrder(std::size_t first, std::size_t last,
                                         std::vector<std::uint8_t>& levels) const;

private:
    const IcuLibrary& m_icu;
    std::u16string m_text;                    // the library's units, which it refers to
    std::vector<std::uint32_t> m_character;   // the character of each unit
    std::vector<std::uint32_t> m_first_unit;  // the first unit of each character, then the end
    UBiDi* mp_bidi = nullptr;
    bool m_rtl = false;
    std::vector<std::uint8_t> m_levels;
};

// The character that shows `c` mirrored where it reads right to left (brackets, quotation
// marks, relations), or `c` itself.
char32_t Mirror(char32_t c, const IcuLibrary* library = Icu());

}  // namespace bidi
}  // namespace Platform
}  // namespace mvn
