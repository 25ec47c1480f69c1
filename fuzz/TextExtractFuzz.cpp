// Fuzz target of text extraction: the input is a PDF file. Up to 10 of its pages are extracted
// as the text search extracts them, and the first also with no flag set (clip rectangles and
// covering images followed). Errors of the toolkit are expected on damaged input; crashes,
// hangs and leaks are not. The written buffer must be consistent: one character number and
// one quad per text unit, and style runs that end at the last unit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Common/Exception.h"
#include "DocumentFuzzUtil.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TextLayoutEngine.h"

namespace {

constexpr int kPages = 10;

void Check(const mvn::PDF::PageText& text)
{
    const std::size_t units = text.GetText().size();
    if (text.GetCharNumbers().size() != units || text.GetQuads().size() != 8 * units) std::abort();
    const auto& runs = text.GetStyleRuns();
    if (!runs.empty() && runs.back().last != static_cast<std::int32_t>(units) - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        const std::unique_ptr<PDF::PDFDoc> doc = mvn_fuzz::OpenFuzzDocument(data, size);
        if (!doc) return 0;
        PDF::PageTextPage page_text;
        int n = 0;
        for (PDF::PageIterator it = doc->PageBegin(); it != doc->PageEnd() && n < kPages;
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
    } catch (const Common::Exception&) {
    }
    return 0;
}
