#pragma once
// Character classes of text extraction: ligatures and their letters, hyphens and punctuation.
// All work on single UTF-16 code units.

#include <cstdint>

namespace mvn {
namespace PDF {

// Up to three code units, held by value so that they outlive the call that made them.
struct ExpandedUnits {
    std::uint16_t units[3];
    int count;

    const std::uint16_t* begin() const { return units; }
    const std::uint16_t* end() const { return units + count; }
};

// The letters of a ligature code point (U+FB00 to U+FB06 and U+FB13 to U+FB17, their Unicode
// compatibility decompositions). Any other unit comes back as itself, count 1.
ExpandedUnits ExpandLigature(std::uint16_t unit);

// U+002D, U+2010, U+2011 and U+FF0D.
bool IsHyphenChar(std::uint16_t unit);

// ASCII punctuation and symbols, the hyphens and U+00AD, Arabic punctuation U+066A-U+066D,
// general punctuation U+2012-U+2027 and U+2030-U+204D, arrows and technical symbols
// U+2190-U+23FF, kana voicing marks U+3099-U+309C and fullwidth punctuation. Letters, digits,
// spaces and controls are not punctuation.
bool IsPunctuationChar(std::uint16_t unit);

}  // namespace PDF
}  // namespace mvn
