// The HTTP range receiver with a downloader, against the test server in its fault modes: every
// fetch ends with the file's bytes or a clean failure within its time, with bounded requests
// (a chunk asked for at most 1 + 3 times, at most five at once, nothing outside the file).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "PDF/Download/Downloader.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "Support/HttpTestServer.h"

namespace mvn::Platform::Http {
namespace {

using PDF::Download::Downloader;
using test::HttpTestServer;
using namespace std::chrono_literals;

std::string MakeFile(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
}

HttpRangeReceiver::Settings TestSettings()
{
    HttpRangeReceiver::Settings s;
    s.low_speed_time = 1s;
    s.backoff = 10ms;
    return s;
}

struct Fetched {
    bool ok = false;
    std::string bytes;    // when ok
    std::string message;  // the error's message otherwise
    double seconds = 0;
};

enum class Way { whole, progressive };

// Fetches the URL: every chunk asked for at once (whole), or read front to back through the
// downloader as a parser would (progressive).
Fetched Fetch(const std::string& url, Way way,
              const HttpRangeReceiver::Settings& settings = TestSettings())
{
    Fetched f;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        HttpRangeReceiver receiver(url, settings);
        const std::uint32_t length = receiver.FetchLength();
        Downloader d(length, &HttpRangeReceiver::Request, &receiver);
        if (way == Way::whole) {
            d.RequestRange(0, length - 1);
            d.WaitForAll();
            f.bytes.assign(reinterpret_cast<const char*>(d.GetBuffer()), length);
        } else {
            d.Seek(0, Filters::Filter::e_begin);
            Filters::FilterReader reader(d);
            std::vector<std::uint8_t> all;
            reader.ReadAll(all);
            f.bytes.assign(all.begin(), all.end());
        }
        f.ok = true;
    } catch (const Common::Exception& e) {
        f.message = e.GetMessage();
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return f;
}

void ExpectBounded(HttpTestServer& server, std::size_t file_size)
{
    const HttpTestServer::Counts c = server.GetCounts();
    EXPECT_LE(c.max_concurrent, 5);
    EXPECT_EQ(c.outside, 0);
    for (const auto& [chunk, n] : c.per_chunk) {
        EXPECT_LT(chunk * 102400, file_size);
        // 1 + 3 tries; the first chunk's count also holds the one request for the length.
        EXPECT_LE(n, 1 + 3 + (chunk == 0 ? 1 : 0)) << "chunk " << chunk;
    }
}

// Every byte is fetched once, in a few requests: chunks asked for together, or each as the one
// before arrives, go out joined, and a reader going front to back is read ahead of.
TEST(HttpRangeReceiverTest, FetchesEveryByteOnceInFewRequests)
{
    const std::string file = MakeFile(1234567);  // 13 chunks
    for (Way way : {Way::whole, Way::progressive}) {
        SCOPED_TRACE(way == Way::whole ? "whole" : "progressive");
        HttpTestServer server(file);
        ASSERT_TRUE(server.IsListening());
        const Fetched f = Fetch(server.Url(), way);
        ASSERT_TRUE(f.ok) << f.message;
        EXPECT_TRUE(f.bytes == file);
        ExpectBounded(server, file.size());
        const HttpTestServer::Counts c = server.GetCounts();
        EXPECT_EQ(c.body_bytes, file.size() + 1) << "every byte once, and one for the length";
        for (const auto& [chunk, n] : c.per_chunk)
            EXPECT_EQ(n, chunk == 0 ? 2 : 1) << "chunk " << chunk << " (0 also for the length)";
        // Front to back: 1, 1 + 1, 1 + 2, 1 + 4, then the rest.
        EXPECT_LE(c.requests, 1 + 5);
    }
}

// Reading ahead follows a reader going front to back only: requests that jump about bring their
// own chunks and no more.
TEST(HttpRangeReceiverTest, ReadsAheadOnlyFrontToBack)
{
    constexpr std::uint32_t K = Downloader::kChunkSize;
    const std::string file = MakeFile(50 * K);
    HttpTestServer::Faults slow;
    slow.delay_per_4k = 1ms;  // 25 ms a chunk
    HttpTestServer server(file, slow);
    HttpRangeReceiver receiver(server.Url(), TestSettings());
    Downloader d(receiver.FetchLength(), &HttpRangeReceiver::Request, &receiver);
    // A long request far off keeps the downloader from going on front to back by itself.
    d.RequestBytes(20 * K, 30 * K);
    for (std::uint32_t chunk : {5u, 2u, 8u}) {
        d.RequestRange(chunk * K, chunk * K);
        d.WaitForByte(chunk * K);
    }
    EXPECT_FALSE(d.IsChunkPresent(6));
    EXPECT_FALSE(d.IsChunkPresent(3));
    // Chunk 9 follows chunk 8: its transfer brings chunk 10 too.
    d.RequestRange(9 * K, 9 * K);
    d.WaitForByte(10 * K);
    const HttpTestServer::Counts c = server.GetCounts();
    EXPECT_EQ(c.per_chunk,
              (std::map<std::uint64_t, int>{{0, 1}, {2, 1}, {5, 1}, {8, 1}, {9, 1}, {20, 1}}));
    EXPECT_TRUE(std::memcmp(d.GetBuffer() + 2 * K, file.data() + 2 * K, K) == 0);
    EXPECT_TRUE(std::memcmp(d.GetBuffer() + 8 * K, file.data() + 8 * K, 3 * K) == 0);
}

// Which queued ranges go out as one request.
TEST(HttpRangeReceiverTest, JoinRangesTakesTouchingNeighboursWithinTheBound)
{
    using Span = HttpRangeReceiver::Span;
    const struct {
        const char* name;
        std::vector<Span> spans;
        std::vector<std::size_t> taken;
        Span joined;
    } cases[] = {
        {"alone", {{0, 100}}, {0}, {0, 100}},
        {"adjacent after", {{0, 100}, {100, 200}}, {0, 1}, {0, 200}},
        {"adjacent before", {{100, 200}, {0, 100}}, {0, 1}, {0, 200}},
        {"overlapping", {{0, 150}, {100, 250}}, {0, 1}, {0, 250}},
        {"inside", {{0, 300}, {100, 200}}, {0, 1}, {0, 300}},
        {"a gap of one byte", {{0, 100}, {101, 200}}, {0}, {0, 100}},
        {"bridged by a later one", {{0, 100}, {200, 300}, {100, 200}}, {0, 1, 2}, {0, 300}},
        {"up to the bound", {{0, 400}, {400, 800}, {800, 1200}}, {0, 1}, {0, 800}},
        {"exactly the bound", {{0, 500}, {500, 1000}}, {0, 1}, {0, 1000}},
        {"one past the bound skipped, a shorter one taken",
         {{0, 600}, {600, 1100}, {600, 1000}},
         {0, 2},
         {0, 1000}},
        {"a first range past the bound goes alone", {{0, 2000}, {2000, 2100}}, {0}, {0, 2000}},
        {"with what lies inside it", {{0, 2000}, {500, 600}}, {0, 1}, {0, 2000}},
        {"nothing left to fetch (already received)",
         {{0, 100}, {100, 100}, {50, 50}},
         {0},
         {0, 100}},
    };
    for (const auto& c : cases) {
        Span joined{7, 7};
        EXPECT_EQ(HttpRangeReceiver::JoinRanges(c.spans, 1000, joined), c.taken) << c.name;
        EXPECT_EQ(joined.first, c.joined.first) << c.name;
        EXPECT_EQ(joined.end, c.joined.end) << c.name;
    }
}

// Chunks that have arrived are not asked for again, and a request inside a running transfer is
// answered by it as soon as its bytes are there.
TEST(HttpRangeReceiverTest, OnlyMissingBytesAreAskedFor)
{
    constexpr std::uint32_t K = Downloader::kChunkSize;
    const std::string file = MakeFile(4 * K);
    {
        HttpTestServer server(file);
        HttpRangeReceiver receiver(server.Url(), TestSettings());
        Downloader d(receiver.FetchLength(), &HttpRangeReceiver::Request, &receiver);
        d.RequestRange(2 * K, 2 * K);
        d.WaitForByte(2 * K);
        // Chunks 1 and 2 in one request: only chunk 1 is missing.
        d.RequestBytes(K, 2 * K);
        d.WaitForAll();
        EXPECT_EQ(std::memcmp(d.GetBuffer(), file.data(), file.size()), 0);
        const HttpTestServer::Counts c = server.GetCounts();
        EXPECT_EQ(c.body_bytes, file.size() + 1);
        EXPECT_EQ(c.per_chunk.count(2), 1u);
        EXPECT_EQ(c.per_chunk.at(2), 1) << "chunk 2 once";
    }
    HttpTestServer::Faults slow;
    slow.delay_per_4k = 3ms;  // 75 ms a chunk
    HttpTestServer server(file, slow);
    HttpRangeReceiver receiver(server.Url(), TestSettings());
    Downloader d(receiver.FetchLength(), &HttpRangeReceiver::Request, &receiver);
    d.RequestBytes(0, 3 * K);
    d.RequestRange(K, K);
    d.WaitForByte(K);
    EXPECT_FALSE(d.IsChunkPresent(2)) << "chunk 1 is answered before the whole range is there";
    d.WaitForByte(2 * K);
    // The next chunk may have been asked for meanwhile: count those before it.
    const HttpTestServer::Counts c = server.GetCounts();
    EXPECT_EQ(c.per_chunk.at(0), 2) << "the length, then chunks 0 to 2 as one range";
    EXPECT_EQ(c.per_chunk.count(1) + c.per_chunk.count(2), 0u);
}

TEST(HttpRangeReceiverTest, LengthsAtTheEdges)
{
    for (std::size_t size : {std::size_t(1), std::size_t(102400), std::size_t(102401)}) {
        const std::string file = MakeFile(size);
        HttpTestServer server(file);
        const Fetched f = Fetch(server.Url(), Way::progressive);
        ASSERT_TRUE(f.ok) << size << ": " << f.message;
        EXPECT_TRUE(f.bytes == file) << size;
        ExpectBounded(server, size);
    }
}

// Each fault mode, with what the fetch must end in and the time it may take.
TEST(HttpRangeReceiverTest, FaultModesEndInTheBytesOrACleanFailure)
{
    const std::size_t size = 250000;
    HttpTestServer::Faults cut_then_whole;
    cut_then_whole.cut_after = 30000;
    cut_then_whole.cut_responses = 3;
    cut_then_whole.faulty_from = 2;
    HttpTestServer::Faults cut_always;
    cut_always.cut_after = 1000;
    cut_always.faulty_from = 2;
    HttpTestServer::Faults slow;
    slow.delay_per_4k = 2ms;
    HttpTestServer::Faults stalled;
    stalled.delay_per_4k = 4s;
    stalled.faulty_from = 2;
    HttpTestServer::Faults longer_length;
    longer_length.length_delta = 100;
    longer_length.faulty_from = 2;
    HttpTestServer::Faults shorter_length;
    shorter_length.length_delta = -100;
    shorter_length.faulty_from = 2;
    HttpTestServer::Faults whole;
    whole.ignore_range = true;
    HttpTestServer::Faults refuse;
    refuse.always_416 = true;
    refuse.faulty_from = 2;
    HttpTestServer::Faults changed;
    changed.change_length_at = 2;  // from the first range on

    const struct {
        const char* name;
        HttpTestServer::Faults faults;
        bool ok;
        const char* message_part;  // in the failure's message
        double max_seconds;
    } cases[] = {
        {"cut, then whole", cut_then_whole, true, "", 10},
        {"cut every time", cut_always, false, "(after 4 tries)", 10},
        {"slow", slow, true, "", 20},
        {"stalled", stalled, false, "(after 4 tries)", 15},
        {"Content-Length too large", longer_length, true, "", 10},
        {"Content-Length too small", shorter_length, false, "(after 4 tries)", 10},
        {"Range ignored", whole, true, "", 10},
        {"416", refuse, false, "the server refused the range (HTTP 416)", 10},
        {"length changed", changed, false, "the file's length changed from 250000 to 250001", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeFile(size);
        for (Way way : {Way::whole, Way::progressive}) {
            HttpTestServer server(file, c.faults);
            const Fetched f = Fetch(server.Url(), way);
            EXPECT_EQ(f.ok, c.ok) << f.message;
            if (f.ok) {
                EXPECT_TRUE(f.bytes == file);
            } else {
                EXPECT_EQ(f.message.rfind("Download failed: ", 0), 0u) << f.message;
                EXPECT_NE(f.message.find(c.message_part), std::string::npos) << f.message;
            }
            EXPECT_LT(f.seconds, c.max_seconds);
            if (c.faults.ignore_range) continue;
            ExpectBounded(server, size);
        }
    }
}

TEST(HttpRangeReceiverTest, ARefusedConnectionFailsAfterItsTries)
{
    const std::string file = MakeFile(300000);
    {
        HttpTestServer server(file);
        server.StopListening();
        const Fetched f = Fetch(server.Url(), Way::whole);
        EXPECT_FALSE(f.ok);
        EXPECT_NE(f.message.find("Could not download"), std::string::npos) << f.message;
        EXPECT_LT(f.seconds, 5);
    }
    // The server goes away after the length is known.
    HttpTestServer server(file);
    HttpRangeReceiver receiver(server.Url(), TestSettings());
    const std::uint32_t length = receiver.FetchLength();
    EXPECT_EQ(length, 300000u);
    server.StopListening();
    Downloader d(length, &HttpRangeReceiver::Request, &receiver);
    d.Seek(250000, Filters::Filter::e_begin);
    try {
        d.Size();
        ADD_FAILURE() << "a read of a chunk that cannot come must fail";
    } catch (const Common::Exception& e) {
        const std::string m = e.GetMessage();
        EXPECT_EQ(m.rfind("Download failed: bytes 204800 to 300000 of ", 0), 0u) << m;
        EXPECT_NE(m.find("(after 4 tries)"), std::string::npos) << m;
    }
}

TEST(HttpRangeReceiverTest, OnlyHttpUrlsAreFollowed)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "dict://127.0.0.1/"}) {
        HttpRangeReceiver::Settings s = TestSettings();
        s.retries = 0;
        const Fetched f = Fetch(url, Way::whole, s);
        EXPECT_FALSE(f.ok) << url;
        EXPECT_NE(f.message.find("Could not download"), std::string::npos) << f.message;
    }
}

// Closing the downloader while answers are under way: they are dropped, nothing waits.
TEST(HttpRangeReceiverTest, AnswersAfterCloseAreDropped)
{
    const std::string file = MakeFile(3000000);
    HttpTestServer::Faults slow;
    slow.delay_per_4k = 1ms;
    HttpTestServer server(file, slow);
    HttpRangeReceiver receiver(server.Url(), TestSettings());
    const std::uint32_t length = receiver.FetchLength();
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_unique<Downloader>(length, &HttpRangeReceiver::Request, &receiver);
        d->RequestRange(0, length - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30 * i));
        d.reset();
    }
    ExpectBounded(server, file.size());
}

}  // namespace
}  // namespace mvn::Platform::Http
