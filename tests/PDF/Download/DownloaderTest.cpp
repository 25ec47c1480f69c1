// The downloaded-file filters against a host played by the test: requests are recorded, and
// the test answers them (writes the bytes into the downloader's memory, then DataArrived) from
// its own thread or from a host thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Filters/FilterReader.h"
#include "PDF/Download/DownloadIterator.h"
#include "PDF/Download/Downloader.h"
#include "Support/Errors.h"

namespace mvn::PDF::Download {
namespace {

constexpr std::uint32_t kChunk = Downloader::kChunkSize;

// The byte at `i` of the served file: not periodic over small distances, so a byte read from
// the wrong place shows.
std::uint8_t FileByte(std::uint64_t i)
{
    return static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

using Range = std::pair<std::uint32_t, std::uint32_t>;

// Records every request; optionally answers each one on a thread of its own.
class Host {
public:
    static int Proc(const std::shared_ptr<RequestContext>&, std::uint32_t offset,
                    std::uint32_t length, void* user)
    {
        auto* host = static_cast<Host*>(user);
        std::lock_guard<std::mutex> lock(host->m_mutex);
        host->m_requests.emplace_back(offset, length);
        host->m_pending.emplace_back(offset, length);
        host->m_wake.notify_all();
        return 0;
    }

    ~Host() { StopAnswering(); }

    std::vector<Range> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // Answers every request (the bytes that exist of it) on a host thread.
    void StartAnswering(Downloader& d)
    {
        m_thread = std::thread([this, &d] {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_quit || !m_pending.empty(); });
                if (m_quit) return;
                const Range r = m_pending.front();
                m_pending.erase(m_pending.begin());
                lock.unlock();
                Answer(d, r.first, r.second);
                lock.lock();
            }
        });
    }

    void StopAnswering()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

    // Writes the file's bytes of [offset, offset + length) that exist, then reports the range
    // as given (the downloader clamps it).
    static void Answer(Downloader& d, std::uint32_t offset, std::uint32_t length)
    {
        const std::shared_ptr<RequestContext> context = d.GetContext();
        std::shared_lock<std::shared_mutex> lock(context->GetLock());
        Downloader* live = context->GetDownloader();
        if (!live) return;
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t(offset) + length, live->GetLength());
        for (std::uint64_t i = offset; i < end; ++i) live->GetBuffer()[i] = FileByte(i);
        live->DataArrived(offset, length);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Range> m_requests;
    std::vector<Range> m_pending;
    bool m_quit = false;
    std::thread m_thread;
};

// Reads `n` bytes at `pos` through the filter, as a parser does.
std::vector<std::uint8_t> ReadAt(Filters::Filter& f, std::int64_t pos, std::size_t n)
{
    f.Seek(pos, Filters::Filter::e_begin);
    std::vector<std::uint8_t> out(n);
    out.resize(f.ReadDirect(out.data(), n));
    return out;
}

std::vector<std::uint8_t> Expected(std::uint64_t pos, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = FileByte(pos + i);
    return v;
}

TEST(DownloaderTest, ChunkCountsFollowTheLength)
{
    const struct {
        std::uint32_t length, chunks;
    } cases[] = {
        {1, 1}, {102400, 1}, {102401, 2}, {250000, 3}, {4294967295u, 41944},
    };
    for (const auto& c : cases) {
        Host host;
        Downloader d(c.length, &Host::Proc, &host);
        EXPECT_EQ(d.GetChunkCount(), c.chunks) << c.length;
        EXPECT_EQ(d.GetLength(), c.length);
        EXPECT_STREQ(d.GetName(), "Downloader");
        EXPECT_TRUE(host.Requests().empty()) << "nothing is asked for before a read";
    }
}

TEST(DownloaderTest, ZeroLengthIsRefused)
{
    Host host;
    const test::Raised r = test::Catch([&] { Downloader d(0, &Host::Proc, &host); });
    EXPECT_TRUE(r.thrown);
}

