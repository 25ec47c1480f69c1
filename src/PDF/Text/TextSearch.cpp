/*
 * Searches a document page by page for a literal string or a regular expression, forward or
 * backward, and hands out one match per Run call. Begin must come first. LoadPage turns a page
 * into two strings, m_searchable for matching and m_page_text for results, joined by
 * m_position_map. FindInPage proposes candidates, Accept filters them, and TakeMatch translates
 * the survivor into page text, context and highlights. m_position carries the search from one Run
 * to the next: an index into m_searchable, End() when the page is finished, npos when it has yet
 * to be loaded.
 */
#include "PDF/Text/TextSearch.h"

#include <algorithm>
#include <exception>

#include "Common/Exception.h"
#include "Common/UnicodeUtils.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TextChars.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

constexpr std::uint16_t kLineBreak = 0x0A;
constexpr std::uint16_t kSpace = 0x20;
// Units examined before a match for its context, and delimiters counted after it.
constexpr int kContextBefore = 30;
constexpr int kContextDelimitersAfter = 10;

// Maps one unit to exactly one unit, so lower-casing m_searchable in place never shifts its
// indices and m_position_map stays valid.
std::uint16_t LowerUnit(std::uint16_t unit)
{
    UString s(static_cast<Unicode>(unit));
    s.ToLower();
    return static_cast<std::uint16_t>(s.GetAt(0));
}

// Replaces out rather than adding to it. The range is half-open, and an empty or reversed one
// gives an empty string.
void AppendUnits(UString& out, const std::vector<std::uint16_t>& text, std::size_t from,
                 std::size_t to, bool breaks_as_spaces)
{
    std::vector<Unicode> units;
    units.reserve(to > from ? to - from : 0);
    for (std::size_t i = from; i < to; ++i) {
        const std::uint16_t u = text[i];
        units.push_back(static_cast<Unicode>(breaks_as_spaces && u == kLineBreak ? kSpace : u));
    }
    out = UString(units.data(), units.size());
}

}  // namespace

// HighlightSet --------------------------------------------------------------------------------

void HighlightSet::Add(int page, int first, int count)
{
    // Adding a range also rewinds the read cursor, so a Next loop starts over after any Add.
    m_ranges.insert(Range{page, first, count});
    m_read = m_ranges.begin();
}

void HighlightSet::Clear()
{
    m_ranges.clear();
    m_read = m_ranges.begin();
}

// Copies out the range at the cursor and moves on. At the end it leaves range untouched and keeps
// returning false until Add or Clear resets the cursor.
bool HighlightSet::Next(Range& range)
{
    if (m_read == m_ranges.end()) return false;
    range = *m_read++;
    return true;
}

// TextSearch ----------------------------------------------------------------------------------

TextSearch::TextSearch()
{
    // IsDelimiter accepts these units besides white space and punctuation. The hyphen 0x2D is
    // among them, so where hyphens stay in m_searchable, "op" counts as a whole word in "co-op".
    for (std::uint16_t u : {0x20, 0x0A, 0x2E, 0x2C, 0x3F, 0x3A, 0x3B, 0x22, 0x27, 0x3C, 0x3E, 0x60,
                            0x7E, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x28, 0x29, 0x5B, 0x5D,
                            0x7B, 0x7D, 0x7C, 0x5F, 0x5C, 0x2D, 0x3D, 0x2B, 0x2F, 0x2A})
        m_delimiters.insert(u);
}

TextSearch::~TextSearch() = default;

bool TextSearch::IsDelimiter(std::uint16_t unit) const
{
    return m_delimiters.count(unit) != 0 || Common::IsUnicodeWhiteSpace(unit) ||
           IsPunctuationChar(unit);
}

// SetPattern and LoadPage must agree on this list, since both take these units out of the strings
// they compare. Dashes such as 0x2013 are not in it and are matched like ordinary characters.
bool TextSearch::IsSearchHyphen(std::uint16_t unit)
{
    return unit == 0x2D || unit == 0xAD || unit == 0x2010 || unit == 0x2011 || unit == 0xFF0D;
}

