#pragma once
// mvn::PDF::TextSearch: finds a plain string or a regular expression in the pages of a
// document, page by page, forward or backward, as whole words or not, with or without case.
// Each page is extracted with every extraction flag set and searched in a normalised copy of
// its text where line-end hyphenation and line breaks are undone, so that a word broken across
// two lines is found as one word. Matches come back with their page number, their text,
// optionally some context and optionally the matched characters as highlight ranges.

#include <boost/regex.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"

namespace mvn {
namespace PDF {

class PDFDoc;

// A set of matched character ranges (page number, first character number, count), ordered and
// without duplicates, with a read position.
class HighlightSet {
public:
    struct Range {
        int page = 0;
        int first = 0;
        int count = 0;
        auto operator<=>(const Range&) const = default;
    };

    void Add(int page, int first, int count);
    void Clear();
    std::size_t GetCount() const { return m_ranges.size(); }
    bool IsEmpty() const { return m_ranges.empty(); }
    const std::set<Range>& GetRanges() const { return m_ranges; }
    // Reading in order: Begin() goes back to the first range, Next() gives the range at the
    // read position and moves on; false after the last.
    void Begin() { m_read = m_ranges.begin(); }
    bool Next(Range& range);

private:
    std::set<Range> m_ranges;
    std::set<Range>::const_iterator m_read = m_ranges.begin();
};

class TextSearch {
public:
    enum Mode : std::uint32_t {
        e_regex = 1,
        e_match_case = 2,
        e_whole_words = 4,
        e_backward = 8,
        e_stop_at_page_end = 16,
        e_collect_highlights = 32,
        e_collect_context = 64
    };
    enum ResultCode {
        e_search_done = 0,
        e_search_page_end = 1,
        e_search_found = 2,
        e_search_stopped = 3,
        e_search_suspended = 4
    };

    TextSearch();
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;
    ~TextSearch();

    // Starts a search of pages 1 … last_page of doc. False (nothing started) for an empty
    // pattern, a document without pages or a last page outside 1 … page count. Throws for an
    // invalid regular expression.
    bool Begin(const UString& pattern, PDFDoc& doc, std::uint32_t mode, int last_page);
    // Sets the pattern: curly double quotes and the right single quote become straight ones,
    // runs of spaces one space. Throws "Invalid regular expression encountered: ..." for a
    // regular expression that does not compile. False for an empty pattern.
    bool SetPattern(const UString& pattern);
    // Changes the mode between runs, keeping the loaded page and position where it can.
    void SetMode(std::uint32_t mode);
    std::uint32_t GetMode() const { return m_mode; }
    // Moves to page n (1-based) and starts there; a negative n makes the search
    // uninitialised. With skip_loading the page is loaded by the next Run.
    void SetCurrentPage(int n, bool skip_loading);
    // -1 before Begin, 0 past the range, else the number of the page under search.
    int GetPageNumber() const;

    // Searches on from the stored page and position. Returns a ResultCode; page is the page
    // of a match or of a page end, result the matched text, context the text around it.
    int Run(int& page, UString& result, UString& context, HighlightSet& highlights);

    // Flags for another thread: Run returns e_search_stopped / e_search_suspended.
    void Stop();
    void Suspend();
    bool IsStopped() const;
    // Clears both flags (after a failure, so that the next Run is not cut short).
    void ClearFlags();
    const UString& GetPattern() const { return m_pattern; }

    // A page that a progressive download has not delivered yet carries this key; Run
    // suspends there (e_search_suspended) instead of taking the page as one without text.
    static constexpr const char* kPlaceholderKey = "MorvaneDummy";
    static bool IsPlaceholderPage(const Page& page);

    // When set, a search that reaches the end of the range continues at its other end until it
    // comes back to the page where it started.
    void SetWrap(bool wrap) { m_wrap = wrap; }
    // When set (with e_collect_highlights), each page-text unit's quad is kept too.
    void SetCollectQuads(bool collect) { m_collect_quads = collect; }

    // The loaded page: its text, the character number of each unit (with
    // e_collect_highlights; -1 space, -2 line break) and eight quad values per unit (with
    // e_collect_highlights and collected quads).
    const std::vector<std::uint16_t>& GetPageText() const { return m_page_text; }
    const std::vector<std::int32_t>& GetCharNumbers() const { return m_char_numbers; }
    const std::vector<double>& GetQuads() const { return m_quads; }

    // True for a word delimiter: the fixed set, white space and punctuation.
    bool IsDelimiter(std::uint16_t unit) const;
    // The hyphen forms that line-end hyphenation and patterns may use.
    static bool IsSearchHyphen(std::uint16_t unit);
    // U+201C and U+201D become '"', U+2019 becomes '\''.
    static std::uint16_t NormalizeQuote(std::uint16_t unit);

private:
    struct Match {
        std::size_t s = 0;
        std::size_t e = 0;
    };

    bool LoadPage();
    // Loads the page again keeping the position's index (the end when there is no text).
    void ReloadKeepingPosition();
    void LowerCaseSearchable();
    bool FindInPage(Match& match);
    bool Accept(const Match& match) const;
    bool InHyphenSet(std::ptrdiff_t index) const;
    bool TakeMatch(int page_number, UString& result, UString& context, HighlightSet& highlights);
    void CollectContext(std::size_t start, std::size_t end, UString& context) const;
    void CollectHighlights(int page_number, std::size_t start, std::size_t end,
                           HighlightSet& highlights) const;
    bool PageLoaded() const { return m_loaded; }
    std::size_t End() const { return m_searchable.size(); }

    bool m_initialised = false;
    PDFDoc* mp_doc = nullptr;
    std::uint32_t m_mode = e_match_case | e_whole_words;
    std::set<std::uint16_t> m_delimiters;
    mutable std::mutex m_lock;
    bool m_stop = false;
    bool m_suspend = false;
    int m_last_page = 0;
    int m_pages_visited = 0;
    bool m_wrap = false;
    // The page searched now, the first and the last page to search, the position after the
    // last, and the page the search began on.
    PageIterator m_current, m_first, m_last, m_end, m_start_marker;
    // Where the next attempt begins; End() means the page is finished; npos matches no place,
    // so that the first Run loads the current page without moving on.
    std::size_t m_position = std::string::npos;
    bool m_page_end_reported = false;
    bool m_loaded = false;
    std::vector<std::uint16_t> m_page_text;
    // One wchar_t per UTF-16 unit (surrogates kept apart), so that regular-expression match
    // positions index the text directly.
    std::wstring m_searchable;
    std::vector<std::int32_t> m_position_map;
    std::vector<std::int32_t> m_char_numbers;
    std::vector<bool> m_absent_numbers;
    std::unique_ptr<boost::wregex> mp_regex;
    std::wstring m_search_string;
    bool m_literal_hyphens = false;
    UString m_pattern;
    std::set<std::ptrdiff_t> m_line_end_hyphens;
    std::set<std::ptrdiff_t> m_inner_hyphens;
    std::set<std::ptrdiff_t> m_pattern_hyphens;
    std::vector<double> m_quads;
    bool m_collect_quads = false;
};

}  // namespace PDF
}  // namespace mvn