// The window a read gets at a position: to the end of its chunk or of the file.
TEST(DownloaderTest, WindowRunsToTheChunkOrFileEnd)
{
    const struct {
        std::uint32_t length;
        std::int64_t pos;
        std::size_t window;
    } cases[] = {
        {250000, 0, 102400},
        {250000, 102399, 1},
        {250000, 102400, 102400},
        {250000, 204800, 45200},
        {250000, 249999, 1},
        {250000, 250000, 0},
        {1, 0, 1},
    };
    for (const auto& c : cases) {
        Host host;
        Downloader d(c.length, &Host::Proc, &host);
        Host::Answer(d, 0, c.length);  // everything present: no read waits
        d.Seek(c.pos, Filters::Filter::e_begin);
        EXPECT_EQ(d.Size(), c.window) << c.length << " at " << c.pos;
        EXPECT_EQ(d.Tell(), c.pos);
        if (c.window) {
            EXPECT_EQ(*d.Begin(), FileByte(static_cast<std::uint64_t>(c.pos)));
        }
    }
}

TEST(DownloaderTest, ARequestOutstandingIsSentOnce)
{
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    d.RequestRange(10, 20);
    d.RequestRange(0, 102399);
    d.Seek(5000, Filters::Filter::e_begin);  // same chunk
    d.RequestBytes(0, 5);                    // same offset
    EXPECT_EQ(host.Requests(), (std::vector<Range>{{0, kChunk}}));
    EXPECT_EQ(d.GetPendingCount(), 1u);
    Host::Answer(d, 0, kChunk);
    d.RequestRange(0, 0);  // present now
    EXPECT_EQ(host.Requests().size(), 1u + 1u) << "only the sequential next chunk follows";
    EXPECT_EQ(host.Requests().back(), (Range{kChunk, kChunk}));
}

TEST(DownloaderTest, SixthRequestWaitsInOrderForAFreeSlot)
{
    Host host;
    Downloader d(8 * kChunk, &Host::Proc, &host);
    d.RequestRange(0, 8 * kChunk - 1);
    std::vector<Range> sent = host.Requests();
    ASSERT_EQ(sent.size(), 5u);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(sent[k].first, k * kChunk);
    EXPECT_EQ(d.GetPendingCount(), 5u);

    Host::Answer(d, 2 * kChunk, kChunk);
    sent = host.Requests();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5].first, 5 * kChunk) << "first in, first out";
    EXPECT_EQ(d.GetPendingCount(), 5u);

    Host::Answer(d, 0, kChunk);
    Host::Answer(d, 4 * kChunk, kChunk);
    sent = host.Requests();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[6].first, 6 * kChunk);
    EXPECT_EQ(sent[7].first, 7 * kChunk);
}

TEST(DownloaderTest, SequentialDownloadGoesOnWhenNothingIsInFlight)
{
    Host host;
    Downloader d(5 * kChunk, &Host::Proc, &host);
    Host::Answer(d, 0, 2 * kChunk);  // unasked: chunks 0 and 1 arrive
    d.RequestRange(3 * kChunk, 3 * kChunk);
    Host::Answer(d, 3 * kChunk, kChunk);
    // Nothing in flight: the next missing chunk after the present ones is asked for.
    EXPECT_EQ(host.Requests().back(), (Range{2 * kChunk, kChunk}));
    Host::Answer(d, 2 * kChunk, kChunk);
    EXPECT_EQ(host.Requests().back(), (Range{4 * kChunk, kChunk}));
    Host::Answer(d, 4 * kChunk, kChunk);
    EXPECT_EQ(host.Requests().size(), 3u);
    EXPECT_TRUE(d.IsComplete());
}

TEST(DownloaderTest, SeekOutsideTheFileFails)
{
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    std::unique_ptr<Filters::Filter> it(d.CreateInputIterator());
    const struct {
        std::int64_t offset;
        Filters::Filter::ReferencePos origin;
        bool ok;
        std::int64_t pos;
    } cases[] = {
        {0, Filters::Filter::e_end, true, 250000},
        {1, Filters::Filter::e_end, false, 0},
        {-250000, Filters::Filter::e_end, true, 0},
        {-1, Filters::Filter::e_begin, false, 0},
        {250000, Filters::Filter::e_begin, true, 250000},
        {250001, Filters::Filter::e_begin, false, 0},
        {INT64_MAX, Filters::Filter::e_end, false, 0},
        {0, static_cast<Filters::Filter::ReferencePos>(7), false, 0},
    };
    const char* condition = "mp_begin<=mp_buf_end && mp_begin>=mp_buf_begin";
    for (const auto& c : cases) {
        for (Filters::Filter* f : {static_cast<Filters::Filter*>(&d), it.get()}) {
            const std::string function = f == &d ? "mvn::PDF::Download::Downloader::Seek"
                                                 : "mvn::PDF::Download::DownloadIterator::Seek";
            if (c.ok) {
                f->Seek(c.offset, c.origin);
                EXPECT_EQ(f->Tell(), c.pos);
            } else {
                test::ExpectError([&] { f->Seek(c.offset, c.origin); }, "File seek failed.",
                                  condition, function.c_str());
            }
        }
    }
    // A seek inside the file asks for the chunk there, without waiting.
    d.Seek(150000, Filters::Filter::e_begin);
    EXPECT_EQ(host.Requests().back(), (Range{kChunk, kChunk}));
    it->Seek(-1, Filters::Filter::e_end);
    EXPECT_EQ(host.Requests().back(), (Range{2 * kChunk, kChunk}));
}

