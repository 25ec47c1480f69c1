// The viewer's navigation: page moves, showing a page point, link destinations of every fit
// kind, named and URI actions, the download events passed to the host, and text search with
// its highlights.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PDF/Action.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/PDFViewImpl.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"
#include "Support/StandardFonts.h"
#include "ViewTestUtil.h"

namespace mvn::test {
namespace {

UString U(const char* s) { return UString(s, UString::e_utf8_bytes); }

using PDF::PDFView;
using PDF::PDFViewImpl;

// Pages of 200 x 300 units, each with a line of text ("page N" and the words given), the
// last page empty; then one object per action body given (numbers from 100 + i; "P3" in a
// body stands for page 3's reference). The page tree lists the pages in order, or what `kids`
// says (page N is object 2 + 2N) with Count `pages`.
std::unique_ptr<PDF::PDFDoc> NavDoc(int pages, const std::vector<std::string>& words,
                                    const std::vector<std::string>& actions, std::string kids = "")
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    if (kids.empty()) {
        for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    }
    pdf.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pages; ++i) {
        pdf.Add(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /Font << /F1 "
            "3 0 R >> >> /Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        std::string text;
        if (i + 1 < pages) {
            text = "BT /F1 12 Tf 20 250 Td (page " + std::to_string(i + 1) +
                   (i < static_cast<int>(words.size()) ? " " + words[i] : std::string()) +
                   ") Tj ET";
        }
        pdf.AddStream("<< >>", text);
    }
    while (pdf.Add("null") < 99) {
    }
    for (std::string body : actions) {
        for (std::size_t at; (at = body.find("P")) != std::string::npos && at + 1 < body.size() &&
                             std::isdigit(static_cast<unsigned char>(body[at + 1]));) {
            const int page = body[at + 1] - '0';
            body.replace(at, 2, std::to_string(4 + 2 * (page - 1)) + " 0 R");
        }
        pdf.Add(body);
    }
    return std::make_unique<PDF::PDFDoc>(MemoryInput(pdf.Bytes()));
}

struct NavView {
    RenderCounts counts;
    std::unique_ptr<PDFView> view;
    PDF::PDFDoc* doc = nullptr;
    explicit NavView(std::unique_ptr<PDF::PDFDoc> d, int mode = 2, int w = 400, int h = 300)
    {
        UseStandardFonts();
        PDF::ViewHost::Options o = BareOptions(true);
        o.presentation_mode = mode;
        view = MakeView(counts, o);
        doc = d.get();
        view->SetDoc(std::move(d));
        Impl().OnSize(w, h, true);
    }
    PDFViewImpl& Impl() { return view->GetImpl(); }
    PDF::Action ActionAt(int n) { return PDF::Action(doc->GetSDFDoc()->GetObj(100 + n)); }
    // The page-space point at the buffer's top-left pixel.
    std::pair<double, double> TopLeft(int page)
    {
        double x = 0, y = 0;
        Impl().ScreenToPage(page, x, y);
        return {x, y};
    }
};

TEST(ViewNavigation, PageMovesAtTheEndsAndInFacingModes)
{
    NavView n(NavDoc(5, {}, {}));
    PDFViewImpl& v = n.Impl();
    EXPECT_FALSE(v.GotoPreviousPage());
    EXPECT_TRUE(v.GotoLastPage());
    EXPECT_EQ(v.GetCurrentPage(), 5);
    EXPECT_FALSE(v.GotoNextPage());
    EXPECT_EQ(v.GetCurrentPage(), 5);
    EXPECT_TRUE(v.GotoPreviousPage());
    EXPECT_EQ(v.GetCurrentPage(), 4);
    EXPECT_FALSE(v.SetCurrentPage(0));
    EXPECT_FALSE(v.SetCurrentPage(6));
    EXPECT_TRUE(v.SetCurrentPage(4));  // already current
    EXPECT_TRUE(v.GotoFirstPage());
    EXPECT_EQ(v.GetCurrentPage(), 1);
    // A continuous mode shows the page's top at the top of the buffer.
    EXPECT_TRUE(v.SetCurrentPage(3));
    const auto [x, y] = n.TopLeft(3);
    EXPECT_NEAR(y, 300, 1e-6);

    for (const int mode : {3, 4}) {
        NavView f(NavDoc(5, {}, {}), mode);
        EXPECT_TRUE(f.Impl().GotoNextPage());
        EXPECT_EQ(f.Impl().GetCurrentPage(), 3) << mode;
        EXPECT_TRUE(f.Impl().GotoPreviousPage());
        EXPECT_EQ(f.Impl().GetCurrentPage(), 1) << mode;
    }

    PDFViewImpl empty;
    EXPECT_FALSE(empty.GotoFirstPage());
    EXPECT_FALSE(empty.GotoLastPage());
    EXPECT_FALSE(empty.ShowPageAt(1, 0, 0, false));
}

TEST(ViewNavigation, ShowPageAtTakesPointsOutsideTheCropBoxAtItsTop)
{
    NavView n(NavDoc(3, {}, {}), 2, 100, 150);
    struct Case {
        double x, y, want_y;
    };
    for (const Case c : {Case{10, 120, 120}, Case{10, 1000, 300}, Case{10, -5, 300}}) {
        ASSERT_TRUE(n.Impl().ShowPageAt(2, c.x, c.y, false));
        EXPECT_EQ(n.Impl().GetCurrentPage(), 2);
        const auto [x, y] = n.TopLeft(2);
        EXPECT_NEAR(x, c.x, 1e-6);
        EXPECT_NEAR(y, c.want_y, 1e-6);
    }
    // Centred: the point lands in the middle of the buffer.
    n.Impl().SetZoom(50, 75, 3, true);
    ASSERT_TRUE(n.Impl().ShowPageAt(2, 100, 150, true));
    double x = 100, y = 150;
    n.Impl().PageToScreen(2, x, y);
    EXPECT_NEAR(x, 50, 1e-6);
    EXPECT_NEAR(y, 75, 1e-6);
}

TEST(ViewNavigation, GoToDestinationsOfEveryFitKind)
{
    const std::vector<std::string> actions = {
        "<< /S /GoTo /D [P3 /XYZ 50 250 2] >>",          // 0
        "<< /S /GoTo /D [P3 /XYZ null null 0] >>",       // 1: keeps zoom and place
        "<< /S /GoTo /D [P2 /FitR 10 20 110] >>",        // 2: three numbers: page only
        "<< /S /GoTo /D [P2 /FitR 0 100 100 300] >>",    // 3
        "<< /S /GoTo /D [P5 /FitB] >>",                  // 4: empty page: media box
        "<< /S /GoTo /D [P2 /Fit] >>",                   // 5
        "<< /S /GoTo /D [P3 /FitH 200] >>",              // 6
        "<< /S /GoTo /D [P3 /FitV 40] >>",               // 7
        "<< /S /GoTo /D [P2 /FitBH 280] >>",             // 8
        "<< /S /GoTo /D [P2 /FitBV 20] >>",              // 9
        "<< /S /GoTo /D [P4 /XYZ 0 0 0] >>",             // 10: (0, 0): the page's corner
        "<< /S /GoTo /D [99 0 R /Fit] >>",               // 11: no page: nothing
        "<< /S /GoTo /D [P2 /XYZ null null 0.0005] >>",  // 12: zoom too small: kept
    };
    NavView n(NavDoc(5, {}, actions), 2, 300, 300);
    PDFViewImpl& v = n.Impl();
    struct Case {
        int action;
        int page;
        double zoom;   // expected zoom, or 0 for "unchanged"
        int fit_mode;  // expected fit mode, or -1 for "unchanged"
        double x, y;   // expected top-left page point, NaN when not checked
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {0, 3, 2, 3, 50, 250},
        {1, 3, 0, -1, 50, 250},  // the point at the top left stays where it is
        {2, 2, 0, -1, nan, nan},
        {3, 2, 1.5, 3, 0, 300},    // 100 x 200 units into 300 x 300 pixels
        {4, 5, 1, 3, nan, 300},    // the 200 x 300 media box fills 300 pixels of height
        {5, 2, 1, 0, nan, nan},    // fit page: 300 pixels for 300 units
        {6, 3, 1.5, 1, nan, 200},  // fit width: 300 pixels for 200 units
        // FitV puts the bottom of page 3 (y 0) at the top: page 4 fills the view and so
        // becomes current.
        {7, 4, 1, 2, nan, 300},
        {8, 2, nan, 3, nan, 280},
        {9, 2, nan, 3, 20, nan},
        {10, 4, 0, -1, 0, 300},
        {11, 4, 0, -1, nan, nan},
        {12, 2, 0, -1, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "action " << c.action);
        const double zoom = v.GetZoom();
        const int fit = v.GetFitMode();
        const auto before = n.TopLeft(v.GetCurrentPage());
        v.ExecuteAction(n.ActionAt(c.action));
        EXPECT_EQ(v.GetCurrentPage(), c.page);
        if (c.zoom == 0) {
            EXPECT_DOUBLE_EQ(v.GetZoom(), zoom);
        } else if (!std::isnan(c.zoom)) {
            EXPECT_NEAR(v.GetZoom(), c.zoom, 1e-9);
        }
        EXPECT_EQ(v.GetFitMode(), c.fit_mode < 0 ? fit : c.fit_mode);
        const auto [x, y] = n.TopLeft(c.page);
        if (!std::isnan(c.x)) {
            EXPECT_NEAR(x, c.x, 1e-6);
        }
        if (!std::isnan(c.y)) {
            EXPECT_NEAR(y, c.y, 1e-6);
        }
        if (c.action == 1) {
            EXPECT_NEAR(x, before.first, 1e-6);
            EXPECT_NEAR(y, before.second, 1e-6);
        }
    }
}

TEST(ViewNavigation, FitBShowsWhatThePageDraws)
{
    // Page 1 draws its text line near the top; FitB zooms to that, not to the page.
    NavView n(NavDoc(2, {}, {"<< /S /GoTo /D [P1 /FitB] >>"}), 2, 400, 300);
    const PDF::Rect box = (*n.doc->GetPageIterator(1)).GetVisibleContentBox();
    EXPECT_GT(box.Width(), 20);
    EXPECT_LT(box.Height(), 20);
    EXPECT_GT(box.y1, 240);
    const PDF::Rect empty = (*n.doc->GetPageIterator(2)).GetVisibleContentBox();
    EXPECT_EQ(empty.Width(), 0);
    n.Impl().ExecuteAction(n.ActionAt(0));
    EXPECT_NEAR(n.Impl().GetZoom(), std::min(400 / box.Width(), 300 / box.Height()), 1e-6);
}

TEST(ViewNavigation, ADestinationByNumberGoesToThatPageAndByObjectToItsFirstPlace)
{
    // Page 3 is page 1 again: the tree lists its object twice.
    const std::vector<std::string> actions = {
        "<< /S /GoTo /D [2 /Fit] >>", "<< /S /GoTo /D [P1 /Fit] >>",
        "<< /S /GoTo /D [1 /XYZ null null null] >>", "<< /S /GoTo /D [3 /Fit] >>",
        "<< /S /GoTo /D [P2 /FitH 0] >>"};
    NavView n(NavDoc(3, {}, actions, "4 0 R 6 0 R 4 0 R"));
    PDFViewImpl& v = n.Impl();
    struct Case {
        int action, page_after;
    };
    // Page number 2 (from 0) is page 3; page 1's object is page 1; number 3 names no page.
    const Case cases[] = {{0, 3}, {1, 1}, {0, 3}, {2, 2}, {0, 3}, {3, 3}, {4, 2}, {1, 1}};
    for (const Case& c : cases) {
        v.ExecuteAction(n.ActionAt(c.action));
        EXPECT_EQ(v.GetCurrentPage(), c.page_after) << "action " << c.action;
    }
}

TEST(ViewNavigation, NamedUriAndOtherActions)
{
    const std::vector<std::string> actions = {
        "<< /S /Named /N /NextPage >>",
        "<< /S /Named /N /PrevPage >>",
        "<< /S /Named /N /FirstPage >>",
        "<< /S /Named /N /LastPage >>",
        "<< /S /Named /N /nextpage >>",
        "<< /S /Named /N /NextPages >>",
        "<< /S /Named /N (NextPage) >>",
        "<< /S /URI /URI (https://example.com/a;b`c`) >>",
        "<< /S /URI >>",
        "<< /S /Launch /F (x.exe) >>",
        "<< /S /JavaScript /JS (app.alert(1)) >>",
        "<< /S /Hide /T (field) >>",
    };
    NavView n(NavDoc(4, {}, actions));
    PDFViewImpl& v = n.Impl();
    struct Case {
        int action, page_after;
    };
    // From page 1: Next, Prev, Last, Next on the last page, First, then names that are not
    // exactly the four and a name given as a string do nothing.
    const Case cases[] = {{0, 2}, {1, 1}, {3, 4}, {0, 4},  {2, 1}, {4, 1},
                          {5, 1}, {6, 1}, {9, 1}, {10, 1}, {11, 1}};
    for (const Case& c : cases) {
        v.ExecuteAction(n.ActionAt(c.action));
        EXPECT_EQ(v.GetCurrentPage(), c.page_after) << "action " << c.action;
    }
    ExpectError([&] { v.ExecuteAction(n.ActionAt(7)); }, "Unable to launch local browser.", "false",
                "mvn::PDF::PDFViewImpl::LaunchDefaultBrowser");
    EXPECT_TRUE(Catch([&] { v.ExecuteAction(n.ActionAt(8)); }).thrown);
    v.ExecuteAction(PDF::Action());  // not valid: nothing
}

// ---- Download events ----

struct Event {
    int code;
    std::intptr_t a, b, c;
};

int Record(int code, std::intptr_t a, std::intptr_t b, std::intptr_t c, void* data)
{
    static_cast<std::vector<Event>*>(data)->push_back({code, a, b, c});
    return 7;
}

TEST(ViewNavigation, DownloadEventsReachTheHostWithTheirCodes)
{
    PDFViewImpl v;
    // Without a callback: two raise, the others give 0.
    EXPECT_EQ(v.UpdateOutline(1), 0);
    EXPECT_EQ(v.UpdateNamedDests(1), 0);
    EXPECT_EQ(v.UpdateDownloadItem(1, 2, 3), 0);
    ExpectError([&] { v.UpdatePage(1, 2, 3); }, "DownloadProc must be set to use the downloader.",
                "m_downloaded_proc", "mvn::PDF::PDFViewImpl::UpdatePage");
    ExpectError([&] { v.FinishedDownload(1); }, "DownloadProc must be set to use the downloader.",
                "m_downloaded_proc", "mvn::PDF::PDFViewImpl::FinishedDownload");

    std::vector<Event> events;
    v.SetDownloadProc(&Record, &events);
    EXPECT_EQ(v.UpdateDownloadItem(11, 2, 3), 7);
    EXPECT_EQ(v.UpdateNamedDests(12), 7);
    EXPECT_EQ(v.UpdateOutline(13), 7);
    EXPECT_EQ(v.UpdatePage(14, 5, 6), 7);
    EXPECT_EQ(v.FinishedDownload(15), 7);
    const std::vector<std::vector<std::intptr_t>> want = {
        {1, 11, 2, 3}, {2, 12, 0, 0}, {3, 13, 0, 0}, {3, 14, 5, 6}, {4, 15, 0, 0}};
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(
            (std::vector<std::intptr_t>{events[i].code, events[i].a, events[i].b, events[i].c}),
            want[i]);
}

// A waiting search wakes for data that arrived after its snapshot even when the signal came
// before the wait began, ends once the download has ended with nothing new, and keeps waiting
// otherwise until data come (from another thread here).
class SearchWaitProbe : public PDFViewImpl {
public:
    using PDFViewImpl::SearchDataSnapshot;
    using PDFViewImpl::WaitForSearchData;
    void StartDownload()
    {
        const std::lock_guard<std::mutex> lock(m_search_mutex);
        m_download_ended = false;
    }
};

TEST(ViewNavigation, ASearchWaitingForDataMissesNoSignal)
{
    SearchWaitProbe v;
    // Without a download nothing will come: no wait at all.
    EXPECT_FALSE(v.WaitForSearchData(v.SearchDataSnapshot()));
    v.StartDownload();
    // The signal between the search's look at the pages and its wait is not lost.
    std::uint64_t seen = v.SearchDataSnapshot();
    v.SignalDataArrived(false);
    EXPECT_TRUE(v.WaitForSearchData(seen));
    // A signal from another thread wakes the wait.
    seen = v.SearchDataSnapshot();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        v.SignalDataArrived(false);
    });
    EXPECT_TRUE(v.WaitForSearchData(seen));
    later.join();
    // The end brings one last look, then no more waiting.
    seen = v.SearchDataSnapshot();
    v.SignalDataArrived(true);
    EXPECT_TRUE(v.WaitForSearchData(seen));
    EXPECT_FALSE(v.WaitForSearchData(v.SearchDataSnapshot()));
}

