/*
 * Runs the layout engine over one page with all flags set and writes the resulting flows into the
 * text buffer it owns.
 */
#include "PDF/Text/PageTextPage.h"

#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/TextLayoutEngine.h"

namespace mvn {
namespace PDF {

PageTextPage::PageTextPage() : mp_text(std::make_unique<PageText>()) {}

PageTextPage::~PageTextPage() = default;

void PageTextPage::Extract(const Page& page)
{
    m_flags = 0xFFFFFFFFu;
    mp_text->Reset(m_flags);
    if (!page.IsValid()) {
        mp_page_object = nullptr;
        return;
    }
    mp_page_object = page.GetSDFObj();
    TextLayoutEngine engine;
    const std::unique_ptr<BlockFlow> flows = engine.ExtractPage(page, m_flags);
    // Null flows leave the buffer as Reset made it, without lines.
    if (flows) mp_text->Write(*flows, engine.GetCovers());
}

}  // namespace PDF
}  // namespace mvn
