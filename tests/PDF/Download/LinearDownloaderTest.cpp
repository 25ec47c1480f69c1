// The linearized downloader over a host played by the test (answers in the order asked or in a
// random order, on a host thread, optionally slowed down): the first requests,
// placeholder pages and their exchange as pages arrive, the worker limit, Stop, failures of the
// observer and of the host, and files that download front to back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "Filters/FilterReader.h"
#include "PDF/Download/DownloadObserver.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "Support/Corpus.h"
#include "Support/LinearFixtures.h"

namespace mvn::PDF::Download {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kChunk = Downloader::kChunkSize;
using Range = std::pair<std::uint32_t, std::uint32_t>;

// Serves `bytes`: records every request and answers them on a host thread in the order asked
// (or, with `shuffle_seed`, in a random order of those waiting), each after `delay`.
class ScriptedHost {
public:
    explicit ScriptedHost(std::string bytes, std::chrono::milliseconds delay = 0ms,
                          unsigned shuffle_seed = 0)
        : m_bytes(std::move(bytes)),
          m_delay(delay),
          m_random(shuffle_seed),
          m_shuffle(shuffle_seed != 0)
    {
    }
    ~ScriptedHost() { Quit(); }

    static int Proc(const std::shared_ptr<RequestContext>& context, std::uint32_t offset,
                    std::uint32_t length, void* user)
    {
        auto* host = static_cast<ScriptedHost*>(user);
        std::lock_guard<std::mutex> lock(host->m_mutex);
        host->m_requests.emplace_back(offset, length);
        host->m_pending.push_back({context, offset, length, host->m_requests.size() - 1});
        if (!host->m_thread.joinable()) host->m_thread = std::thread([host] { host->Loop(); });
        host->m_wake.notify_all();
        return 0;
    }

    std::vector<Range> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::uint32_t Length() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    // Requests after the first `answers` fail.
    void FailAfter(int answers) { m_answers_left = answers; }
    // Requests that start in [from, to) stay unanswered until Release.
    void Hold(std::uint32_t from, std::uint32_t to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = {from, to};
    }
    // Requests from the `index`th on (counting from 0) are answered even inside the held range.
    void PassFrom(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pass_from = index;
        m_wake.notify_all();
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = {0, 0};
        m_wake.notify_all();
    }
    void Quit()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct Pending {
        std::shared_ptr<RequestContext> context;
        std::uint32_t offset, length;
        std::size_t index;  // in the order asked
    };

    bool Held(const Pending& p) const
    {
        return p.index < m_pass_from && m_hold.first <= p.offset && p.offset < m_hold.second;
    }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            std::vector<std::size_t> ready;
            m_wake.wait(lock, [&] {
                ready.clear();
                for (std::size_t i = 0; i < m_pending.size(); ++i)
                    if (!Held(m_pending[i])) ready.push_back(i);
                return m_quit || !ready.empty();
            });
            if (m_quit) return;
            std::uniform_int_distribution<std::size_t> pick(0, ready.size() - 1);
            const std::size_t at = ready[m_shuffle ? pick(m_random) : 0];
            const Pending p = m_pending[at];
            m_pending.erase(m_pending.begin() + static_cast<long>(at));
            lock.unlock();
            std::this_thread::sleep_for(m_delay);
            Answer(p);
            lock.lock();
        }
    }

    void Answer(const Pending& p)
    {
        std::shared_lock<std::shared_mutex> lock(p.context->GetLock());
        Downloader* d = p.context->GetDownloader();
        if (!d) return;
        if (m_answers_left-- <= 0) {
            d->Fail("the host gave up");
            return;
        }
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t(p.offset) + p.length, m_bytes.size());
        d->WriteBytes(p.offset, reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + p.offset,
                      end - p.offset);
        d->DataArrived(p.offset, p.length);
    }

    const std::string m_bytes;
    const std::chrono::milliseconds m_delay;
    std::mt19937 m_random;
    const bool m_shuffle;
    std::atomic<int> m_answers_left{1 << 30};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Range> m_requests;
    std::vector<Pending> m_pending;
    Range m_hold{0, 0};
    std::size_t m_pass_from = SIZE_MAX;
    bool m_quit = false;
    std::thread m_thread;
};