// ---- Text search ----

// A search holds the document lock while it moves the view to its match, which stops the
// render. An update on another thread waiting for the document meanwhile must not hold the
// render mutex, or the two wait for each other.
TEST(ViewNavigation, AnUpdateWaitingForTheDocumentLetsTheSearchStopTheRender)
{
    NavView n(NavDoc(3, {"alpha"}, {}));
    PDFViewImpl& v = n.Impl();
    std::optional<SDF::SDFDocLock> search_lock(std::in_place, *n.doc->GetSDFDoc());
    std::thread update([&] { v.UpdateView(nullptr, true, false); });
    // Time for the update to reach its wait for the document.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::atomic<bool> stopped{false};
    std::thread stop([&] {
        v.StopRendering();
        stopped = true;
    });
    for (int i = 0; i < 200 && !stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped) << "stopping the render waits for the update";
    // Letting go of the document ends the wait either way.
    search_lock.reset();
    update.join();
    stop.join();
    EXPECT_TRUE(stopped);
}

// The pixels that differ between two buffers: all inverted (RGB) with alpha kept, and their
// bounding box.
struct Inversion {
    int count = 0;
    bool all_inverted = true;
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
};

Inversion Compare(const std::uint8_t* before, const std::uint8_t* after, int w, int h, int stride)
{
    Inversion r;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* a = before + static_cast<std::size_t>(y) * stride + x * 4;
            const std::uint8_t* b = after + static_cast<std::size_t>(y) * stride + x * 4;
            if (std::memcmp(a, b, 4) == 0) continue;
            ++r.count;
            r.all_inverted = r.all_inverted && b[0] == 255 - a[0] && b[1] == 255 - a[1] &&
                             b[2] == 255 - a[2] && b[3] == a[3];
            r.x1 = std::min(r.x1, x);
            r.y1 = std::min(r.y1, y);
            r.x2 = std::max(r.x2, x);
            r.y2 = std::max(r.y2, y);
        }
    }
    return r;
}