// Applied to the pattern and to m_searchable but not to m_page_text, so a straight quote finds a
// curly one and the result still shows the page's own character.
std::uint16_t TextSearch::NormalizeQuote(std::uint16_t unit)
{
    if (unit == 0x201C || unit == 0x201D) return 0x22;
    if (unit == 0x2019) return 0x27;
    return unit;
}

// Run polls this flag on entry and after each page without a match, so a page being read is
// finished first. Run also clears it when it starts, so a request counts only while a Run is in
// progress.
void TextSearch::Stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
}

// Noticed at the head of Run's page loop. The position is kept, so the next Run goes on from where
// this one left off.
void TextSearch::Suspend()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_suspend = true;
}

void TextSearch::ClearFlags()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = false;
    m_suspend = false;
}

bool TextSearch::IsPlaceholderPage(const Page& page)
{
    SDF::Obj* dict = page.GetSDFObj();
    return dict && dict->IsDict() && dict->FindObj(kPlaceholderKey) != nullptr;
}

bool TextSearch::IsStopped() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stop;
}

// Prepares a search of pages 1 to last_page, starting at last_page when searching backward. m_mode
// has to be set before SetPattern, which reads it to choose between a regular expression and a
// literal string.
bool TextSearch::Begin(const UString& pattern, PDFDoc& doc, std::uint32_t mode, int last_page)
{
    const int page_count = doc.GetPageCount();
    if (page_count <= 0 || pattern.IsEmpty() || last_page < 1) return false;
    mp_doc = &doc;
    m_mode = mode;
    if (!SetPattern(pattern)) return false;
    if (last_page > page_count) return false;
    m_last_page = last_page;
    m_pages_visited = 0;
    m_first = doc.GetPageIterator(1);
    // A tree that holds fewer pages than it counts is searched up to the last page it holds.
    m_last = doc.GetLastPageIterator(last_page);
    // m_end is the exclusive bound, one step past the last page searched; it is not moved when
    // m_last is already the end of the document.
    m_end = m_last;
    if (m_end != doc.PageEnd()) ++m_end;
    m_current = (m_mode & e_backward) ? m_last : m_first;
    m_start_marker = m_current;
    m_searchable.clear();
    m_page_text.clear();
    m_position_map.clear();
    m_char_numbers.clear();
    m_absent_numbers.clear();
    m_quads.clear();
    m_line_end_hyphens.clear();
    m_inner_hyphens.clear();
    m_loaded = false;
    m_initialised = true;
    m_page_end_reported = false;
    // npos differs from End(), so the first Run loads m_current instead of stepping past it.
    m_position = std::string::npos;
    return true;
}