TEST(DownloaderTest, IteratorReadsOnItsOwnAndHonoursItsLimit)
{
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    Host::Answer(d, 0, 250000);
    std::unique_ptr<Filters::Filter> it(d.CreateInputIterator());
    EXPECT_STREQ(it->GetName(), "DownloadIterator");
    EXPECT_TRUE(it->CanSeek());
    EXPECT_EQ(it->Size(), 0u) << "it starts at the end of its data";

    EXPECT_EQ(ReadAt(d, 1000, 300), Expected(1000, 300));
    EXPECT_EQ(ReadAt(*it, 102300, 200), Expected(102300, 200)) << "across a chunk boundary";
    EXPECT_EQ(d.Tell(), 1300) << "the downloader's position is its own";

    const struct {
        std::uint64_t limit;
        std::size_t delivered;
    } limits[] = {{10, 10}, {0, 0}, {200000, 200000}, {1u << 31, 249900}};
    for (const auto& c : limits) {
        std::unique_ptr<Filters::Filter> lim(d.CreateInputIterator());
        lim->Seek(100, Filters::Filter::e_begin);
        lim->SetStreamLength(c.limit);
        std::vector<std::uint8_t> all(300000);
        all.resize(lim->ReadDirect(all.data(), all.size()));
        EXPECT_EQ(all.size(), c.delivered) << c.limit;
        EXPECT_EQ(all, Expected(100, c.delivered));
    }
    // A limit set with bytes already in the window counts them too.
    std::unique_ptr<Filters::Filter> lim(d.CreateInputIterator());
    lim->Seek(0, Filters::Filter::e_begin);
    ASSERT_EQ(lim->Size(), kChunk);
    lim->Consume(5);
    lim->SetStreamLength(10);
    std::vector<std::uint8_t> rest(100);
    EXPECT_EQ(lim->ReadDirect(rest.data(), rest.size()), 10u);
}

TEST(DownloaderTest, AReadWaitsForItsChunkOnly)
{
    Host host;
    Downloader d(3 * kChunk + 7, &Host::Proc, &host);
    host.StartAnswering(d);
    EXPECT_EQ(ReadAt(d, 2 * kChunk + 100, 50), Expected(2 * kChunk + 100, 50));
    EXPECT_TRUE(d.IsChunkPresent(2));
    // Whole-file read through a reader, as a parser reads.
    d.Seek(0, Filters::Filter::e_begin);
    Filters::FilterReader reader(d);
    std::vector<std::uint8_t> all;
    reader.ReadAll(all);
    EXPECT_EQ(all, Expected(0, 3 * kChunk + 7));
    host.StopAnswering();
}

// An answer that covers only part of a chunk marks nothing: a reader must never take the
// zeros of a chunk that has not arrived for data.
TEST(DownloaderTest, OnlyWholeChunksAreMarked)
{
    const struct {
        std::uint32_t offset, length;
        std::vector<std::uint32_t> present;
    } cases[] = {
        {0, 50000, {}},
        {0, kChunk, {0}},
        {1, kChunk, {}},
        {50000, 160000, {1}},  // partial, whole, partial
        {2 * kChunk, 45199, {}},
        {2 * kChunk, 45200, {2}},
        {2 * kChunk, 0xFFFFFFFFu, {2}},  // past the file: clamped
        {0, 0xFFFFFFFFu, {0, 1, 2}},
        {300000, 100, {}},  // wholly outside the file
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        Host host;
        Downloader d(250000, &Host::Proc, &host);
        d.DataArrived(c.offset, c.length);
        std::vector<std::uint32_t> present;
        for (std::uint32_t k = 0; k < d.GetChunkCount() + 2; ++k)
            if (d.IsChunkPresent(k)) present.push_back(k);
        EXPECT_EQ(present, c.present) << c.offset << "+" << c.length;
        EXPECT_EQ(d.GetPendingCount(), 0u) << "an answer nobody asked for frees no slot";
    }
}