// Compared with a second view `plain` of the same document brought to the same place without a
// search, exactly the pixels under the quads (eight page-space numbers each) that the search
// of `v` highlighted on page `page` are inverted.
void ExpectHighlighted(PDFViewImpl& v, PDFViewImpl& plain, const std::vector<double>& quads,
                       int page)
{
    ASSERT_GE(quads.size(), 8u);
    double qx1 = 1e9, qy1 = 1e9, qx2 = -1e9, qy2 = -1e9;
    for (std::size_t k = 0; k + 1 < quads.size(); k += 2) {
        double x = quads[k], y = quads[k + 1];
        v.PageToScreen(page, x, y);
        qx1 = std::min(qx1, x), qy1 = std::min(qy1, y), qx2 = std::max(qx2, x),
        qy2 = std::max(qy2, y);
    }
    plain.EnsureVisible(quads.data(), page);
    ASSERT_EQ(plain.GetH(), v.GetH());
    ASSERT_EQ(plain.GetV(), v.GetV());
    const Inversion inv =
        Compare(plain.GetBuffer(), v.GetBuffer(), v.GetWidth(), v.GetHeight(), v.GetStride());
    EXPECT_GT(inv.count, 50);
    EXPECT_TRUE(inv.all_inverted);
    EXPECT_GE(inv.x1, std::floor(qx1));
    EXPECT_LE(inv.x2, std::ceil(qx2));
    EXPECT_GE(inv.y1, std::floor(qy1));
    EXPECT_LE(inv.y2, std::ceil(qy2));
}

