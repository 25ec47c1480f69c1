#include "Platform/BidiAlgorithm.h"

#include <limits>
#include <string>

#include "Common/Exception.h"

namespace mvn {
namespace Platform {
namespace bidi {

namespace {

const char* const kParagraphFunction = "mvn::Platform::bidi::Paragraph";

// True for a character the rules take for the end of a paragraph.
bool SeparatesParagraphs(char32_t c)
{
    return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

// An object of the library, closed with it.
class Object {
public:
    explicit Object(const IcuLibrary& icu) : m_icu(icu)
    {
        UErrorCode status = U_ZERO_ERROR;
        mp_bidi = m_icu.bidi_open(0, 0, &status);
        Check(status);
    }
    ~Object()
    {
        if (mp_bidi) m_icu.bidi_close(mp_bidi);
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    UBiDi* Get() const { return mp_bidi; }
    UBiDi* Release()
    {
        UBiDi* bidi = mp_bidi;
        mp_bidi = nullptr;
        return bidi;
    }
    static void Check(UErrorCode status)
    {
        MVN_ASSERT(U_SUCCESS(status), kParagraphFunction,
                   "The directions of a paragraph could not be resolved");
    }

private:
    const IcuLibrary& m_icu;
    UBiDi* mp_bidi = nullptr;
};

}  // namespace

bool IsRightToLeft(std::u32string_view text, const IcuLibrary* library)
{
    RequireIcu(library, "mvn::Platform::bidi::IsRightToLeft");
    return Paragraph(text, std::nullopt, library).IsRightToLeft();
}

std::vector<std::uint8_t> Levels(std::u32string_view text, bool rtl, const IcuLibrary* library)
{
    RequireIcu(library, "mvn::Platform::bidi::Levels");
    return Paragraph(text, rtl, library).GetLevels();
}

Paragraph::Paragraph(std::u32string_view text, std::optional<bool> rtl, const IcuLibrary* library)
    : m_icu(RequireIcu(library, kParagraphFunction)), m_rtl(rtl.value_or(false))
{
    // The library counts a text's units in 32 bits.
    MVN_ASSERT(text.size() <= std::size_t(std::numeric_limits<std::int32_t>::max() / 2),
               kParagraphFunction, "Text too long for its directions to be resolved");
    m_text.reserve(text.size());
    m_character.reserve(text.size());
    m_first_unit.reserve(text.size() + 1);
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char32_t c = text[k];
        m_first_unit.push_back(std::uint32_t(m_text.size()));
        if (c >= 0x10000 && c <= 0x10FFFF) {
            m_text.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            m_text.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            m_character.push_back(std::uint32_t(k));
        } else if (SeparatesParagraphs(c)) {
            m_text.push_back(u'\u001F');
        } else {
            // A character beyond Unicode's range, as the replacement character.
            m_text.push_back(c > 0x10FFFF ? char16_t(0xFFFD) : char16_t(c));
        }
        m_character.push_back(std::uint32_t(k));
    }
    m_first_unit.push_back(std::uint32_t(m_text.size()));
    m_levels.assign(text.size(), m_rtl ? 1 : 0);
    if (text.empty()) return;
    Object bidi(m_icu);
    UErrorCode status = U_ZERO_ERROR;
    m_icu.bidi_set_paragraph(bidi.Get(), m_text.data(), std::int32_t(m_text.size()),
                             rtl ? UBiDiLevel(*rtl ? 1 : 0) : UBiDiLevel(UBIDI_DEFAULT_LTR),
                             nullptr, &status);
    Object::Check(status);
    m_rtl = (m_icu.bidi_paragraph_level(bidi.Get()) & 1) != 0;
    const UBiDiLevel* resolved = m_icu.bidi_levels(bidi.Get(), &status);
    Object::Check(status);
    // Each character's level is its first unit's.
    for (std::size_t u = m_text.size(); u-- > 0;)
        m_levels[m_character[u]] = std::uint8_t(resolved[u] & ~UBIDI_LEVEL_OVERRIDE);
    mp_bidi = bidi.Release();
}

Paragraph::~Paragraph()
{
    if (mp_bidi) m_icu.bidi_close(mp_bidi);
}

std::vector<std::uint32_t> Paragraph::LineOrder(std::size_t first, std::size_t last,
                                                std::vector<std::uint8_t>& levels) const
{
    std::vector<std::uint32_t> order;
    last = std::min(last, m_levels.size());
    levels.clear();
    if (first >= last) return order;
    const std::int32_t start = std::int32_t(m_first_unit[first]);
    const std::int32_t limit = std::int32_t(m_first_unit[last]);
    const std::size_t n = std::size_t(limit - start);
    // A line of the paragraph: the library sets the levels of the blanks and isolates that end
    // it to the paragraph's, and orders it by its levels, 126 too (a letter or a number inside
    // the deepest isolate or embedding).
    Object line(m_icu);
    UErrorCode status = U_ZERO_ERROR;
    m_icu.bidi_set_line(mp_bidi, start, limit, line.Get(), &status);
    Object::Check(status);
    std::vector<std::int32_t> map(n);
    m_icu.bidi_visual_map(line.Get(), map.data(), &status);
    const UBiDiLevel* line_levels = m_icu.bidi_levels(line.Get(), &status);
    Object::Check(status);
    levels.assign(last - first, 0);
    for (std::size_t u = n; u-- > 0;)
        levels[m_character[std::size_t(start) + u] - first] =
            std::uint8_t(line_levels[u] & ~UBIDI_LEVEL_OVERRIDE);
    // A character beyond the first plane is drawn once, where its first unit in the map is.
    order.reserve(last - first);
    std::uint32_t previous = std::numeric_limits<std::uint32_t>::max();
    for (const std::int32_t u : map) {
        const std::uint32_t k = std::uint32_t(m_character[std::size_t(start + u)] - first);
        if (k == previous) continue;
        order.push_back(k);
        previous = k;
    }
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