// Records every notification.
class Recorder : public DownloadObserver {
public:
    void UpdatePage(SDF::SDFDoc&, int page, std::uint32_t obj) override
    {
        // Calls that overlap are counted; a lingering observer gives them the time to.
        const int inside = ++m_inside;
        for (int most = m_most_inside; inside > most;)
            if (m_most_inside.compare_exchange_weak(most, inside)) break;
        if (m_linger.count() > 0) std::this_thread::sleep_for(m_linger);
        --m_inside;
        if (m_throw) throw std::runtime_error("the viewer refuses");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (mp_downloader && m_pages.empty())
            m_bytes_at_first_page = mp_downloader->GetReceivedBytes();
        m_pages.push_back(page);
        m_page_objects[page] = obj;
        m_events.push_back(m_finished ? "late page" : "page");
        m_wake.notify_all();
    }
    void UpdateOutline(SDF::SDFDoc&) override { Event("outline"); }
    void UpdateNamedDests(SDF::SDFDoc&) override { Event("names"); }
    void UpdateDownloadItem(SDF::SDFDoc&, int page, std::uint32_t) override
    {
        Event("thumbnail " + std::to_string(page));
    }
    void FinishedDownload(SDF::SDFDoc&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_events.push_back("finished");
        m_wake.notify_all();
    }
    void DownloadError(const char* message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(message);
        m_wake.notify_all();
    }

    // Waits (bounded) until `done` holds.
    template <class Pred>
    bool WaitFor(Pred done, std::chrono::seconds limit = 60s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, limit, [&] { return done(*this); });
    }
    bool WaitFinished()
    {
        return WaitFor([](const Recorder& r) { return r.m_finished; });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<int> m_pages;
    std::map<int, std::uint32_t> m_page_objects;
    std::vector<std::string> m_events;
    std::vector<std::string> m_errors;
    bool m_finished = false;
    bool m_throw = false;
    LinearDownloader* mp_downloader = nullptr;
    std::uint64_t m_bytes_at_first_page = 0;
    std::chrono::microseconds m_linger{0};
    std::atomic<int> m_inside{0};
    std::atomic<int> m_most_inside{0};

private:
    void Event(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_wake.notify_all();
    }
};

// A document opened over a linearized downloader the way a viewer opens one.
struct Opened {
    Opened(ScriptedHost& host, Recorder& rec, const char* password = nullptr, bool attach = true)
    {
        downloader = new LinearDownloader(host.Length(), &ScriptedHost::Proc, &host, &rec);
        rec.mp_downloader = downloader;
        doc = std::make_unique<PDFDoc>(downloader);
        if (password) {
            EXPECT_TRUE(doc->InitStdSecurityHandler(password));
        }
        downloader->ReadHintTables(doc->GetSDFDoc()->GetImpl()->GetCryptHandler());
        downloader->CreatePlaceholderCatalog(*doc);
        if (attach) downloader->AttachDocument(*doc);
    }
    LinearDownloader* downloader;  // owned by the document
    std::unique_ptr<PDFDoc> doc;
};

std::string Decoded(SDF::Obj* stream)
{
    std::unique_ptr<Filters::Filter> f(stream->GetDecodedStream());
    Filters::FilterReader reader(*f);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = reader.Read(reinterpret_cast<std::uint8_t*>(buf), sizeof buf)) > 0;)
        out.append(buf, n);
    return out;
}

// Each page's decoded content, in page order.
std::vector<std::string> Contents(PDFDoc& doc)
{
    std::vector<std::string> out;
    for (int p = 1; p <= doc.GetPageCount(); ++p) {
        SDF::Obj* page = doc.GetPageIterator(p)->GetSDFObj();
        SDF::Obj* contents = page ? page->FindObj("Contents") : nullptr;
        out.push_back(contents && contents->IsStream() ? Decoded(contents) : "");
    }
    return out;
}

bool AnyDummy(PDFDoc& doc)
{
    if (doc.GetRoot()->FindObj("MorvaneDummy")) return true;
    for (int p = 1; p <= doc.GetPageCount(); ++p) {
        if (doc.GetPageIterator(p)->GetSDFObj()->FindObj("MorvaneDummy")) return true;
    }
    return false;
}