// Normalises quotes, collapses runs of spaces ("a  b" becomes "a b") and then builds either
// mp_regex or m_search_string from the current m_mode. A change of the regex or case flag
// therefore needs another call.
bool TextSearch::SetPattern(const UString& pattern)
{
    if (pattern.IsEmpty()) return false;
    std::vector<Unicode> norm;
    norm.reserve(pattern.GetLength());
    for (std::size_t i = 0; i < pattern.GetLength(); ++i) {
        const Unicode u = static_cast<Unicode>(NormalizeQuote(pattern.GetAt(i)));
        if (u == kSpace && !norm.empty() && norm.back() == kSpace) continue;
        norm.push_back(u);
    }
    m_pattern = UString(norm.data(), norm.size());
    mp_regex.reset();

    if (m_mode & e_regex) {
        const std::wstring wide(norm.begin(), norm.end());
        boost::regex_constants::syntax_option_type flags = boost::regex_constants::perl;
        if (!(m_mode & e_match_case)) flags |= boost::regex_constants::icase;
        std::string message;
        try {
            mp_regex = std::make_unique<boost::wregex>(wide, flags);
        } catch (const std::exception& e) {
            message = std::string("Invalid regular expression encountered: ") + e.what();
        } catch (...) {
            message = "Invalid regular expression encountered.";
        }
        // A pattern that does not compile leaves mp_regex null, which Run checks before it
        // searches.
        if (!message.empty()) {
            mp_regex.reset();
            MVN_ASSERT(false, "mvn::PDF::TextSearch::SetPattern", message.c_str());
        }
        return true;
    }

    m_pattern_hyphens.clear();
    m_search_string.clear();
    for (Unicode u : norm) {
        // Hyphens leave the search string and are remembered by the index of the unit before them.
        // "co-op" becomes "coop" with hyphen index 1, and a leading hyphen gets -1. LoadPage
        // records page hyphens by the same convention, so Accept can compare the two by adding the
        // match start.
        if (IsSearchHyphen(u)) {
            m_pattern_hyphens.insert(static_cast<std::ptrdiff_t>(m_search_string.size()) - 1);
            continue;
        }
        m_search_string.push_back(static_cast<wchar_t>(u));
    }
    if (!(m_mode & e_match_case))
        for (wchar_t& c : m_search_string)
            c = static_cast<wchar_t>(LowerUnit(static_cast<std::uint16_t>(c)));
    const bool was_literal = m_literal_hyphens;
    // A pattern made up of hyphens alone would leave nothing to look for, so it is searched
    // literally, and LoadPage then has to keep hyphens in m_searchable.
    if (m_search_string.empty()) {
        m_search_string.assign(norm.begin(), norm.end());
        m_pattern_hyphens.clear();
        m_literal_hyphens = true;
    } else {
        m_literal_hyphens = false;
    }
    // The loaded page was built under the other hyphen rule, so its m_searchable no longer suits
    // the pattern.
    if (was_literal != m_literal_hyphens && PageLoaded()) ReloadKeepingPosition();
    return true;
}

// The position is an index into m_searchable and is only clamped to the new length. A page that
// yields no text gets End(), which makes Run move on.
void TextSearch::ReloadKeepingPosition()
{
    const std::size_t keep = m_position;
    if (!LoadPage() || m_searchable.empty())
        m_position = End();
    else
        m_position = keep == std::string::npos ? keep : std::min(keep, End());
}

void TextSearch::LowerCaseSearchable()
{
    for (wchar_t& c : m_searchable)
        c = static_cast<wchar_t>(LowerUnit(static_cast<std::uint16_t>(c)));
}

// Applies a new mode in the middle of a search, redoing just what the changed flags affect: the
// pattern for regex and case, the page for regex and highlights, the position for direction.
void TextSearch::SetMode(std::uint32_t mode)
{
    const std::uint32_t changed = m_mode ^ mode;
    m_mode = mode;
    bool reloaded = false;
    if (changed & e_regex) {
        SetPattern(m_pattern);
        if (PageLoaded()) {
            ReloadKeepingPosition();
            reloaded = true;
        }
    } else if (changed & e_match_case) {
        SetPattern(m_pattern);
    }
    if (!PageLoaded()) return;
    if ((changed & e_collect_highlights) && !reloaded) {
        ReloadKeepingPosition();
        reloaded = true;
    }
    // Case alone needs no new extraction: m_searchable is rebuilt from m_page_text, which kept the
    // original case, with quotes normalised again as LoadPage does.
    if ((changed & e_match_case) && !reloaded) {
        for (std::size_t i = 0; i < m_searchable.size(); ++i)
            m_searchable[i] = static_cast<wchar_t>(NormalizeQuote(m_page_text[m_position_map[i]]));
        if (!(m_mode & (e_regex | e_match_case))) LowerCaseSearchable();
    }
    if ((changed & e_backward) && !m_searchable.empty() && m_position != std::string::npos) {
        const bool backward = (m_mode & e_backward) != 0;
        // A backward search that matched at index 0 leaves End(). Turning forward then starts at 1
        // so as not to find that match again, but at 0 when the regex or case flag changed too,
        // since the matches may now differ.
        if (m_position >= End()) {
            if (backward)
                m_position = End() - 1;
            else
                m_position = (changed & (e_regex | e_match_case)) || End() < 2 ? 0 : 1;
        } else {
            // Two steps keep the last match from being found again. After a forward match [3,6)
            // the position is 6; one step back gives 5, the match's last unit, while two give 4,
            // which excludes it. After a backward match [3,6) it is 2, and two steps forward give
            // 4, past the start.
            for (int step = 0; step < 2; ++step) {
                if (backward && m_position > 0)
                    --m_position;
                else if (!backward && m_position < End())
                    ++m_position;
            }
        }
    }
}

