/*
 * Builds word fragments one character at a time, widening their bounds along the way, and compares
 * fragments by their text alone.
 */
#include "PDF/Text/WordFrag.h"

namespace mvn {
namespace PDF {

void WordFrag::AddChar(const Quad& quad, const Rect& box, std::uint16_t unicode,
                       std::int32_t char_number)
{
    // Uniting with the bounds left over from before Clear could stretch the fragment over an area
    // without characters.
    if (m_chars.empty()) {
        m_box = box;
        m_quad = quad;
    } else {
        UniteBox(box, m_box);
        UniteQuad(quad, m_quad);
    }
    m_chars.push_back(FragChar{box, quad, unicode, char_number});
}

void WordFrag::Clear()
{
    m_chars.clear();
    m_flags = 0;
}

bool WordFrag::SameChars(const WordFrag& a, const WordFrag& b)
{
    if (a.m_chars.size() != b.m_chars.size()) return false;
    for (std::size_t i = 0; i < a.m_chars.size(); ++i)
        if (a.m_chars[i].unicode != b.m_chars[i].unicode) return false;
    return true;
}

}  // namespace PDF
}  // namespace mvn