TEST(ViewNavigation, FindTextHighlightsTheMatchAndMovesOn)
{
    NavView n(NavDoc(5, {"alpha", "beta", "alpha beta"}, {}));
    PDFViewImpl& v = n.Impl();
    const int w = v.GetWidth(), h = v.GetHeight(), stride = v.GetStride();
    ASSERT_NE(v.GetBuffer(), nullptr);

    ASSERT_TRUE(v.FindText(U("beta"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 2);
    EXPECT_EQ(v.GetSelection().GetFirstPage(), 2);
    // The match's quads, mapped to the view, hold every inverted pixel, and nothing else
    // changed.
    const std::vector<double>& quads = v.GetSelection().GetQuads(2);
    ASSERT_EQ(quads.size(), 8u);
    NavView m(NavDoc(5, {"alpha", "beta", "alpha beta"}, {}));
    ExpectHighlighted(v, m.Impl(), quads, 2);

    // Continued: the next "beta" is on page 3; then the search wraps back to page 2.
    ASSERT_TRUE(v.FindText(U("beta"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 3);
    EXPECT_FALSE(v.GetSelection().HasPage(2));
    ASSERT_TRUE(v.FindText(U("beta"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 2);

    // Clearing leaves the picture a full repaint without selection gives.
    v.ClearSelection();
    const std::vector<std::uint8_t> cleared(v.GetBuffer(), v.GetBuffer() + stride * h);
    v.Update();
    EXPECT_EQ(Compare(cleared.data(), v.GetBuffer(), w, h, stride).count, 0);

    // No match: false, and the page is remembered.
    EXPECT_FALSE(v.FindText(U("gamma"), false, true, false, false));
    EXPECT_EQ(v.GetLastSearchPage(), 2);
    EXPECT_FALSE(v.GetSelection().HasSelection());

    // A failure inside the search comes out as one message.
    ExpectError([&] { v.FindText(U("(unclosed"), false, false, false, true); },
                "Text search exception happened.", "false", "mvn::PDF::PDFViewImpl::FindText");
    PDFViewImpl empty;
    EXPECT_FALSE(empty.FindText(U("x"), false, false, false, false));
}

TEST(ViewNavigation, FindTextHighlightsAPageListedTwiceAtEachOfItsPlaces)
{
    // Page 3 is page 1 again: the tree lists its object twice.
    const auto doc = [] { return NavDoc(3, {"alpha", "beta"}, {}, "4 0 R 6 0 R 4 0 R"); };
    NavView n(doc());
    PDFViewImpl& v = n.Impl();
    ASSERT_NE(v.GetBuffer(), nullptr);
    ASSERT_TRUE(v.FindText(U("alpha"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 1);
    const std::vector<double> first = v.GetSelection().GetQuads(1);
    ASSERT_EQ(first.size(), 8u);
    // The next match is the same words at page 3's place, highlighted there.
    ASSERT_TRUE(v.FindText(U("alpha"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 3);
    EXPECT_EQ(v.GetSelection().GetFirstPage(), 3);
    EXPECT_FALSE(v.GetSelection().HasPage(1));
    EXPECT_EQ(v.GetSelection().GetQuads(3), first);
    NavView m(doc());
    ExpectHighlighted(v, m.Impl(), first, 3);
    // And the search wraps round to page 1.
    ASSERT_TRUE(v.FindText(U("alpha"), false, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 1);
    EXPECT_EQ(v.GetSelection().GetQuads(1), first);
}

}  // namespace
}  // namespace mvn::test