// A negative n ends the search, and Run then requires a new Begin; 0 or a number beyond the page
// count is ignored. The page also becomes the start marker, where a wrapping search finishes. With
// skip_loading the loaded text and the position stay as they are.
void TextSearch::SetCurrentPage(int n, bool skip_loading)
{
    if (n < 0) {
        m_initialised = false;
        return;
    }
    if (!mp_doc || n == 0 || n > mp_doc->GetPageCount()) return;
    bool change = false;
    if (m_current == m_end || m_current.GetPageNumber() != n) {
        m_current = mp_doc->GetPageIterator(n);
        change = true;
    }
    m_start_marker = m_current;
    if (change && !skip_loading) {
        LoadPage();
        m_position = (m_mode & e_backward) && !m_searchable.empty() ? End() - 1 : 0;
    }
}

// Returns -1 without an initialised search and 0 once a forward search has run past its last page.
int TextSearch::GetPageNumber() const
{
    if (!m_initialised || !mp_doc) return -1;
    if (m_current == m_end) return 0;
    return m_current.GetPageNumber();
}

// Extracts the current page and builds the matching and the result text in one pass.
// m_char_numbers, and m_quads with eight values a unit, run parallel to m_page_text and are filled
// only when highlights are collected. Returns false for a page without text, which still counts as
// loaded.
bool TextSearch::LoadPage()
{
    m_searchable.clear();
    m_page_text.clear();
    m_position_map.clear();
    m_char_numbers.clear();
    m_quads.clear();
    m_line_end_hyphens.clear();
    m_inner_hyphens.clear();
    m_loaded = true;

    PageTextPage extracted;
    extracted.Extract(*m_current);
    const PageText& text = extracted.GetText();
    const std::vector<std::uint16_t>& units = text.GetText();
    if (units.empty()) return false;
    const bool highlights = (m_mode & e_collect_highlights) != 0;
    const bool quads = highlights && m_collect_quads;
    const std::vector<std::int32_t>& numbers = text.GetCharNumbers();
    const std::vector<double>& unit_quads = text.GetQuads();
    // Otherwise hyphens go to m_page_text alone, so that a word split at a line end can match its
    // unbroken form.
    const bool keep_hyphens = (m_mode & e_regex) || m_literal_hyphens;
    std::int32_t max_number = -1;

    auto to_page_text = [&](std::size_t i, std::uint16_t u) {
        m_page_text.push_back(u);
        if (!highlights) return;
        const std::int32_t c = i < numbers.size() ? numbers[i] : -1;
        m_char_numbers.push_back(c);
        max_number = std::max(max_number, c);
        if (quads) {
            for (int k = 0; k < 8; ++k)
                m_quads.push_back(8 * i + k < unit_quads.size() ? unit_quads[8 * i + k] : 0.0);
        }
    };
    // The map entry is the length of m_page_text before the unit is appended, so it has to be
    // pushed first.
    auto to_both = [&](std::size_t i, std::uint16_t searchable, std::uint16_t page) {
        m_searchable.push_back(static_cast<wchar_t>(searchable));
        m_position_map.push_back(static_cast<std::int32_t>(m_page_text.size()));
        to_page_text(i, page);
    };

    const std::size_t n = units.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t u = units[i];
        if (u == kLineBreak) {
            // A line break becomes a space unless it opens or closes the page or touches a hyphen,
            // spaces between them aside. "exam-\nple" thus becomes "example" in m_searchable and
            // "exam-ple" in m_page_text.
            std::size_t k = i;
            while (k > 0 && units[k - 1] == kSpace) --k;
            if (k == 0 || IsSearchHyphen(units[k - 1])) continue;
            std::size_t j = i + 1;
            while (j < n && units[j] == kSpace) ++j;
            if (j == n || IsSearchHyphen(units[j])) continue;
            to_both(i, kSpace, kSpace);
        } else if (u == kSpace) {
            // Just the last space of a run is kept, and none before a line break, which supplies
            // its own: "a  \nb" gives "a b".
            if (i + 1 == n || (units[i + 1] != kLineBreak && units[i + 1] != kSpace))
                to_both(i, kSpace, kSpace);
        } else if (IsSearchHyphen(u)) {
            if (keep_hyphens) {
                to_both(i, u, u);
            } else {
                to_page_text(i, u);
                // The index of the searchable unit before the hyphen, or -1 at the start of the
                // page. Accept treats the two sets differently: a line-end hyphen may be split
                // typesetting, an inner one belongs to the word.
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(m_searchable.size()) - 1;
                if (i + 1 < n && units[i + 1] == kLineBreak)
                    m_line_end_hyphens.insert(at);
                else
                    m_inner_hyphens.insert(at);
            }
        } else {
            to_both(i, NormalizeQuote(u), u);
        }
    }
    if (highlights) {
        // Marks the glyph numbers up to the highest one seen that no unit of this page carries.
        // CollectHighlights may bridge such gaps without highlighting other text.
        m_absent_numbers.assign(static_cast<std::size_t>(max_number + 1), true);
        for (std::int32_t c : m_char_numbers)
            if (c >= 0) m_absent_numbers[static_cast<std::size_t>(c)] = false;
    }
    // A regular expression ignores case through its icase flag instead, so its text keeps its
    // case.
    if (!(m_mode & (e_regex | e_match_case))) LowerCaseSearchable();
    return true;
}