// What a request still misses: from its first missing chunk to the end of its last missing one,
// never wider than the request. A file of 5 chunks less 100 bytes with chunks 1 and 3 present.
TEST(DownloaderTest, MissingSpanSkipsChunksAlreadyThere)
{
    const std::uint32_t length = 5 * kChunk - 100;
    const struct {
        std::uint32_t offset, length;
        Range missing;
    } cases[] = {
        {0, kChunk, {0, kChunk}},                             // missing: as asked
        {100, 50, {100, 150}},                                // inside a missing chunk
        {kChunk, kChunk, {2 * kChunk, 2 * kChunk}},           // present: nothing
        {kChunk + 10, 50, {kChunk + 60, kChunk + 60}},        // inside a present chunk
        {kChunk, 2 * kChunk, {2 * kChunk, 3 * kChunk}},       // a present head is skipped
        {2 * kChunk, 2 * kChunk, {2 * kChunk, 3 * kChunk}},   // a present tail too
        {kChunk, 3 * kChunk, {2 * kChunk, 3 * kChunk}},       // both
        {50, 4 * kChunk, {50, 4 * kChunk + 50}},              // present chunks inside are kept
        {3 * kChunk + 5, 0xFFFFFFFFu, {4 * kChunk, length}},  // clamped to the file
        {length, 10, {length, length}},                       // past the end
        {0, 0, {0, 0}},
    };
    Host host;
    Downloader d(length, &Host::Proc, &host);
    Host::Answer(d, kChunk, kChunk);
    Host::Answer(d, 3 * kChunk, kChunk);
    for (const auto& c : cases) {
        EXPECT_EQ(d.GetMissingSpan(c.offset, c.length), c.missing) << c.offset << "+" << c.length;
    }
}

// Bytes written through the file are the bytes the mapping shows; those past the end of the
// file are dropped.
TEST(DownloaderTest, WrittenBytesAppearInTheMemory)
{
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    const std::vector<std::uint8_t> all = Expected(0, 260000);
    const struct {
        std::uint32_t offset;
        std::size_t n;
    } writes[] = {{0, 102400}, {102400, 102400}, {204800, 55200}, {250000, 10}, {0xFFFFFFF0u, 10}};
    for (const auto& w : writes) {
        const std::uint8_t* from = w.offset < all.size() ? all.data() + w.offset : all.data();
        d.WriteBytes(w.offset, from, w.n);
    }
    d.DataArrived(0, 250000);
    EXPECT_EQ(ReadAt(d, 0, 250000), Expected(0, 250000));
    EXPECT_EQ(std::memcmp(d.GetBuffer(), all.data(), 250000), 0);
}

// The finished document goes to a file at the file's position: copied by the kernel into a plain
// file, written from the memory where the kernel will not copy (a file opened for appending).
// Bytes the host wrote into the memory directly are there too. After Close nothing is written.
TEST(DownloaderTest, WriteToPutsTheDocumentAtTheFilePosition)
{
    for (const int flags : {O_RDWR, O_RDWR | O_APPEND}) {
        SCOPED_TRACE(flags);
        Host host;
        auto d = std::make_unique<Downloader>(250000, &Host::Proc, &host);
        const std::vector<std::uint8_t> all = Expected(0, 250000);
        d->WriteBytes(0, all.data(), 150000);
        Host::Answer(*d, 150000, 100000);  // through the memory
        char path[] = "/tmp/mvn-writeto-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::unlink(path);
        const int out = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, "head", 4), 4);
        EXPECT_TRUE(d->WriteTo(out));
        std::vector<std::uint8_t> back(4 + 250000 + 1);
        EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), 4 + 250000);
        EXPECT_EQ(std::memcmp(back.data(), "head", 4), 0);
        EXPECT_EQ(std::memcmp(back.data() + 4, all.data(), all.size()), 0);
        d->Close();
        EXPECT_FALSE(d->WriteTo(out));
        ::close(out);
        ::close(fd);
    }
}

