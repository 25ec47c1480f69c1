/*
 * Classifies single UTF-16 units by fixed ranges and expands ligatures from a small table. No
 * state is kept, and half of a surrogate pair is neither expanded nor counted as punctuation.
 */
#include "PDF/Text/TextChars.h"

namespace mvn {
namespace PDF {

namespace {

struct Ligature {
    std::uint16_t code;
    ExpandedUnits letters;
};

constexpr Ligature kLigatures[] = {
    {0xFB00, {{'f', 'f'}, 2}},       {0xFB01, {{'f', 'i'}, 2}},
    {0xFB02, {{'f', 'l'}, 2}},       {0xFB03, {{'f', 'f', 'i'}, 3}},
    {0xFB04, {{'f', 'f', 'l'}, 3}},  {0xFB05, {{0x017F, 't'}, 2}},
    {0xFB06, {{'s', 't'}, 2}},       {0xFB13, {{0x0574, 0x0576}, 2}},
    {0xFB14, {{0x0574, 0x0565}, 2}}, {0xFB15, {{0x0574, 0x056B}, 2}},
    {0xFB16, {{0x057E, 0x0576}, 2}}, {0xFB17, {{0x0574, 0x056D}, 2}},
};

bool InRange(std::uint16_t unit, std::uint16_t low, std::uint16_t high)
{
    return unit >= low && unit <= high;
}

}  // namespace

ExpandedUnits ExpandLigature(std::uint16_t unit)
{
    // The range only spares other units the table search. It has holes, such as U+FB07 to U+FB12,
    // whose units match no entry and fall through to be returned unchanged.
    if (InRange(unit, 0xFB00, 0xFB17)) {
        for (const Ligature& ligature : kLigatures)
            if (ligature.code == unit) return ligature.letters;
    }
    return {{unit}, 1};
}

bool IsHyphenChar(std::uint16_t unit)
{
    return unit == 0x002D || unit == 0x2010 || unit == 0x2011 || unit == 0xFF0D;
}

bool IsPunctuationChar(std::uint16_t unit)
{
    if (unit < 0x0080) {
        return InRange(unit, 0x21, 0x2F) || InRange(unit, 0x3A, 0x40) ||
               InRange(unit, 0x5B, 0x60) || InRange(unit, 0x7B, 0x7E);
    }
    // The gaps between ranges matter: U+2028 to U+202F are separators, direction controls and a
    // space, and U+FF10 to U+FF19 are the fullwidth digits. U+FF0D is covered by IsHyphenChar.
    return unit == 0x00AD || IsHyphenChar(unit) || InRange(unit, 0x066A, 0x066D) ||
           InRange(unit, 0x2012, 0x2027) || InRange(unit, 0x2030, 0x204D) ||
           InRange(unit, 0x2190, 0x23FF) || InRange(unit, 0x3099, 0x309C) || unit == 0xFF0C ||
           unit == 0xFF0E || InRange(unit, 0xFF01, 0xFF0B) || unit == 0xFF0F ||
           InRange(unit, 0xFF1A, 0xFF20) || unit == 0xFF40 || InRange(unit, 0xFF5B, 0xFF5E);
}

}  // namespace PDF
}  // namespace mvn