// After the download: every page updated once, the real catalog back, nothing left of the
// placeholders, the bytes and each page's content equal to a local open.
void ExpectFinished(Opened& o, Recorder& rec, const std::string& bytes, int pages,
                    const char* password = nullptr)
{
    ASSERT_TRUE(rec.WaitFinished());
    o.downloader->WaitForWorkers();
    std::vector<int> seen = rec.m_pages;
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p) all[static_cast<std::size_t>(p)] = p + 1;
    EXPECT_EQ(seen, all);
    EXPECT_TRUE(rec.m_errors.empty()) << rec.m_errors.front();
    SDF::SDFDocLock lock(*o.doc->GetSDFDoc());
    EXPECT_FALSE(o.doc->GetSDFDoc()->GetImpl()->m_placeholders_active);
    EXPECT_EQ(o.doc->GetPageCount(), pages);
    EXPECT_FALSE(AnyDummy(*o.doc));
    EXPECT_EQ(std::memcmp(o.downloader->GetBuffer(), bytes.data(), bytes.size()), 0);
    PDFDoc local(test::MemoryInput(bytes));
    if (password) {
        EXPECT_TRUE(local.InitStdSecurityHandler(password));
    }
    EXPECT_EQ(Contents(*o.doc), Contents(local));
}

TEST(LinearDownloader, FirstRequestsTakeTheFirstChunkAndALongEnoughTail)
{
    struct Case {
        std::uint32_t length;
        std::vector<Range> first;
    };
    for (const Case& c :
         {Case{300000, {{0, kChunk}, {204800, 95200}}},
          Case{210000, {{0, kChunk}, {102400, 107600}}}, Case{150000, {{0, 150000}}}}) {
        SCOPED_TRACE(c.length);
        // Not a PDF file: read front to back.
        ScriptedHost host(std::string(c.length, ' '));
        Recorder rec;
        LinearDownloader d(c.length, &ScriptedHost::Proc, &host, &rec);
        const auto requests = host.Requests();
        ASSERT_GE(requests.size(), c.first.size());
        EXPECT_EQ(std::vector<Range>(requests.begin(), requests.begin() + c.first.size()), c.first);
        EXPECT_FALSE(d.GetInfo()->IsLinearized());
        d.Stop();
        host.Quit();
    }
}

struct Fixture {
    const char* name;
    int pages;
    bool outline_and_names;
    std::string options;
    const char* password;
    std::size_t padding;
};

// Where qpdf says the first page's section ends.
std::uint64_t FirstPageEnd(const std::string& bytes, const char* password)
{
    const std::string options = password ? "--password=" + std::string(password) + " " : "";
    const std::string shown = test::QpdfShow(bytes, options + "--show-linearization");
    const auto at = shown.find("first_page_end: ");
    return at == std::string::npos ? 0 : std::stoull(shown.substr(at + 16));
}

// Every page shows once; the first page first, after little more than its own section has
// arrived (the rest of the file is not asked for before it shows); one update at a time.
TEST(LinearDownloader, ShowsEveryPageOnceAndTheFirstPageFirst)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    // The larger ones with page contents that make them span several chunks.
    for (const Fixture& f :
         {Fixture{"1 page", 1, false, "", nullptr, 0},
          Fixture{"3 pages, outline and names", 3, true, "", nullptr, 0},
          Fixture{"50 pages, object streams", 50, true, "--object-streams=generate", nullptr, 3000},
          Fixture{"500 pages", 500, false, "", nullptr, 3000},
          Fixture{"AES, user password", 50, true, "--encrypt user owner 128 --use-aes=y --", "user",
                  3000}}) {
        SCOPED_TRACE(f.name);
        const std::string bytes = test::QpdfLinearize(
            test::SourceDocument(f.pages, f.outline_and_names, f.padding), f.options);
        ASSERT_FALSE(bytes.empty());
        const std::uint64_t first_page_end = FirstPageEnd(bytes, f.password);
        ASSERT_GT(first_page_end, 0u);
        for (unsigned seed : {0u, 7u}) {
            SCOPED_TRACE(seed ? "random answer order" : "answers in order");
            ScriptedHost host(bytes, 0ms, seed);
            Recorder rec;
            rec.m_linger = 100us;
            Opened o(host, rec, f.password);
            ASSERT_TRUE(o.downloader->GetInfo()->HasHints());
            ExpectFinished(o, rec, bytes, f.pages, f.password);
            EXPECT_EQ(rec.m_pages.front(), 1);
            EXPECT_EQ(rec.m_events.front(), "page");
            // Its section rounded up to chunks, the tail, and what opening the document read.
            const std::uint64_t section = (first_page_end + kChunk - 1) / kChunk * kChunk;
            EXPECT_LE(rec.m_bytes_at_first_page, section + 4 * kChunk)
                << "first_page_end " << first_page_end << " of " << bytes.size();
            EXPECT_EQ(rec.m_most_inside, 1);
            if (f.outline_and_names) {
                // (qpdf writes no named destination hints: those show with the real catalog.)
                EXPECT_NE(std::find(rec.m_events.begin(), rec.m_events.end(), "outline"),
                          rec.m_events.end());
            }
        }
    }
}

