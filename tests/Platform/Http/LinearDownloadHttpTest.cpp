// The linearized downloader over HTTP (the test server): the first page shows after little more
// than its own bytes, and the file arrives whole, equal to what was served.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PDF/Download/DownloadObserver.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "Support/HttpTestServer.h"
#include "Support/LinearFixtures.h"

namespace mvn::Platform::Http {
namespace {

using namespace std::chrono_literals;
using PDF::Download::LinearDownloader;

class FirstPage : public PDF::Download::DownloadObserver {
public:
    void UpdatePage(SDF::SDFDoc&, int page, std::uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pages.empty()) m_bytes_at_first = mp_downloader->GetReceivedBytes();
        m_pages.push_back(page);
    }
    void UpdateOutline(SDF::SDFDoc&) override {}
    void UpdateNamedDests(SDF::SDFDoc&) override {}
    void UpdateDownloadItem(SDF::SDFDoc&, int, std::uint32_t) override {}
    void FinishedDownload(SDF::SDFDoc&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_wake.notify_all();
    }
    void DownloadError(const char* message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(message);
    }
    bool WaitFinished()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, 120s, [this] { return m_finished; });
    }

    LinearDownloader* mp_downloader = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<int> m_pages;
    std::vector<std::string> m_errors;
    std::uint64_t m_bytes_at_first = 0;
    bool m_finished = false;
};

TEST(LinearDownloadHttp, FirstPageArrivesEarlyAndTheFileWhole)
{
    if (!test::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string bytes = test::QpdfLinearize(test::SourceDocument(500, false, 3000));
    ASSERT_GT(bytes.size(), 10u * LinearDownloader::kChunkSize);
    const std::string shown = test::QpdfShow(bytes, "--show-linearization");
    const auto at = shown.find("first_page_end: ");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::uint64_t first_page_end = std::stoull(shown.substr(at + 16));
    // Slow enough (about 150 ms a chunk) that the document is open long before the file has
    // arrived.
    test::HttpTestServer::Faults slow;
    slow.delay_per_4k = 6ms;
    test::HttpTestServer server(bytes, slow);
    HttpRangeReceiver receiver(server.Url());
    FirstPage observer;
    auto* d = new LinearDownloader(receiver.FetchLength(), &HttpRangeReceiver::Request, &receiver,
                                   &observer);
    observer.mp_downloader = d;
    PDF::PDFDoc doc(d);
    d->ReadHintTables(nullptr);
    d->CreatePlaceholderCatalog(doc);
    d->AttachDocument(doc);
    ASSERT_TRUE(observer.WaitFinished());
    d->WaitForWorkers();
    EXPECT_TRUE(observer.m_errors.empty());
    EXPECT_EQ(observer.m_pages.size(), 500u);
    EXPECT_EQ(std::memcmp(d->GetBuffer(), bytes.data(), bytes.size()), 0);
    // The first page's bytes rounded up to chunks, plus the tail, the hints and the objects
    // read while opening.
    const std::uint64_t chunk = LinearDownloader::kChunkSize;
    EXPECT_LE(observer.m_bytes_at_first, (first_page_end + chunk - 1) / chunk * chunk + 4 * chunk);
    std::printf("first page after %llu bytes (first_page_end %llu, file %zu)\n",
                static_cast<unsigned long long>(observer.m_bytes_at_first),
                static_cast<unsigned long long>(first_page_end), bytes.size());
}

}  // namespace
}  // namespace mvn::Platform::Http
