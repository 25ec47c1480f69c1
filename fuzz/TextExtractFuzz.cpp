// Fuzz target of text extraction: the input is a PDF file. Up to 10 of its pages are extracted
// as the text search extracts them, and the first also with no flag set (clip rectangles and
// covering images followed); then the same pages are searched for a word and for a regular
// expression, collecting highlights and their quads. Errors of the toolkit are expected on damaged
// input; crashes, hangs and leaks are not. The written buffer must be consistent: one character
// number and one quad per text unit, and style runs that end at the last unit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TextLayoutEngine.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"

namespace {

constexpr int kPages = 10;

bool StartUp()
{
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    return true;
}

void Check(const mvn::PDF::PageText& text)
{
    const std::size_t units = text.GetText().size();
    if (text.GetCharNumbers().size() != units || text.GetQuads().size() != 8 * units) std::abort();
    const auto& runs = text.GetStyleRuns();
    if (!runs.empty() && runs.back().last != static_cast<std::int32_t>(units) - 1) std::abort();
}

// Searches the first pages for a pattern; every match must come from a page of the range, and
// the search must end (each page has finitely many matches).
void Search(mvn::PDF::PDFDoc& doc, const char* pattern, std::uint32_t mode)
{
    using namespace mvn;
    const int last = std::min(doc.GetPageCount(), kPages);
    if (last < 1) return;
    PDF::TextSearch search;
    search.SetCollectQuads(true);
    try {
        if (!search.Begin(UString(pattern, UString::e_utf8_bytes), doc,
                          mode | PDF::TextSearch::e_collect_highlights, last))
            return;
        int page = 0;
        UString result, context;
        PDF::HighlightSet highlights;
        std::vector<PDF::SelectionPiece> pieces;
        for (int runs = 0;
             search.Run(page, result, context, highlights) == PDF::TextSearch::e_search_found;
             ++runs) {
            if (page < 1 || page > last || runs > 100000) std::abort();
            for (const PDF::HighlightSet::Range& range : highlights.GetRanges())
                PDF::HighlightsToQuads(search.GetCharNumbers(), search.GetPageText(),
                                       search.GetQuads(), range, pieces);
            highlights.Clear();
            pieces.clear();
        }
    } catch (const std::exception&) {
        // Damaged pages, and regular expressions too complex for the text.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    static const bool started = StartUp();
    (void)started;
    try {
        PDF::PDFDoc doc(new Filters::ExtBufInputFilter(data, size));
        if (!doc.InitSecurityHandler()) return 0;
        PDF::PageTextPage page_text;
        int n = 0;
        for (PDF::PageIterator it = doc.PageBegin(); it != doc.PageEnd() && n < kPages;
             it.increment(), ++n) {
            try {
                page_text.Extract(*it);
                Check(page_text.GetText());
                if (n == 0) {
                    PDF::PageText text;
                    text.Reset(0);
                    PDF::TextLayoutEngine engine;
                    const auto flows = engine.ExtractPage(*it, 0);
                    if (flows) text.Write(*flows, engine.GetCovers());
                    Check(text);
                }
            } catch (const Common::Exception&) {
            }
        }
        Search(doc, "the", 0);
        Search(doc, "[a-z]+ing\\b", PDF::TextSearch::e_regex);
    } catch (const Common::Exception&) {
    }
    return 0;
}