bool TextSearch::InHyphenSet(std::ptrdiff_t index) const
{
    return m_line_end_hyphens.count(index) != 0 || m_inner_hyphens.count(index) != 0;
}

// Checks what the string comparison cannot see: the hyphens taken out of both strings, and word
// boundaries. Hyphen sets are empty when hyphens were kept in m_searchable.
bool TextSearch::Accept(const Match& m) const
{
    const bool plain = !(m_mode & e_regex);
    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(m.s);
    const std::ptrdiff_t e = static_cast<std::ptrdiff_t>(m.e);
    if (plain && !m_literal_hyphens) {
        if (!m_pattern_hyphens.empty()) {
            // Each pattern hyphen must have a page hyphen at the same place, and each page hyphen
            // inside the match must be in the pattern. "co-op" therefore does not match "coop". A
            // hyphen after the match's last unit is outside this check.
            if (m_line_end_hyphens.empty() && m_inner_hyphens.empty()) return false;
            for (std::ptrdiff_t k : m_pattern_hyphens)
                if (!InHyphenSet(s + k)) return false;
            for (const std::set<std::ptrdiff_t>* set : {&m_line_end_hyphens, &m_inner_hyphens})
                for (auto it = set->lower_bound(s); it != set->end() && *it < e - 1; ++it)
                    if (m_pattern_hyphens.count(*it - s) == 0) return false;
        } else {
            // Without hyphens in the pattern, an inner hyphen rejects the match but a line-end one
            // does not: "coop" misses "co-op" yet finds "co-" broken before "op".
            const auto it = m_inner_hyphens.lower_bound(s);
            if (it != m_inner_hyphens.end() && *it < e - 1) return false;
        }
    }
    if (m_mode & e_whole_words) {
        auto delim = [&](std::ptrdiff_t i) {
            return IsDelimiter(
                static_cast<std::uint16_t>(m_searchable[static_cast<std::size_t>(i)]));
        };
        // A word starts at the page start, after a delimiter or a removed hyphen, or with a
        // delimiter of its own. The end is tested likewise, and at_end comes first so that
        // delim(e) is not read past the text.
        if (s > 0 && !delim(s) && !delim(s - 1) && !(plain && InHyphenSet(s - 1))) return false;
        const bool at_end = m.e >= End();
        if (!(at_end || (plain && InHyphenSet(e - 1)) || delim(e - 1) || delim(e))) return false;
    }
    return true;
}