// A placeholder is made and pushed for each page of a large document without counting the
// pages before it anew: 20000 pages took minutes to open, and every page still shows.
TEST(LinearDownloader, ALargeDocumentOpensInTimeLinearInItsPages)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const int pages = 20000;
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(pages, false));
    ASSERT_FALSE(bytes.empty());
    ScriptedHost host(bytes);
    Recorder rec;
    const auto start = std::chrono::steady_clock::now();
    Opened o(host, rec);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0);
    ExpectFinished(o, rec, bytes, pages);
}

// A small file arrives whole with the first request: every page is ready at once. Ten
// workers wait for the document; the other updates queue and are done by them.
std::string TwelvePages()
{
    static const std::string bytes = test::QpdfLinearize(test::SourceDocument(12, false));
    return bytes;
}

TEST(LinearDownloader, TenWorkersRunAndFurtherUpdatesQueue)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string bytes = TwelvePages();
    ScriptedHost host(bytes);
    Recorder rec;
    Opened o(host, rec, nullptr, /*attach=*/false);
    // Every page waits for the document: ten workers run, two updates queue.
    EXPECT_EQ(o.downloader->GetPendingCount(), 10u);
    EXPECT_TRUE(rec.m_pages.empty());
    // Pages outside the document are ignored; pages already started are not started again.
    o.downloader->RequestObjects(std::vector<int>{0, -1, 13, 1 << 30, 2});
    EXPECT_EQ(o.downloader->GetPendingCount(), 10u);
    // Once the document is attached, the workers take their turns: the updates come one at a
    // time, in the order they were started, however the threads are scheduled.
    rec.m_linger = 2ms;
    o.downloader->AttachDocument(*o.doc);
    ExpectFinished(o, rec, bytes, 12);
    EXPECT_EQ(rec.m_pages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(rec.m_events.back(), "finished");
    EXPECT_EQ(rec.m_most_inside, 1);
}

TEST(LinearDownloader, StopBeforeAttachEndsAllWork)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    ScriptedHost host(TwelvePages());
    Recorder rec;
    Opened o(host, rec, nullptr, /*attach=*/false);
    o.downloader->Stop();
    o.downloader->WaitForWorkers();
    EXPECT_EQ(o.downloader->GetPendingCount(), 0u);
    EXPECT_TRUE(rec.m_pages.empty());
    EXPECT_TRUE(rec.m_events.empty());
}

TEST(LinearDownloader, AFailingUpdateEndsItsWorkerAndTheRestGoOn)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    ScriptedHost host(TwelvePages());
    Recorder rec;
    rec.m_throw = true;
    Opened o(host, rec);
    // Twelve failures, more than there are workers: each worker still ends through the
    // decrement, and the queued updates run.
    ASSERT_TRUE(rec.WaitFor([](const Recorder& r) { return r.m_errors.size() >= 12; }));
    o.downloader->WaitForWorkers();
    EXPECT_EQ(o.downloader->GetPendingCount(), 0u);
    EXPECT_EQ(rec.m_errors.front(), "the viewer refuses");
}

TEST(LinearDownloader, TheReceiverDeliversWhileAReaderHoldsTheDocumentLock)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(300, false, 3000));
    ScriptedHost host(bytes, 1ms);
    Recorder rec;
    Opened o(host, rec);
    {
        // A reader holds the lock while it waits for the last page's bytes; page updates
        // wait for the lock meanwhile, but the receiver goes on delivering.
        SDF::SDFDocLock lock(*o.doc->GetSDFDoc());
        SDF::Indirect* last =
            o.doc->GetSDFDoc()->GetImpl()->GetObj(o.downloader->GetInfo()->GetPageObject(300));
        o.downloader->WaitForByte(o.downloader->GetLength() - 1);
        o.downloader->WaitForAll();
        EXPECT_NE(last, nullptr);
    }
    ExpectFinished(o, rec, bytes, 300);
}

