#include "Platform/BidiAlgorithm.h"

#include <limits>
#include <string>

#include "Common/Exception.h"

namespace mvn {
namespace Platform {
namespace bidi {

namespace {

// Text in the library's units: each character's code units, and for each unit the position of
// its character.
struct Units {
    std::u16string text;
    std::vector<std::uint32_t> character;
};

Units ToUnits(std::u32string_view text, const char* function)
{
    // The library counts a text's units in 32 bits.
    MVN_ASSERT(text.size() <= std::size_t(std::numeric_limits<std::int32_t>::max() / 2), function,
               "Text too long for its directions to be resolved");
    Units units;
    units.text.reserve(text.size());
    units.character.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char32_t c = text[k];
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.text.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.text.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            units.character.push_back(std::uint32_t(k));
        } else {
            // A character beyond Unicode's range, as the replacement character.
            units.text.push_back(c > 0x10FFFF ? char16_t(0xFFFD) : char16_t(c));
        }
        units.character.push_back(std::uint32_t(k));
    }
    return units;
}

// A paragraph object of the library, closed with it.
class Paragraph {
public:
    Paragraph(const IcuLibrary& icu, const Units& units, UBiDiLevel level, UBiDiLevel* levels,
              const char* function)
        : m_icu(icu), m_function(function)
    {
        const std::int32_t n = std::int32_t(units.text.size());
        UErrorCode status = U_ZERO_ERROR;
        mp_bidi = m_icu.bidi_open(n, 0, &status);
        m_icu.bidi_set_paragraph(mp_bidi, units.text.data(), n, level, levels, &status);
        Check(status);
    }
    ~Paragraph()
    {
        if (mp_bidi) m_icu.bidi_close(mp_bidi);
    }
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    UBiDi* Get() const { return mp_bidi; }
    const UBiDiLevel* Levels() const
    {
        UErrorCode status = U_ZERO_ERROR;
        const UBiDiLevel* levels = m_icu.bidi_levels(mp_bidi, &status);
        Check(status);
        return levels;
    }
    void Check(UErrorCode status) const
    {
        MVN_ASSERT(U_SUCCESS(status), m_function,
                   "The directions of a paragraph could not be resolved");
    }

private:
    const IcuLibrary& m_icu;
    const char* m_function;
    UBiDi* mp_bidi = nullptr;
};

}  // namespace

bool IsRightToLeft(std::u32string_view text, const IcuLibrary* library)
{
    const char* const function = "mvn::Platform::bidi::IsRightToLeft";
    const IcuLibrary& icu = RequireIcu(library, function);
    if (text.empty()) return false;
    const Paragraph paragraph(icu, ToUnits(text, function), UBIDI_DEFAULT_LTR, nullptr, function);
    return (icu.bidi_paragraph_level(paragraph.Get()) & 1) != 0;
}

std::vector<std::uint8_t> Levels(std::u32string_view text, bool rtl, const IcuLibrary* library)
{
    const char* const function = "mvn::Platform::bidi::Levels";
    const IcuLibrary& icu = RequireIcu(library, function);
    std::vector<std::uint8_t> levels(text.size());
    if (text.empty()) return levels;
    const Units units = ToUnits(text, function);
    const Paragraph paragraph(icu, units, rtl ? 1 : 0, nullptr, function);
    const UBiDiLevel* resolved = paragraph.Levels();
    // Each character's level is its first unit's.
    for (std::size_t u = units.text.size(); u-- > 0;) levels[units.character[u]] = resolved[u];
    return levels;
}

std::vector<std::uint32_t> ReorderLine(std::u32string_view line, bool rtl, std::uint8_t* levels,
                                       const IcuLibrary* library)
{
    const char* const function = "mvn::Platform::bidi::ReorderLine";
    const IcuLibrary& icu = RequireIcu(library, function);
    std::vector<std::uint32_t> order;
    if (line.empty()) return order;
    const Units units = ToUnits(line, function);
    const std::size_t n = units.text.size();
    // The line as a paragraph whose levels are the ones given: the library takes them as they
    // are and sets those of the blanks that end the line to the paragraph's. It takes none
    // deeper than the deepest explicit level, 125, while a paragraph resolves a letter or a
    // number inside that level to 126: such a level goes in as 124, of its direction, which
    // has no part in which blanks end the line, and keeps its own value unless the library set
    // it to another. The line's order is that of the levels so set, a level of 126 too.
    std::vector<UBiDiLevel> given(n);
    for (std::size_t u = 0; u < n; ++u) {
        const UBiDiLevel level = levels[units.character[u]];
        given[u] =
            UBiDiLevel((level > UBIDI_MAX_EXPLICIT_LEVEL ? UBIDI_MAX_EXPLICIT_LEVEL - 1 : level) |
                       UBIDI_LEVEL_OVERRIDE);
    }
    std::vector<UBiDiLevel> line_levels(n);
    {
        const Paragraph paragraph(icu, units, rtl ? 1 : 0, given.data(), function);
        const UBiDiLevel* resolved = paragraph.Levels();
        for (std::size_t u = 0; u < n; ++u) {
            const UBiDiLevel level = UBiDiLevel(resolved[u] & ~UBIDI_LEVEL_OVERRIDE);
            const UBiDiLevel taken = UBiDiLevel(given[u] & ~UBIDI_LEVEL_OVERRIDE);
            line_levels[u] = level == taken ? UBiDiLevel(levels[units.character[u]]) : level;
        }
    }
    std::vector<std::int32_t> map(n);
    icu.bidi_reorder_visual(line_levels.data(), std::int32_t(n), map.data());
    // A character beyond the first plane is drawn once, where its first unit in the map is.
    order.reserve(line.size());
    std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
    for (const std::int32_t u : map) {
        const std::uint32_t k = units.character[std::size_t(u)];
        if (k == last) continue;
        order.push_back(k);
        last = k;
    }
    for (std::size_t u = 0; u < n; ++u) levels[units.character[u]] = std::uint8_t(line_levels[u]);
    return order;
}

char32_t Mirror(char32_t c, const IcuLibrary* library)
{
    const IcuLibrary& icu = RequireIcu(library, "mvn::Platform::bidi::Mirror");
    return c > 0x10FFFF ? c : char32_t(icu.mirror(UChar32(c)));
}

}  // namespace bidi
}  // namespace Platform
}  // namespace mvn
