// A viewer opening a linearized document over HTTP while it downloads: pages are shown as
// they arrive, a search for text on a page not yet there waits for it and goes on, a search
// that cannot succeed ends once the download has ended, and a wrong password opens nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/View/ViewHost.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "SDF/SDFDoc.h"
#include "Support/HttpTestServer.h"
#include "Support/LinearFixtures.h"
#include "Support/StandardFonts.h"

namespace mvn::Platform::Http {
namespace {

UString U(const char* s) { return UString(s, UString::e_utf8_bytes); }

using namespace std::chrono_literals;

// The host side: records the download events (from the downloader's threads).
struct Host {
    std::mutex mutex;
    std::set<std::intptr_t> pages;
    std::atomic<bool> finished{false};

    static int Events(int code, std::intptr_t, std::intptr_t b, std::intptr_t, void* data)
    {
        Host& h = *static_cast<Host*>(data);
        if (code == 3 && b != 0) {
            const std::lock_guard<std::mutex> lock(h.mutex);
            h.pages.insert(b);
        } else if (code == 4) {
            h.finished = true;
        }
        return 0;
    }
    bool WaitFinished()
    {
        for (int i = 0; i < 12000 && !finished; ++i) std::this_thread::sleep_for(10ms);
        return finished;
    }
};

void Finished(void*) {}
void Progress(void*, int) {}

std::unique_ptr<PDF::PDFView> MakeView(Host& host)
{
    PDF::ViewHost::Options o;
    o.synchronous = true;
    std::unique_ptr<PDF::PDFView> view = PDF::ViewHost::CreateView(o);
    view->GetImpl().SetRenderFinishedProc(&Finished, nullptr);
    view->GetImpl().SetRenderProgressProc(&Progress, nullptr);
    view->GetImpl().SetDownloadProc(&Host::Events, &host);
    return view;
}

// Read with the document held: the download's workers change the catalog meanwhile.
bool IsPlaceholder(PDF::PDFDoc& doc, int n)
{
    const SDF::SDFDocLock lock(*doc.GetSDFDoc());
    return PDF::TextSearch::IsPlaceholderPage(*doc.GetPageIterator(n));
}

// A linearized document served over HTTP (slowly: 20 ms per 4 KiB) to
// a synchronous view; the view goes before the receiver its document reads from.
struct Served {
    test::HttpTestServer server;
    HttpRangeReceiver receiver;
    Host host;
    std::unique_ptr<PDF::PDFView> view;

    Served(const std::string& bytes, test::HttpTestServer::Faults faults)
        : server(bytes, faults), receiver(server.Url()), view(MakeView(host))
    {
    }
    bool Open(const char* password)
    {
        return view->OpenLinearizedDoc(receiver.FetchLength(), &HttpRangeReceiver::Request,
                                       &receiver, password);
    }
    PDF::PDFViewImpl& View() { return view->GetImpl(); }
};

test::HttpTestServer::Faults Slow()
{
    test::HttpTestServer::Faults slow;
    slow.delay_per_4k = 20ms;
    return slow;
}

TEST(ViewProgressiveHttp, PagesAppearAndASearchWaitsForItsPage)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    test::UseStandardFonts();
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(60, true, 6000));
    ASSERT_FALSE(bytes.empty());
    Served s(bytes, Slow());
    PDF::PDFViewImpl& v = s.View();
    ASSERT_TRUE(s.Open(nullptr));
    PDF::PDFDoc& doc = *v.HasDocument();
    EXPECT_EQ(v.GetPageCount(), 60);
    EXPECT_EQ(v.GetLastSearchPage(), -1);
    v.OnSize(400, 300, true);
    EXPECT_NE(v.GetBuffer(), nullptr);
    // The last page comes last: it is still a placeholder now, and the search waits for it
    // instead of passing over it.
    EXPECT_TRUE(IsPlaceholder(doc, 60));
    ASSERT_TRUE(v.FindText(U("Page 60"), true, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 60);
    EXPECT_FALSE(IsPlaceholder(doc, 60));
    {
        const std::lock_guard<std::mutex> lock(s.host.mutex);
        EXPECT_EQ(s.host.pages.count(60), 1u);
    }

    ASSERT_TRUE(s.host.WaitFinished());
    // Pages not updated by then are updated after the end's event.
    v.GetDownloader()->WaitForWorkers();
    {
        const std::lock_guard<std::mutex> lock(s.host.mutex);
        EXPECT_EQ(s.host.pages.size(), 60u);
    }
    for (int n : {1, 30, 60}) EXPECT_FALSE(IsPlaceholder(doc, n)) << n;
    // A word that is nowhere: the search ends (false) rather than waiting for more data.
    EXPECT_FALSE(v.FindText(U("nowhere"), true, true, false, false));
    v.Update();
    EXPECT_NE(v.GetBuffer(), nullptr);
}

TEST(ViewProgressiveHttp, ASearchStartedEarlyEndsWhenTheDownloadEnds)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    test::UseStandardFonts();
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(40, false, 6000));
    ASSERT_FALSE(bytes.empty());
    Served s(bytes, Slow());
    ASSERT_TRUE(s.Open(nullptr));
    s.View().OnSize(300, 300, true);
    // Every page is searched as it arrives; after the last one nothing more comes, and the
    // search must end instead of waiting for a signal that never follows.
    EXPECT_FALSE(s.View().FindText(U("absent"), false, true, false, false));
    EXPECT_TRUE(s.host.WaitFinished());
}

TEST(ViewProgressiveHttp, AWrongPasswordOpensNothing)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    test::UseStandardFonts();
    const std::string bytes =
        test::QpdfLinearize(test::SourceDocument(8, false),
                            "--allow-weak-crypto --encrypt secret owner 128 --use-aes=y --");
    ASSERT_FALSE(bytes.empty());
    Served s(bytes, {});
    PDF::PDFViewImpl& v = s.View();
    EXPECT_FALSE(s.Open("wrong"));
    EXPECT_EQ(v.HasDocument(), nullptr);
    EXPECT_EQ(v.GetPageCount(), 0);
    ASSERT_TRUE(s.Open("secret"));
    EXPECT_EQ(v.GetPageCount(), 8);
    ASSERT_TRUE(s.host.WaitFinished());
    EXPECT_TRUE(v.FindText(U("Page 5"), true, true, false, false));
    EXPECT_EQ(v.GetCurrentPage(), 5);
}

// A password given for a document that needs none (not encrypted) does not keep it closed, as
// it does not in the converter and the other readers.
TEST(ViewProgressiveHttp, APasswordGivenForAPlainDocumentOpensIt)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    test::UseStandardFonts();
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(3, false));
    ASSERT_FALSE(bytes.empty());
    Served s(bytes, {});
    ASSERT_TRUE(s.Open("any"));
    EXPECT_EQ(s.View().GetPageCount(), 3);
    EXPECT_TRUE(s.host.WaitFinished());
}

}  // namespace
}  // namespace mvn::Platform::Http