// Over a file the caller supplies, the bytes are written into it in place (whatever it held is
// replaced): after Close it holds the document, and it stays open, the caller's.
TEST(DownloaderTest, ASuppliedFileHoldsTheBytesInPlace)
{
    char path[] = "/tmp/mvn-inplace-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    const std::string old(300000, 'x');
    ASSERT_EQ(::write(fd, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    {
        Host host;
        Downloader d(250000, &Host::Proc, &host, fd);
        host.StartAnswering(d);
        d.RequestRange(0, 249999);
        d.WaitForAll();
        EXPECT_EQ(ReadAt(d, 0, 250000), Expected(0, 250000));
        host.StopAnswering();
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 250000);
    std::vector<std::uint8_t> back(250000);
    EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), 250000);
    EXPECT_EQ(back, Expected(0, 250000));
    ::close(fd);
}

// A reader of the whole file asks for the first chunk nobody asked for, asks again for one an
// answer came without, returns once the last arrives, and raises when the download stops.
TEST(DownloaderTest, WaitForAllAsksForWhatIsMissingAndEndsWithTheDownload)
{
    const auto wait_for_requests = [](Host& host, std::size_t n) {
        for (int i = 0; i < 20000 && host.Requests().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return host.Requests().size();
    };
    {
        Host host;
        Downloader d(250000, &Host::Proc, &host);
        auto all =
            std::async(std::launch::async, [&] { return test::Catch([&] { d.WaitForAll(); }); });
        ASSERT_EQ(wait_for_requests(host, 1), 1u);
        EXPECT_EQ(host.Requests()[0], (Range{0, kChunk}));
        Host::Answer(d, 0, 50000);  // half of the chunk
        ASSERT_EQ(wait_for_requests(host, 2), 2u);
        EXPECT_EQ(host.Requests()[1], (Range{0, kChunk}));
        // The rest is answered as asked for: the downloader goes on front to back.
        host.StartAnswering(d);
        ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_FALSE(all.get().thrown);
        EXPECT_TRUE(d.IsComplete());
        EXPECT_EQ(ReadAt(d, 0, 250000), Expected(0, 250000));
    }
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    auto all = std::async(std::launch::async, [&] { return test::Catch([&] { d.WaitForAll(); }); });
    ASSERT_EQ(wait_for_requests(host, 1), 1u);
    Host::Answer(d, 0, kChunk);
    d.Stop();
    ASSERT_EQ(all.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(all.get().message, "Download failed: the download was stopped");
}

TEST(DownloaderTest, RepeatedAnswersFreeOneSlotOnly)
{
    Host host;
    Downloader d(10 * kChunk, &Host::Proc, &host);
    d.RequestRange(0, 10 * kChunk - 1);
    ASSERT_EQ(host.Requests().size(), 5u);
    Host::Answer(d, 0, kChunk);
    EXPECT_EQ(d.GetPendingCount(), 5u);
    ASSERT_EQ(host.Requests().size(), 6u);
    // The same answer again, and one for a chunk still queued.
    Host::Answer(d, 0, kChunk);
    Host::Answer(d, 7 * kChunk, kChunk);
    EXPECT_EQ(d.GetPendingCount(), 5u);
    EXPECT_EQ(host.Requests().size(), 6u) << "a repeat does not release a queued request";
    // Answering the rest sends the queue, skipping the chunk that came early.
    for (std::uint32_t k : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u}) Host::Answer(d, k * kChunk, kChunk);
    std::vector<std::uint32_t> offsets;
    for (const Range& r : host.Requests()) offsets.push_back(r.first / kChunk);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(d.GetPendingCount(), 0u);
    EXPECT_TRUE(d.IsComplete());
}

// A reader whose request was answered without its chunk asks again instead of waiting for good.
TEST(DownloaderTest, AShortAnswerIsAskedForAgain)
{
    Host host;
    Downloader d(250000, &Host::Proc, &host);
    d.RequestRange(2 * kChunk, 2 * kChunk);  // keeps a request in flight
    auto read = std::async(std::launch::async, [&] { return ReadAt(d, 10, 20); });
    for (int i = 0; i < 2000 && host.Requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Host::Answer(d, 0, 50000);  // the host delivers half of the chunk
    for (int i = 0; i < 2000 && host.Requests().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(host.Requests().size(), 3u);
    EXPECT_EQ(host.Requests()[2], (Range{0, kChunk}));
    Host::Answer(d, 0, kChunk);
    EXPECT_EQ(read.get(), Expected(10, 20));
}

enum class Ending { stop, fail, close };

// A request that is never answered: Stop, Fail and Close wake the reader, which raises.
TEST(DownloaderTest, StopFailAndCloseWakeWaitingReaders)
{
    const struct {
        Ending ending;
        const char* message;
    } cases[] = {
        {Ending::stop, "Download failed: the download was stopped"},
        {Ending::fail, "Download failed: connection refused"},
        {Ending::close, "Download failed: the download was closed"},
    };
    for (const auto& c : cases) {
        Host host;
        Downloader d(250000, &Host::Proc, &host);
        Host::Answer(d, 0, kChunk);
        std::unique_ptr<Filters::Filter> it(d.CreateInputIterator());
        auto main_read = std::async(std::launch::async,
                                    [&] { return test::Catch([&] { ReadAt(d, 150000, 1); }); });
        auto it_read = std::async(std::launch::async,
                                  [&] { return test::Catch([&] { ReadAt(*it, 210000, 1); }); });
        for (int i = 0; i < 2000 && host.Requests().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        switch (c.ending) {
        case Ending::stop: d.Stop(); break;
        case Ending::fail: d.Fail("connection refused"); break;
        case Ending::close: d.Close(); break;
        }
        for (auto* f : {&main_read, &it_read}) {
            ASSERT_EQ(f->wait_for(std::chrono::seconds(20)), std::future_status::ready);
            const test::Raised r = f->get();
            EXPECT_TRUE(r.thrown);
            EXPECT_EQ(r.message, c.message);
        }
        // What has arrived stays readable, except after Close.
        const test::Raised again = test::Catch([&] { ReadAt(d, 5, 1); });
        EXPECT_EQ(again.thrown, c.ending == Ending::close);
        // No new requests after the end.
        const std::size_t asked = host.Requests().size();
        d.RequestRange(0, 249999);
        EXPECT_EQ(host.Requests().size(), asked);
    }
}

TEST(DownloaderTest, StopDropsTheQueueButAnswersStillArrive)
{
    Host host;
    Downloader d(8 * kChunk, &Host::Proc, &host);
    d.RequestRange(0, 8 * kChunk - 1);
    d.Stop();
    Host::Answer(d, kChunk, kChunk);
    EXPECT_TRUE(d.IsChunkPresent(1));
    EXPECT_EQ(host.Requests().size(), 5u) << "the queue was dropped";
    EXPECT_EQ(d.GetPendingCount(), 4u);
    EXPECT_EQ(ReadAt(d, kChunk, 3), Expected(kChunk, 3));
}

TEST(DownloaderTest, TheContextOutlivesTheDownloader)
{
    for (bool stop_first : {false, true}) {
        Host host;
        std::shared_ptr<RequestContext> context;
        {
            Downloader d(1000, &Host::Proc, &host);
            context = d.GetContext();
            EXPECT_EQ(context->GetDownloader(), &d);
            if (stop_first) d.Stop();
        }
        // A late answer finds the context and no downloader, also after a Stop.
        std::shared_lock<std::shared_mutex> lock(context->GetLock());
        EXPECT_EQ(context->GetDownloader(), nullptr) << stop_first;
    }
}

TEST(DownloaderTest, CloseWakesEveryReaderBeforeItReleasesTheMemory)
{
    Host host;
    auto d = std::make_unique<Downloader>(250000, &Host::Proc, &host);
    std::vector<std::unique_ptr<Filters::Filter>> its;
    for (int i = 0; i < 4; ++i) its.emplace_back(d->CreateInputIterator());
    std::vector<std::future<test::Raised>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [&, i] {
            return test::Catch([&] { ReadAt(*its[i], 110000 + i, 1); });
        }));
    for (int i = 0; i < 2000 && host.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    d->Close();
    for (auto& r : readers) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(r.get().thrown);
    }
    its.clear();
    d.reset();
}

}  // namespace
}  // namespace mvn::PDF::Download