// Finds the next accepted match and leaves m_position beyond it. Forward, m_position is the first
// index a match may use; backward, it is the last.
bool TextSearch::FindInPage(Match& match)
{
    const bool backward = (m_mode & e_backward) != 0;
    const std::size_t n = End();
    while (m_position < n) {
        const std::size_t f = m_position;
        Match m;
        bool found = false;
        if (m_mode & e_regex) {
            const auto begin = m_searchable.cbegin();
            boost::wsmatch what;
            if (!backward) {
                // match_prev_avail lets anchors and word boundaries look at the unit before f. It
                // must not be set at index 0, where there is no such unit.
                const auto flags = f > 0 ? boost::match_prev_avail : boost::match_default;
                if (boost::regex_search(begin + f, m_searchable.cend(), what, *mp_regex, flags)) {
                    m.s = static_cast<std::size_t>(what[0].first - begin);
                    m.e = static_cast<std::size_t>(what[0].second - begin);
                    found = true;
                }
            } else {
                // The regex engine searches forward only, so the text is scanned from the page
                // start up to and including f, and the last non-empty match wins.
                std::size_t from = 0;
                const std::size_t limit = f + 1;
                while (from <= limit) {
                    const auto flags = from > 0 ? boost::match_prev_avail : boost::match_default;
                    if (!boost::regex_search(begin + from, begin + limit, what, *mp_regex, flags))
                        break;
                    const std::size_t s = static_cast<std::size_t>(what[0].first - begin);
                    const std::size_t e = static_cast<std::size_t>(what[0].second - begin);
                    if (e > s) {
                        m = Match{s, e};
                        found = true;
                    }
                    // An empty match moves on by an extra unit, or the scan would stay in place.
                    from = e > s ? e : e + 1;
                }
            }
        } else {
            const std::size_t len = m_search_string.size();
            if (!backward) {
                const std::size_t s = m_searchable.find(m_search_string, f);
                if (s != std::wstring::npos) {
                    m = Match{s, s + len};
                    found = true;
                }
            } else if (f + 1 >= len) {
                // rfind takes the highest start allowed: with f = 4 and a length of 3 it is 2, so
                // the match ends on unit 4 at the latest. The test above keeps the subtraction
                // from wrapping.
                const std::size_t s = m_searchable.rfind(m_search_string, f + 1 - len);
                if (s != std::wstring::npos) {
                    m = Match{s, s + len};
                    found = true;
                }
            }
        }
        if (!found) return false;
        // An empty match highlights nothing and would never move the search on.
        const bool empty = m.e == m.s;
        // The position moves before Accept is asked, so a rejected candidate cannot come up again.
        // Going backward from a match at 0, nothing is left, and n ends the loop.
        if (!backward)
            m_position = empty ? m.e + 1 : m.e;
        else
            m_position = m.s == 0 ? n : m.s - 1;
        if (!empty && Accept(m)) {
            match = m;
            return true;
        }
    }
    return false;
}

// Finds a match and converts its m_searchable range to a range of m_page_text, from which the
// result gets the page's own case, quotes and hyphens.
bool TextSearch::TakeMatch(int page_number, UString& result, UString& context,
                           HighlightSet& highlights)
{
    Match m;
    if (!FindInPage(m)) return false;
    const std::size_t len = m_page_text.size();
    // The range first reaches from just after the previous searchable unit to the next one, which
    // takes in removed hyphens on both sides. For "op" in "co-op" the map is 0, 1, 3, 4 and the
    // match [2,4), giving page text [2,5), "-op".
    std::size_t start = m.s == 0 ? 0 : static_cast<std::size_t>(m_position_map[m.s - 1]) + 1;
    std::size_t end = m.e < End() ? static_cast<std::size_t>(m_position_map[m.e])
                                  : static_cast<std::size_t>(m_position_map[m.e - 1]) + 1;
    if (!(m_mode & e_regex) && !m_literal_hyphens) {
        // Edge hyphens are trimmed unless the pattern has one there: "op" yields "op", while
        // "-op", with hyphen index -1, keeps its hyphen.
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(m_search_string.size()) - 1;
        if (m_pattern_hyphens.count(last) == 0)
            while (end > 0 && IsSearchHyphen(m_page_text[end - 1])) --end;
        if (m_pattern_hyphens.count(-1) == 0)
            while (start + 1 < len && IsSearchHyphen(m_page_text[start])) ++start;
        end = std::max(end, start);
    }
    AppendUnits(result, m_page_text, start, end, false);
    if (m_mode & e_collect_context) CollectContext(start, end, context);
    if (m_mode & e_collect_highlights) CollectHighlights(page_number, start, end, highlights);
    return true;
}