TEST(LinearDownloader, AFailedHostEndsTheDownloadCleanly)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(300, false, 3000));
    // The first chunk, the tail and two more arrive; then the host gives up.
    ScriptedHost host(bytes);
    host.FailAfter(4);
    Recorder rec;
    try {
        Opened o(host, rec);
        // Readers of missing chunks raise; workers end; closing the document waits for them.
        EXPECT_THROW(o.downloader->WaitForAll(), Common::Exception);
        o.downloader->WaitForWorkers();
    } catch (const Common::Exception& e) {
        // Opening needed more than arrived.
        EXPECT_NE(std::string(e.GetMessage()).find("Download failed: the host gave up"),
                  std::string::npos)
            << e.GetMessage();
    }
    EXPECT_FALSE(rec.m_finished);
    EXPECT_LT(rec.m_pages.size(), 300u);
}

TEST(LinearDownloader, AnObjectAsksForItsPageFirst)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(300, false, 3000));
    // Only the first chunk and the tail are answered while the document opens, so the page is
    // far from arrived when its object is asked for.
    ScriptedHost host(bytes);
    const std::uint32_t tail = host.Length() / kChunk * kChunk;
    ASSERT_GT(tail, 2 * kChunk);
    host.Hold(kChunk, tail - kChunk);
    Recorder rec;
    Opened o(host, rec);
    SDF::SDFDoc& sdf = *o.doc->GetSDFDoc();
    EXPECT_TRUE(sdf.IsDownloading());
    // The content stream of page 250, in that page's section.
    const std::uint32_t num = o.downloader->GetInfo()->GetPageObject(250) + 1;
    const std::uint32_t offset = sdf.GetImpl()->FindEntry(num)->GetOffset();
    const std::uint32_t chunk = offset / kChunk;
    ASSERT_FALSE(o.downloader->IsChunkPresent(chunk));
    const std::size_t before = host.Requests().size();
    sdf.RequestObjects({sdf.GetObj(num)});
    const auto requests = host.Requests();
    const bool asked = std::any_of(requests.begin() + static_cast<long>(before), requests.end(),
                                   [&](const Range& r) { return r.first == chunk * kChunk; });
    EXPECT_TRUE(asked);
    // What the object asked for is answered first; the rest once its page is there (or after a
    // while, when the page also needs bytes asked for earlier).
    host.PassFrom(before);
    rec.WaitFor(
        [](const Recorder& r) {
            return std::find(r.m_pages.begin(), r.m_pages.end(), 250) != r.m_pages.end();
        },
        10s);
    host.Release();
    ExpectFinished(o, rec, bytes, 300);
    // Page 250 came long before the pages around it.
    const auto at = std::find(rec.m_pages.begin(), rec.m_pages.end(), 250) - rec.m_pages.begin();
    std::string order;
    for (std::size_t i = 0; i < rec.m_pages.size() && i < 80; ++i)
        order += std::to_string(rec.m_pages[i]) + " ";
    std::string asked_after;
    for (const Range& r : host.Requests()) asked_after += std::to_string(r.first / kChunk) + " ";
    EXPECT_LT(at, 240) << "chunk " << chunk << "; requests " << asked_after << "; updates "
                       << order;
}

TEST(LinearDownloader, AFileCutShortSaysItHasNoPageTree)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string whole = test::QpdfLinearize(test::SourceDocument(300, false, 3000));
    ASSERT_GT(whole.size(), 4 * kChunk);
    // Cut inside the first page's section; and the same bytes with a dictionary that claims
    // this length (its hints then point past the end).
    const std::string cut = whole.substr(0, 30000);
    std::string lying = cut;
    const std::string length = "/L " + std::to_string(whole.size());
    const auto at = lying.find(length);
    ASSERT_NE(at, std::string::npos);
    std::string claim = "/L 30000";
    claim.resize(length.size(), ' ');
    lying.replace(at, length.size(), claim);
    for (const auto& [name, bytes] :
         {std::pair<const char*, const std::string&>{"cut", cut}, {"lying", lying}}) {
        SCOPED_TRACE(name);
        ScriptedHost host(bytes);
        Recorder rec;
        auto* d = new LinearDownloader(host.Length(), &ScriptedHost::Proc, &host, &rec);
        // The document opens, repaired, without the objects past the cut.
        PDFDoc doc(d);
        d->ReadHintTables(nullptr);
        EXPECT_FALSE(d->GetInfo()->IsLinearized());
        try {
            d->CreatePlaceholderCatalog(doc);
            ADD_FAILURE() << "placeholders for a document without pages";
        } catch (const Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "The document has no page tree");
        }
        d->Stop();
    }
}

