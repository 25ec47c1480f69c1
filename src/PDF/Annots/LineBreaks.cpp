#include "PDF/Annots/LineBreaks.h"

#include "Platform/LineBreakAlgorithm.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The character whose last unit is unit i.
char32_t Ending(const char16_t* text, std::size_t i)
{
    if (IsLow(text[i]) && i > 0 && IsHigh(text[i - 1]))
        return 0x10000 + ((char32_t(text[i - 1]) - 0xD800) << 10) + (text[i] - 0xDC00);
    return text[i];
}

// The character whose first unit is unit i.
char32_t Starting(const char16_t* text, std::size_t n, std::size_t i)
{
    if (IsHigh(text[i]) && i + 1 < n && IsLow(text[i + 1]))
        return 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    return text[i];
}

}  // namespace

bool EndsLine(Unicode u) { return EndsParagraph(u) || u == 0x2028; }

bool EndsParagraph(Unicode u) { return u == 10 || u == 13 || u == 0x85 || u == 0x2029; }

bool BreaksBetweenCharacters(char32_t c)
{
    if (c < 0x2E80) return false;
    if (c <= 0x312F) return true;  // radicals, CJK punctuation, kana, bopomofo
    if (c < 0x3190) return false;  // Hangul letters
    if (c <= 0x4DBF) return true;  // kana and stroke extensions, enclosed and compatibility forms
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    if (c >= 0xF900 && c <= 0xFAFF) return true;
    if ((c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE4F)) return true;
    // Full-width forms and half-width katakana, not the half-width Hangul.
    if ((c >= 0xFF00 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFEF)) return true;
    if (c >= 0x1B000 && c <= 0x1B16F) return true;  // kana supplements
    return c >= 0x20000 && c <= 0x3FFFF;            // ideographs beyond the first plane
}

std::vector<BreakAfter> CharacterBreaks(const char16_t* text, std::size_t n)
{
    std::vector<BreakAfter> breaks;
    bool any = false;
    for (std::size_t i = 0; i < n && !any; ++i) any = BreaksBetweenCharacters(Starting(text, n, i));
    if (!any) return breaks;
    const std::vector<Platform::linebreak::After> after = Platform::linebreak::Breaks(text, n);
    breaks.assign(n, BreakAfter::e_rule);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (IsHigh(text[i]) && IsLow(text[i + 1])) {
            breaks[i] = BreakAfter::e_forbidden;  // inside a character
            continue;
        }
        const char32_t before = Ending(text, i);
        const char32_t next = Starting(text, n, i + 1);
        if (EndsLine(text[i]) || EndsLine(text[i + 1])) continue;
        if (!BreaksBetweenCharacters(before) && !BreaksBetweenCharacters(next)) continue;
        breaks[i] = after[i] == Platform::linebreak::After::e_allowed ? BreakAfter::e_allowed
                                                                      : BreakAfter::e_forbidden;
    }
    return breaks;
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
