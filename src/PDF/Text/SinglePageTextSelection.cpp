/*
 * Gathers the selected pieces of one page into a flat list of quads and one run of UTF-16 text,
 * while the XML text grows separately through AppendXml.
 */
#include "PDF/Text/SinglePageTextSelection.h"

#include <cstring>

#include "Common/XMLEscapeChar.h"
#include "PDF/Text/PageText.h"

namespace mvn {
namespace PDF {

SinglePageTextSelection::SinglePageTextSelection() : mp_page_text(std::make_unique<PageText>()) {}

SinglePageTextSelection::~SinglePageTextSelection() = default;

bool SinglePageTextSelection::AddPiece(const double* quad, const UString& text, const Page& page,
                                       int page_number)
{
    m_page = page;
    m_page_number = page_number;
    m_quads.insert(m_quads.end(), quad, quad + 8);
    if (!text.IsEmpty()) {
        if (!m_text.empty() && m_text.back() != 0x20) m_text.push_back(0x20);
        const Unicode* units = text.GetBuffer();
        m_text.insert(m_text.end(), units, units + text.GetLength());
    }
    return true;
}

void SinglePageTextSelection::Recycle()
{
    m_quads.clear();
    m_text.clear();
    m_xml.clear();
    m_page = Page();
    m_page_number = -1;
}

void SinglePageTextSelection::AppendXml(std::uint32_t unit)
{
    // Writing starts at offset 3, which leaves 24 of the buffer's 27 bytes for the escaped form
    // and its terminating zero. The zero only marks the length and is not copied into m_xml.
    char* out = m_xml_buffer + 3;
    Common::XMLEscapeChar(unit, out);
    m_xml.insert(m_xml.end(), out, out + std::strlen(out));
}

}  // namespace PDF
}  // namespace mvn
