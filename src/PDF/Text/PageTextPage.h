#pragma once
// mvn::PDF::PageTextPage: the text of one page as the text search reads it: extracted with
// every extraction flag set (clipping and covers ignored, duplicates removed, punctuation kept
// in words, ligatures expanded, invisible text kept).

#include <cstdint>
#include <memory>

#include "PDF/Page.h"
#include "PDF/Text/PageText.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class PageTextPage {
public:
    PageTextPage();
    PageTextPage(const PageTextPage&) = delete;
    PageTextPage& operator=(const PageTextPage&) = delete;
    ~PageTextPage();

    // Replaces the buffer's contents with the page's text (an empty buffer for a page that is
    // not valid). Errors of reading the page propagate; the buffer is then left empty or
    // partly written.
    void Extract(const Page& page);

    const PageText& GetText() const { return *mp_text; }
    // The page dictionary of the last Extract; null when the page was not valid.
    SDF::Obj* GetPageObject() const { return mp_page_object; }
    std::uint32_t GetFlags() const { return m_flags; }

private:
    std::unique_ptr<PageText> mp_text;
    SDF::Obj* mp_page_object = nullptr;
    std::uint32_t m_flags = 0xFFFFFFFFu;
};

}  // namespace PDF
}  // namespace mvn
