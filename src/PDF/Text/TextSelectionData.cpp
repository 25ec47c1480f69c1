/*
 * Keeps selected pages in m_pages and reusable page objects in m_cache, both ordered by page
 * number. AddPiece extends a page that is already selected, or else takes an object from the cache
 * and enters it in m_pages too, so that both maps share it. TrimCache ends the selection and cuts
 * the cache down to a limit. HighlightsToQuads uses no state of the class and appends to the
 * caller's pieces.
 */
#include "PDF/Text/TextSelectionData.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Common/Exception.h"
#include "Common/QuadGeometry.h"
#include "PDF/Point.h"

namespace mvn {
namespace PDF {

TextSelectionData::TextSelectionData() = default;
TextSelectionData::~TextSelectionData() = default;

int TextSelectionData::GetFirstPage() const
{
    return m_pages.empty() ? -1 : m_pages.begin()->second->GetCurrentPage();
}

int TextSelectionData::GetLastPage() const
{
    return m_pages.empty() ? -1 : m_pages.rbegin()->second->GetCurrentPage();
}

TextSelectionData::PagePtr TextSelectionData::FindPage(int n) const
{
    const auto it = m_pages.find(n);
    return it == m_pages.end() ? PagePtr() : it->second;
}

const std::vector<double>& TextSelectionData::GetQuads(int n) const
{
    const PagePtr p = FindPage(n);
    // A page without a selection yields the empty member vector, since the returned reference must
    // outlive the call.
    return p ? p->GetQuads() : m_no_quads;
}

const std::vector<std::uint16_t>& TextSelectionData::GetText(int n) const
{
    const PagePtr p = FindPage(n);
    return p ? p->GetText() : m_no_text;
}

const std::vector<char>& TextSelectionData::GetXmlText(int n) const
{
    const PagePtr p = FindPage(n);
    return p ? p->GetXmlText() : m_no_xml;
}

void TextSelectionData::InsertPage(const PagePtr& p)
{
    // clang-format off
    MVN_ASSERT(! this->FindPage( p->GetCurrentPage() ), "mvn::PDF::TextSelectionData::InsertPage",
               "TextSelectionData::InsertPage: page selection already exists");
    // clang-format on
    m_pages[p->GetCurrentPage()] = p;
}

TextSelectionData::PagePtr TextSelectionData::GetCachedPage(int n)
{
    const auto it = m_cache.find(n);
    if (it != m_cache.end()) {
        // The object may also be in m_pages, where recycling would hit the live selection;
        // AddPiece therefore asks only after FindPage has returned nothing.
        it->second->Recycle();
        return it->second;
    }
    PagePtr p = std::make_shared<SinglePageTextSelection>();
    m_cache[n] = p;
    return p;
}

bool TextSelectionData::AddPiece(const double* quad, const UString& text, const Page& page,
                                 int page_number)
{
    PagePtr p = FindPage(page_number);
    const bool is_new = !p;
    if (is_new) p = GetCachedPage(page_number);
    p->AddPiece(quad, text, page, page_number);
    // InsertPage takes the key from the object, and a new object is given its page number only
    // through AddPiece, so the piece goes in first.
    if (is_new) InsertPage(p);
    return true;
}

void TextSelectionData::TrimCache(int limit)
{
    const std::ptrdiff_t pages = static_cast<std::ptrdiff_t>(m_pages.size());
    const std::ptrdiff_t cached = static_cast<std::ptrdiff_t>(m_cache.size());
    // A page in both maps counts twice. With limit 4 and pages 1 to 3 in both, excess is 2: pages
    // 1 and 2 leave the cache, room becomes 3, and the loop puts them back from m_pages.
    const std::ptrdiff_t excess = pages + cached - limit;
    if (excess > 0) {
        const std::ptrdiff_t drop = std::min(excess, cached);
        m_cache.erase(m_cache.begin(), std::next(m_cache.begin(), drop));
    }
    const std::ptrdiff_t room = limit - static_cast<std::ptrdiff_t>(m_cache.size());
    std::ptrdiff_t move = std::min(pages, room);
    for (auto it = m_pages.begin(); move > 0 && it != m_pages.end(); ++it, --move)
        m_cache.emplace(it->first, it->second);
    m_pages.clear();
}

void HighlightsToQuads(const std::vector<std::int32_t>& char_numbers,
                       const std::vector<std::uint16_t>& page_text,
                       const std::vector<double>& quads, const HighlightSet::Range& range,
                       std::vector<SelectionPiece>& pieces)
{
    if (page_text.empty()) return;
    // The inverse map belongs to the call, so that searches of several views may run at once.
    std::int32_t m = -1;
    for (std::int32_t c : char_numbers) m = std::max(m, c);
    if (m < 0) return;
    std::vector<std::int32_t> map(static_cast<std::size_t>(m) + 1, -1);
    const std::size_t units = std::min(char_numbers.size(), page_text.size());
    // Later units overwrite earlier ones: character numbers 0, 1, 1, 2 give the map 0, 2, 3, so
    // character 1 leads to unit 2.
    for (std::size_t i = 0; i < units; ++i)
        if (char_numbers[i] >= 0)
            map[static_cast<std::size_t>(char_numbers[i])] = static_cast<std::int32_t>(i);
    // Summed in 64 bits, as first plus count may not fit in 32.
    const std::int64_t end = static_cast<std::int64_t>(range.first) + range.count;
    for (std::int64_t k = std::max(range.first, 0); k < end && k <= m; ++k) {
        const std::int32_t i = map[static_cast<std::size_t>(k)];
        // Skips a number that no unit carries, and a unit whose eight values are not all present:
        // unit 2 needs 24.
        if (i < 0 || quads.size() < 8 * (static_cast<std::size_t>(i) + 1)) continue;
        const double* q = &quads[8 * static_cast<std::size_t>(i)];
        const Point corners[4] = {{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
        // Scales with the quad's first edge: from (100, 50) to (104, 50) gives 10.
        const double t = 2.5 * std::hypot(q[2] - q[0], q[3] - q[1]);
        const Unicode unit = static_cast<Unicode>(page_text[static_cast<std::size_t>(i)]);
        if (!pieces.empty() && pieces.back().page == range.page) {
            SelectionPiece& last = pieces.back();
            Point merged[4] = {{last.quad[0], last.quad[1]},
                               {last.quad[2], last.quad[3]},
                               {last.quad[4], last.quad[5]},
                               {last.quad[6], last.quad[7]}};
            // The corners are a copy, so a failed merge leaves the piece unchanged. That piece may
            // stem from an earlier call, which lets successive ranges join.
            if (Common::MergeQuads(merged, corners, 1, true, t)) {
                for (int c = 0; c < 4; ++c) {
                    last.quad[2 * c] = merged[c].x;
                    last.quad[2 * c + 1] = merged[c].y;
                }
                last.text += UString(unit);
                continue;
            }
        }
        SelectionPiece piece;
        piece.page = range.page;
        piece.text = UString(unit);
        std::copy(q, q + 8, piece.quad);
        pieces.push_back(std::move(piece));
    }
}

}  // namespace PDF
}  // namespace mvn