// Returns the match with its surroundings. Going back, the walk passes a delimiter, enters the
// word before it and stops at the delimiter in front of that word: for "world" in "say hello
// world" the context starts at "hello".
void TextSearch::CollectContext(std::size_t start, std::size_t end, UString& context) const
{
    const std::size_t len = m_page_text.size();
    const bool numbers = (m_mode & e_collect_highlights) && m_char_numbers.size() == len;
    std::size_t a = start;
    bool passed = false, inside = false;
    int examined = 0;
    for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(start) - 1; k > 0; --k) {
        const std::uint16_t h = m_page_text[static_cast<std::size_t>(k)];
        ++examined;
        // A unit numbered -2 followed by a capital A to Z ends the walk early, and the context
        // starts at that capital.
        if (numbers && m_char_numbers[static_cast<std::size_t>(k)] == -2 &&
            m_page_text[static_cast<std::size_t>(k) + 1] >= 'A' &&
            m_page_text[static_cast<std::size_t>(k) + 1] <= 'Z') {
            a = static_cast<std::size_t>(k) + 1;
            break;
        }
        const bool delim = IsDelimiter(h);
        if (inside && delim) {
            a = static_cast<std::size_t>(k) + 1;
            break;
        }
        if (passed && !delim) inside = true;
        if (delim || h == kLineBreak) passed = true;
        // At the limit the context may begin in the middle of a word, but only if the walk has
        // reached one; otherwise it begins at the match.
        if (examined >= kContextBefore) {
            if (inside) a = static_cast<std::size_t>(k) + 1;
            break;
        }
    }
    std::size_t b;
    if (end >= len) {
        b = len - 1;
    } else {
        b = len - 1;
        int delimiters = 0;
        for (std::size_t q = end; q < len; ++q) {
            if (!IsDelimiter(m_page_text[q])) continue;
            if (++delimiters == kContextDelimitersAfter) {
                // b is inclusive. The last counted delimiter is left out when a word follows it
                // directly and kept when another delimiter does. With fewer delimiters the context
                // runs to the end of the page.
                b = (q + 1 < len && !IsDelimiter(m_page_text[q + 1])) ? q - 1 : q;
                break;
            }
        }
    }
    AppendUnits(context, m_page_text, std::min(a, b + 1), b + 1, true);
}

// Turns the glyph numbers of a page text range into runs of first number and count. It adds
// nothing when the page was loaded without numbers.
void TextSearch::CollectHighlights(int page_number, std::size_t start, std::size_t end,
                                   HighlightSet& highlights) const
{
    if (m_char_numbers.size() != m_page_text.size()) return;
    std::size_t i = start;
    while (i < end && m_char_numbers[i] < 0) ++i;
    std::int32_t first = -1, last = -1;
    // Two numbers join when they rise and each number between them is absent from the page. With
    // 5, 6, 9 in the match, the range is 5 with count 5 if 7 and 8 are absent; if either occurs
    // elsewhere on the page, 5 to 6 and 9 become separate ranges.
    auto contiguous = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t c = from + 1; c < to; ++c)
            if (static_cast<std::size_t>(c) >= m_absent_numbers.size() ||
                !m_absent_numbers[static_cast<std::size_t>(c)])
                return false;
        return from < to;
    };
    auto close = [&]() {
        if (first >= 0) highlights.Add(page_number, first, last - first + 1);
        first = last = -1;
    };
    for (; i < end; ++i) {
        const std::int32_t c = m_char_numbers[i];
        // -2 closes the range, while other negative numbers are passed over and leave it open.
        if (c == -2) {
            close();
        } else if (c >= 0) {
            if (first >= 0 && contiguous(last, c)) {
                last = c;
            } else {
                close();
                first = last = c;
            }
        }
    }
    close();
}

