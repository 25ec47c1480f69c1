// Fuzz target of text search: the first byte chooses the mode (its low seven bits) and whether
// the search wraps (the high bit); the rest is the pattern, UTF-8. The document is fixed: three
// pages with hyphenated line ends, curly quotes, repeated words, punctuation and a page without
// text. Every pattern either fails to compile (an exception) or the search ends: a bounded
// number of matches, each inside its page's text, then a result other than "found".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"

namespace {

constexpr std::size_t kMaxPattern = 256;
// Far more than the fixed pages can hold: more matches than this means the search does not end.
constexpr int kMaxRuns = 20000;

std::string Page(int contents_object)
{
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 "
           "R >> >> /Contents " +
           std::to_string(contents_object) + " 0 R >>";
}

std::string Stream(const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const std::string& Document()
{
    static const std::string file = [] {
        const std::string one =
            "BT /F1 12 Tf 20 260 Td (The quick brown fox, \\(jumps\\) over the hyph-) Tj 0 -14 Td "
            "(enated  dog. A-B a-b \\223quoted\\224 it\\222s) Tj 0 -14 Td (aaaaaaaaaaaaaaaaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa) Tj ET";
        const std::string three =
            "BT /F1 10 Tf 20 260 Td (the end the end the end; fox-trot 12345 ...) Tj ET";
        return mvn::fuzz::WritePdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            Page(7),
            Page(8),
            Page(9),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            Stream(one),
            Stream("0 0 10 10 re f"),
            Stream(three),
        });
    }();
    return file;
}

bool StartUp()
{
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mvn;
    static const bool started = StartUp();
    (void)started;
    if (size < 2 || size > kMaxPattern + 1) return 0;
    const std::uint32_t mode = data[0] & 0x7f;
    const bool wrap = (data[0] & 0x80) != 0;
    // One document for all runs: searches only read it, and opening it again (fonts included)
    // would cost more than most searches.
    static PDF::PDFDoc& doc = *[] {
        const std::string& file = Document();
        auto* d = new PDF::PDFDoc(new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
        if (!d->InitSecurityHandler()) std::abort();
        return d;
    }();
    PDF::TextSearch search;
    search.SetWrap(wrap);
    search.SetCollectQuads(true);
    try {
        // Bytes that are not UTF-8 end here with the string's exception.
        const UString pattern(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                              UString::e_utf8_bytes);
        if (!search.Begin(pattern, doc, mode, doc.GetPageCount())) return 0;
        int page = 0;
        UString result, context;
        PDF::HighlightSet highlights;
        std::vector<PDF::SelectionPiece> pieces;
        for (int runs = 0;; ++runs) {
            if (runs == kMaxRuns) std::abort();  // the search does not end
            const int code = search.Run(page, result, context, highlights);
            if (code == PDF::TextSearch::e_search_page_end) continue;
            if (code != PDF::TextSearch::e_search_found) break;
            if (page < 1 || page > doc.GetPageCount()) std::abort();
            for (const PDF::HighlightSet::Range& range : highlights.GetRanges()) {
                if (range.page != page || range.first < 0 || range.count < 0) std::abort();
                pieces.clear();
                PDF::HighlightsToQuads(search.GetCharNumbers(), search.GetPageText(),
                                       search.GetQuads(), range, pieces);
            }
            highlights.Clear();
        }
    } catch (const std::exception&) {
        // Bytes that are not UTF-8, an invalid regular expression, or one too complex to match.
    }
    return 0;
}
