// The viewer's text search: one match at a time from the current page on, highlighted in the
// buffer and scrolled into view. While the document still downloads, a page that has not
// arrived suspends the search; it waits, without the document lock, until data arrive, the
// download ends or the search is stopped.

#include <chrono>
#include <mutex>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/PDFViewImpl.h"

namespace mvn {
namespace PDF {

namespace {

// How often a waiting search looks at its stop flag, which another thread may set without
// signalling the view.
constexpr std::chrono::milliseconds kStopPoll{50};

// Takes the document lock again in 30 ms attempts.
void Relock(std::optional<SDF::SDFDocLock>& lock)
{
    if (!lock) return;
    while (!lock->TryLock()) {
    }
}

}  // namespace

std::uint64_t PDFViewImpl::SearchDataSnapshot()
{
    const std::lock_guard<std::mutex> lock(m_search_mutex);
    return m_data_arrivals;
}

bool PDFViewImpl::WaitForSearchData(std::uint64_t seen)
{
    std::unique_lock<std::mutex> lock(m_search_mutex);
    const auto stopped = [this] {
        return m_stop_workers.load() || (mp_text_search && mp_text_search->IsStopped());
    };
    // `seen` was taken before the search looked at the pages: data that arrived since, even
    // before this wait began, count, so no signal is lost.
    while (m_data_arrivals == seen && !m_download_ended && !stopped())
        m_search_wake.wait_for(lock, kStopPoll);
    if (stopped()) return false;
    // After the end nothing more arrives: a page still missing then never comes.
    return m_data_arrivals != seen;
}

bool PDFViewImpl::RunSearch(std::optional<SDF::SDFDocLock>& lock)
{
    TextSearch& search = *mp_text_search;
    for (;;) {
        Relock(lock);
        const std::uint64_t seen = SearchDataSnapshot();
        int page = 0;
        UString result, context;
        HighlightSet highlights;
        const int code = search.Run(page, result, context, highlights);
        if (code == TextSearch::e_search_found) {
            const double* first_quad = nullptr;
            int first_page = 0;
            std::vector<SelectionPiece> pieces;
            {
                const std::lock_guard<std::mutex> guard(m_highlight_mutex);
                HighlightSet::Range range;
                highlights.Begin();
                while (highlights.Next(range)) {
                    // The search's arrays are those of the match's page.
                    if (range.page != page) continue;
                    pieces.clear();
                    HighlightsToQuads(search.GetCharNumbers(), search.GetPageText(),
                                      search.GetQuads(), range, pieces);
                    PageIterator it = mp_doc->GetPageIterator(range.page);
                    if (it == mp_doc->PageEnd()) continue;
                    for (const SelectionPiece& piece : pieces)
                        mp_selection->AddPiece(piece.quad, piece.text, *it, range.page);
                }
                const std::vector<double>& quads = mp_selection->GetQuads(page);
                if (quads.size() >= 8) {
                    first_quad = quads.data();
                    first_page = page;
                }
            }
            DrawSelection(false);
            if (first_quad) {
                double quad[8];
                std::copy(first_quad, first_quad + 8, quad);
                EnsureVisible(quad, first_page);
            }
            if (lock) lock->Unlock();
            return true;
        }
        if (code == TextSearch::e_search_suspended) {
            if (lock) lock->Unlock();
            if (!WaitForSearchData(seen)) return false;
            continue;
        }
        if (code == TextSearch::e_search_stopped) return false;
        m_last_search_page = m_current_page;
        search.SetCurrentPage(-1, false);
        return false;
    }
}

bool PDFViewImpl::FindText(const UString& pattern, bool match_case, bool whole_word, bool search_up,
                           bool reg_exp)
{
    if (!mp_doc) return false;
    if (mp_text_search) mp_text_search->Stop();
    // A finished render draws the selection (FinishRequest): the highlights change only while
    // none runs.
    WaitUntilIdle();
    std::optional<SDF::SDFDocLock> lock;
    if (mp_doc->GetSDFDoc()) lock.emplace(*mp_doc->GetSDFDoc());
    try {
        // The old highlights are inverted away, then forgotten.
        DrawSelection(false);
        {
            const std::lock_guard<std::mutex> guard(m_highlight_mutex);
            mp_selection->TrimCache(0);
        }
        std::uint32_t mode = TextSearch::e_collect_highlights;
        if (search_up) mode |= TextSearch::e_backward;
        if (whole_word) mode |= TextSearch::e_whole_words;
        if (match_case) mode |= TextSearch::e_match_case;
        if (reg_exp) mode |= TextSearch::e_regex;
        if (!mp_text_search) {
            mp_text_search = std::make_unique<TextSearch>();
            mp_text_search->SetWrap(true);
        }
        TextSearch& search = *mp_text_search;
        if (search.GetPageNumber() < 1) {
            search.SetCollectQuads(true);
            if (!search.Begin(pattern, *mp_doc, mode, m_page_count)) return false;
            if (!(m_last_search_page >= 0 && m_last_search_page == m_current_page))
                search.SetCurrentPage(m_current_page, false);
        } else {
            search.SetMode(mode);
            if (!(pattern == search.GetPattern())) search.SetPattern(pattern);
            search.SetCurrentPage(m_current_page, false);
        }
        return RunSearch(lock);
    } catch (...) {
        if (mp_text_search) mp_text_search->ClearFlags();
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::PDFViewImpl::FindText", "Text search exception happened.");
        // clang-format on
    }
    return false;
}

}  // namespace PDF
}  // namespace mvn