TEST(LinearDownloader, OtherFilesDownloadFrontToBackAndAppearAtTheEnd)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string plain = test::SourceDocument(400, true, 1000);
    // Hints made stale by a later update: L no longer equals the length.
    std::string stale = test::QpdfLinearize(test::SourceDocument(400, true, 1000));
    stale += "% an update appended later\n";
    // A damaged cross-reference table: the document is repaired over the downloader.
    std::string damaged = plain;
    damaged.replace(damaged.rfind("startxref") + 10, 1, "9");
    for (const auto& [name, bytes] : {std::pair<const char*, const std::string&>{"plain", plain},
                                      {"stale hints", stale},
                                      {"damaged table", damaged}}) {
        SCOPED_TRACE(name);
        ASSERT_GT(bytes.size(), 2 * kChunk);
        ScriptedHost host(bytes);
        Recorder rec;
        Opened o(host, rec);
        EXPECT_FALSE(o.downloader->GetInfo()->IsLinearized());
        ExpectFinished(o, rec, bytes, 400);
        // Every page after FinishedDownload, outline and names too.
        EXPECT_EQ(rec.m_events.front(), "finished");
        EXPECT_EQ(std::count(rec.m_events.begin(), rec.m_events.end(), "outline"), 1);
        EXPECT_EQ(std::count(rec.m_events.begin(), rec.m_events.end(), "names"), 1);
    }
}

// Every corpus file served in a random order of answers: it opens over the downloader (or
// fails to open, as it does locally), every object loads, and nothing crashes or hangs.
TEST(LinearDownloader, CorpusFilesOpenOverTheDownloader)
{
    MVN_SKIP_WITHOUT_CORPUS();
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char* sub : {"pdfs", "damaged"}) {
        const fs::path dir = test::CorpusDir() / sub;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.file_size() > 0) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // A sample for CTest time; MVN_DOWNLOAD_WALK=all walks every file.
    const char* all = std::getenv("MVN_DOWNLOAD_WALK");
    if (!(all && std::string(all) == "all")) {
        std::vector<fs::path> sample;
        for (std::size_t i = 0; i < files.size(); i += 25) sample.push_back(files[i]);
        files.swap(sample);
    }
    const auto reports = test::RunInChildren(
        files.size(),
        [&](std::size_t i) -> std::string {
            const std::string bytes = test::ReadFile(files[i]);
            ScriptedHost host(bytes, 0ms, static_cast<unsigned>(i + 1));
            Recorder rec;
            try {
                Opened o(host, rec);
                // A damaged file may fail its updates (reported); it must not hang.
                const bool finished =
                    rec.WaitFor([](const Recorder& r) { return r.m_finished; }, 30s);
                o.downloader->WaitForWorkers();
                if (!finished && rec.m_errors.empty()) return "no FinishedDownload";
                SDF::SDFDocLock lock(*o.doc->GetSDFDoc());
                SDF::DocImpl& impl = *o.doc->GetSDFDoc()->GetImpl();
                for (std::uint32_t n = 1; n < impl.XRefSize(); ++n) {
                    SDF::Indirect* e = impl.FindEntry(n);
                    if (!e || e->IsFree()) continue;
                    try {
                        e->Resolve();
                    } catch (const Common::Exception&) {
                    }
                }
            } catch (const Common::Exception&) {
                // Does not open: fine, as long as nothing crashes.
            }
            return "";
        },
        [&](std::size_t i) { return files[i].filename().string(); }, 60);
    for (const auto& [i, report] : reports) EXPECT_EQ(report, "") << files[i];
}

}  // namespace
}  // namespace mvn::PDF::Download