// Returns the next match or the reason for stopping, with page 0 and empty outputs unless a match
// or a page end is reported. Position and page survive between calls, so calling it again
// continues the search. The lock is held just to touch the flags, leaving other threads free to
// set them while a page is searched.
int TextSearch::Run(int& page, UString& result, UString& context, HighlightSet& highlights)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = false;
        m_suspend = false;
    }
    page = 0;
    result = UString();
    context = UString();
    highlights.Clear();
    m_pages_visited = 0;
    // clang-format off
    if (!m_initialised)
        MVN_ASSERT(false, "mvn::PDF::TextSearch::Run", "The instance hasn't been initialized yet.");
    if ((m_mode & e_regex) && !mp_regex)
        MVN_ASSERT(false, "mvn::PDF::TextSearch::Run", "No regular expression is available.");
    if (!(m_mode & e_regex) && m_search_string.empty())
        MVN_ASSERT(false, "mvn::PDF::TextSearch::Run", "No search string is available.");
    // clang-format on
    auto stopped = [&] {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_stop;
    };
    auto suspended = [&] {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_suspend;
    };
    if (stopped()) return e_search_stopped;
    const bool backward = (m_mode & e_backward) != 0;
    for (;;) {
        if (suspended()) return e_search_suspended;
        // A wrapping search has no end page: it is done when it comes back to the start marker
        // after visiting at least one page.
        if (m_wrap) {
            if (m_pages_visited > 0 && m_current == m_start_marker) return e_search_done;
        } else if (m_current == m_end) {
            return e_search_done;
        }
        // End() means the page is used up and the search steps on; an empty text with npos means
        // the current page is still to be loaded, so no step is taken.
        if (m_searchable.empty() || m_position == End()) {
            if (m_position == End()) {
                // The flag makes each page end be reported once: the next Run finds it set and
                // steps to the following page.
                if ((m_mode & e_stop_at_page_end) && !m_page_end_reported) {
                    page = m_current.GetPageNumber();
                    m_page_end_reported = true;
                    return e_search_page_end;
                }
                if (!backward) {
                    ++m_current;
                    ++m_pages_visited;
                    if (m_current == m_end) {
                        if (!m_wrap) return e_search_done;
                        m_current = m_first;
                    }
                } else {
                    if (m_current == m_first) {
                        if (!m_wrap) return e_search_done;
                        m_current = m_last;
                    } else {
                        --m_current;
                    }
                    ++m_pages_visited;
                }
                if (m_wrap && m_current == m_start_marker) return e_search_done;
            }
            if (IsPlaceholderPage(*m_current)) {
                // The page has not been downloaded yet: the next Run loads it where it is.
                m_searchable.clear();
                // npos and the empty text make the next Run try this same page again rather than
                // step past it.
                m_loaded = false;
                m_position = std::string::npos;
                return e_search_suspended;
            }
            if (LoadPage() && !m_searchable.empty())
                m_position = backward ? End() - 1 : 0;
            else
                m_position = End();
        }
        m_page_end_reported = false;
        if (!m_searchable.empty()) {
            const int number = m_current.GetPageNumber();
            if (TakeMatch(number, result, context, highlights)) {
                page = number;
                return e_search_found;
            }
        }
        // Marks the page as finished, so the next pass, or the next Run after a stop, moves to
        // another page.
        m_position = End();
        if (stopped()) return e_search_stopped;
    }
}

}  // namespace PDF
}  // namespace mvn
