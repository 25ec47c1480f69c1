// The HTTP range receiver with a downloader, against the test server in its fault modes: every
// fetch ends with the file's bytes or a clean failure within its time, with bounded requests
// (a chunk asked for at most 1 + 3 times, at most five at once, nothing outside the file).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

TEST(HttpRangeReceiverTest, FetchesEveryChunkOnceWithFiveAtATime)
{
    const std::string file = MakeFile(1234567);
    for (Way way : {Way::whole, Way::progressive}) {
        HttpTestServer server(file);
        ASSERT_TRUE(server.IsListening());
        const Fetched f = Fetch(server.Url(), way);
        ASSERT_TRUE(f.ok) << f.message;
        EXPECT_TRUE(f.bytes == file);
        ExpectBounded(server, file.size());
        const HttpTestServer::Counts c = server.GetCounts();
        EXPECT_EQ(c.per_chunk.size(), 13u);
        for (const auto& [chunk, n] : c.per_chunk)
            EXPECT_EQ(n, chunk == 0 ? 2 : 1) << "chunk " << chunk << " (0 also for the length)";
        if (way == Way::whole) {
            EXPECT_GE(c.max_concurrent, 2) << "ranges asked together go out together";
        }
    }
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
    changed.change_length_at = 3;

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
