#pragma once
// mvn::PDF::FragChar and mvn::PDF::WordFrag: the characters of a page's text as extraction
// gathers them. A word fragment holds the characters between two whitespace characters of the
// content, in content order, with the union of their boxes (upright frame) and of their quads
// (page space).

#include <cstdint>
#include <vector>

#include "PDF/Rect.h"
#include "PDF/Text/TextGeometry.h"

namespace mvn {
namespace PDF {

// One character of a word fragment.
struct FragChar {
    Rect box;                      // upright frame
    Quad quad{};                   // page space
    std::uint16_t unicode = 0;     // one UTF-16 code unit
    std::int32_t char_number = 0;  // the glyph's number in the page's content order, from 0
};

class WordFrag {
public:
    // Bits of m_flags.
    enum Flag : std::uint8_t {
        // Set while the line is written: a space goes before the fragment.
        e_space_before = 1,
        // The content had whitespace just before the fragment.
        e_whitespace_before = 2,
        // The content had whitespace just after it.
        e_whitespace_after = 4
    };

    // Appends a character. The first sets the fragment's box and quad; later ones are united
    // into them.
    void AddChar(const Quad& quad, const Rect& box, std::uint16_t unicode,
                 std::int32_t char_number);
    // Removes the characters and clears the flags; the next first character sets box and quad.
    void Clear();
    bool IsEmpty() const { return m_chars.empty(); }

    // True when both hold as many characters, with the same unicode value at every position.
    static bool SameChars(const WordFrag& a, const WordFrag& b);

    std::vector<FragChar> m_chars;  // in content order
    std::uint8_t m_flags = 0;
    Rect m_box;
    Quad m_quad{};
};

}  // namespace PDF
}  // namespace mvn
