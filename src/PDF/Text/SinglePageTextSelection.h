#pragma once
// mvn::PDF::SinglePageTextSelection: the selected text of one page, as quads (eight numbers
// each, one per selected piece), as text and as XML text.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "PDF/Page.h"

namespace mvn {
namespace PDF {

class PageText;

class SinglePageTextSelection {
public:
    SinglePageTextSelection();
    SinglePageTextSelection(const SinglePageTextSelection&) = delete;
    SinglePageTextSelection& operator=(const SinglePageTextSelection&) = delete;
    ~SinglePageTextSelection();

    // The page number of the last piece, -1 before the first.
    int GetCurrentPage() const { return m_page_number; }
    // Adds a piece of page `page_number` (from 1), which shows `page`: its quad, and its text
    // after one space when the selected text does not already end with one (an empty text adds
    // only the quad). A page the page tree lists more than once has a selection at each of its
    // numbers.
    bool AddPiece(const double* quad, const UString& text, const Page& page, int page_number);
    // Empties quads and texts (keeping their storage) and forgets the page.
    void Recycle();
    // Appends the XML form of one unit to the XML text.
    void AppendXml(std::uint32_t unit);

    const std::vector<double>& GetQuads() const { return m_quads; }
    const std::vector<std::uint16_t>& GetText() const { return m_text; }
    const std::vector<char>& GetXmlText() const { return m_xml; }
    const Page& GetPage() const { return m_page; }

private:
    // Text of the page for interactive selection; made empty, read by no operation here.
    std::unique_ptr<PageText> mp_page_text;
    std::vector<std::uint16_t> m_text;
    std::vector<char> m_xml;
    Page m_page;
    int m_page_number = -1;
    char m_xml_buffer[27] = {};
    std::vector<double> m_quads;
};

}  // namespace PDF
}  // namespace mvn
