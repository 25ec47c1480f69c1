#pragma once
// mvn::PDF::TextSelectionData: the text selection of a document view, page by page, with a
// small cache of page objects kept for reuse; and HighlightsToQuads, which turns the character
// ranges a text search reports into selected pieces, one quad per stretch of neighbouring
// characters on one line.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "PDF/Page.h"
#include "PDF/Text/SinglePageTextSelection.h"
#include "PDF/Text/TextSearch.h"

namespace mvn {
namespace PDF {

struct SelectionPiece {
    int page = 0;
    UString text;
    double quad[8] = {};
};

class TextSelectionData {
public:
    using PagePtr = std::shared_ptr<SinglePageTextSelection>;

    TextSelectionData();
    TextSelectionData(const TextSelectionData&) = delete;
    TextSelectionData& operator=(const TextSelectionData&) = delete;
    ~TextSelectionData();

    bool HasSelection() const { return !m_pages.empty(); }
    // The lowest and highest selected page numbers, -1 without a selection.
    int GetFirstPage() const;
    int GetLastPage() const;
    bool HasPage(int n) const { return m_pages.count(n) != 0; }
    // The selection of page n, empty when it has none.
    PagePtr FindPage(int n) const;
    const std::vector<double>& GetQuads(int n) const;
    const std::vector<std::uint16_t>& GetText(int n) const;
    const std::vector<char>& GetXmlText(int n) const;

    // Stores a page object under its page number; throws when the page is already selected.
    void InsertPage(const PagePtr& p);
    // The cached object of page n, recycled, or a new one stored in the cache.
    PagePtr GetCachedPage(int n);
    // Adds a piece to the selection of page `page_number` (from 1), which shows `page`.
    bool AddPiece(const double* quad, const UString& text, const Page& page, int page_number);
    // Ends the selection, keeping up to `limit` page objects (lowest page numbers first)
    // cached for reuse.
    void TrimCache(int limit);
    void ClearCache() { m_cache.clear(); }
    std::size_t GetCacheSize() const { return m_cache.size(); }
    const std::map<int, PagePtr>& GetCache() const { return m_cache; }

private:
    std::map<int, PagePtr> m_pages;
    std::map<int, PagePtr> m_cache;
    std::vector<double> m_no_quads;
    std::vector<std::uint16_t> m_no_text;
    std::vector<char> m_no_xml;
};

// Turns one highlight range into pieces: for each character number of the range, the last
// page-text unit that has it (an expanded ligature gives several units one number), merged
// into the previous piece's quad when it continues that piece on its line, else a new piece.
// char_numbers, page_text and quads are a search's arrays of the loaded page.
void HighlightsToQuads(const std::vector<std::int32_t>& char_numbers,
                       const std::vector<std::uint16_t>& page_text,
                       const std::vector<double>& quads, const HighlightSet::Range& range,
                       std::vector<SelectionPiece>& pieces);

}  // namespace PDF
}  // namespace mvn
