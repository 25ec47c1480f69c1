// Fuzz target of the downloaded-file filters: the input plays the host of a downloader (which
// requests it answers, in which order, repeated, in part, past the end of the file, or a
// failure or stop) while a reader walks the file through the downloader and an iterator. Every
// read must give the file's bytes or raise "Download failed: ", in a bounded number of steps;
// at most five requests may be in flight and none may lie outside the file. The walk runs on
// one thread: before a read the host plays until the chunk read is present or the input is
// used up, and then fails the download, so no read ever waits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Download/Downloader.h"

namespace {

using mvn::PDF::Download::Downloader;
using mvn::PDF::Download::RequestContext;

constexpr std::uint32_t kChunk = Downloader::kChunkSize;

std::uint8_t FileByte(std::uint64_t i)
{
    return static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

// A broken promise of the downloader: reported with its line, then the run stops. (A macro
// rather than std::source_location, which the fuzzing compiler's library lacks.)
void CheckAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "DownloadFuzz.cpp:%d: check failed\n", line);
        std::abort();
    }
}
#define Check(ok) CheckAt((ok), __LINE__)

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mp_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    std::uint32_t Byte() { return m_pos < m_size ? mp_data[m_pos++] : 0; }
    std::uint32_t Word()
    {
        const std::uint32_t hi = Byte();
        return hi << 16 | Byte() << 8 | Byte();
    }

private:
    const std::uint8_t* mp_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

struct Request {
    std::uint32_t offset, length;
};

class Host {
public:
    static int Proc(const std::shared_ptr<RequestContext>&, std::uint32_t offset,
                    std::uint32_t length, void* user)
    {
        auto* host = static_cast<Host*>(user);
        Check(!host->m_stopped);         // no request after a stop
        Check(offset < host->m_length);  // nothing outside the file
        host->m_pending.push_back({offset, length});
        host->m_answered.push_back({offset, length});
        return 0;
    }

    explicit Host(std::uint32_t length) : m_length(length) {}

    // Writes the file's bytes of [offset, offset + written) that lie in the file, then reports
    // [offset, offset + reported).
    void Answer(Downloader& d, std::uint32_t offset, std::uint32_t written, std::uint32_t reported)
    {
        std::shared_lock<std::shared_mutex> lock(d.GetContext()->GetLock());
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t(offset) + written, m_length);
        for (std::uint64_t i = offset; i < end; ++i) d.GetBuffer()[i] = FileByte(i);
        d.DataArrived(offset, reported);
    }

    // One step of the host, chosen by the input.
    void Play(Downloader& d, Input& in)
    {
        const std::uint32_t op = in.Byte() % 8;
        if (op <= 2 && !m_pending.empty()) {
            // Answer a pending request: the first, the last or one chosen, whole or in part.
            std::size_t i = op == 0   ? 0
                            : op == 1 ? m_pending.size() - 1
                                      : in.Byte() % m_pending.size();
            const Request r = m_pending[i];
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            std::uint32_t n = r.length;
            if (in.Byte() % 4 == 0) n = in.Word() % (r.length + 1);
            Answer(d, r.offset, n, n);
        } else if (op == 3 && !m_answered.empty()) {
            // A repeated answer.
            const Request r = m_answered[in.Byte() % m_answered.size()];
            Answer(d, r.offset, r.length, r.length);
        } else if (op == 4) {
            // An answer nobody asked for, possibly reaching past the file.
            const std::uint32_t offset = in.Word() * 8 % (m_length + kChunk);
            const std::uint32_t n = in.Byte() % 2 ? 0xFFFFFFFFu - offset : in.Word() * 4;
            Answer(d, offset, n, n);
        } else if (op == 5 && in.Byte() % 8 == 0) {
            Fail(d);
        } else if (op == 6 && in.Byte() % 8 == 0) {
            d.Stop();
            m_stopped = true;
        }
        Check(d.GetPendingCount() <= Downloader::kMaxInFlight);
        Check(d.GetPendingCount() <= m_pending.size());
    }

    void Fail(Downloader& d)
    {
        d.Fail("the host gave up");
        m_stopped = true;
    }

    bool Stopped() const { return m_stopped; }

private:
    std::uint32_t m_length;
    std::vector<Request> m_pending;   // requests made and not answered yet
    std::vector<Request> m_answered;  // every request made, for repeats
    bool m_stopped = false;
};

// Reads up to `n` bytes at the filter's position, within one chunk, after the host has played
// until that chunk is present (or failed the download). Returns false when the read raised.
bool ReadStep(mvn::Filters::Filter& f, Downloader& d, Host& host, Input& in, std::size_t n)
{
    const auto p = static_cast<std::uint64_t>(f.Tell());
    if (p < d.GetLength()) {
        const auto k = static_cast<std::uint32_t>(p / kChunk);
        while (!d.IsChunkPresent(k) && !host.Stopped()) {
            if (in.Empty()) {
                host.Fail(d);
                break;
            }
            d.RequestRange(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p));
            host.Play(d, in);
        }
        n = std::min<std::uint64_t>(n, kChunk - p % kChunk);
    }
    std::vector<std::uint8_t> buffer(n);
    std::size_t got = 0;
    try {
        got = f.ReadDirect(buffer.data(), n);
    } catch (const mvn::Common::Exception& e) {
        Check(host.Stopped());
        Check(std::strncmp(e.GetMessage(), "Download failed: ", 17) == 0);
        return false;
    }
    Check(got <= n);
    for (std::size_t i = 0; i < got; ++i) Check(buffer[i] == FileByte(p + i));
    // The downloader has no limit: a read inside the file gets every byte asked for.
    if (&f == &d)
        Check(got == std::min<std::uint64_t>(
                         n, d.GetLength() - std::min<std::uint64_t>(p, d.GetLength())));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const std::uint32_t length = 1 + in.Word() % (6 * kChunk);
    Host host(length);
    try {
        Downloader d(length, &Host::Proc, &host);
        std::unique_ptr<mvn::Filters::Filter> it(d.CreateInputIterator());
        it->Seek(0, mvn::Filters::Filter::e_begin);
        // Each step consumes input or ends the walk, so the walk is bounded by the input.
        for (int step = 0; step < 4096; ++step) {
            const std::uint32_t op = in.Byte() % 4;
            mvn::Filters::Filter& f = op == 3 ? *it : static_cast<mvn::Filters::Filter&>(d);
            if (op == 2) {
                const std::int64_t target = in.Word() % (length + 2);
                try {
                    f.Seek(target, mvn::Filters::Filter::e_begin);
                    Check(target <= length);
                } catch (const mvn::Common::Exception&) {
                    Check(target > length);
                }
                continue;
            }
            if (op == 1 && in.Byte() % 4 == 0) it->SetStreamLength(in.Word());
            if (!ReadStep(f, d, host, in, 1 + in.Word() % (2 * kChunk))) break;
            if (in.Empty()) break;
        }
    } catch (const mvn::Common::Exception&) {
        // The temporary file could not be made.
    }
    return 0;
}
