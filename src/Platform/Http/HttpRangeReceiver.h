#pragma once
// The host side of a download over HTTP: answers a downloader's requests with HTTP range
// requests to one URL, over libcurl.
//
// One thread drives a curl multi handle with up to five transfers at a time over keep-alive
// connections. The downloader's request function (Request) runs under the downloader's mutex,
// so it only queues the request and wakes the thread. Each transfer asks for one range as
// "Range: bytes=a-b", clamped to the length the receiver learnt first (FetchLength). A 206
// answer must carry a Content-Range that starts at the first byte asked for and names the same
// total; a server that ignores the range and answers 200 with the whole file is accepted too
// (the bytes before and past the range are dropped). The bytes are written straight into the
// downloader's memory with the request context's lock held shared, and each request's
// DataArrived is called as soon as its bytes are all there.
//
// Fewer, larger transfers: a round trip per 100 KB chunk costs more than the chunk itself.
// - Only the chunks a request still misses are asked for (GetMissingSpan); a request whose
//   chunks have all arrived is answered at once.
// - A request that lies inside a running transfer of its downloader is answered by it.
// - A request that continues a running transfer of its downloader (it starts within or right
//   after its range, directly or through other such requests) waits for it to end; then the
//   waiting neighbours go as one transfer on the same connection. Other requests start at once
//   while a transfer slot is free, so separate places in the file still load side by side.
// - A starting request takes along every queued request of its downloader that overlaps or
//   touches its range (JoinRanges), up to Limits::kMaxJoinedRangeBytes; gaps are not bridged.
// - A downloader reading front to back (each request starts where its last transfer ended) is
//   read ahead of: its transfer also brings the missing chunks after the request, one chunk
//   the first time and twice as many each further time, within the same bound. They are
//   reported as they arrive (the downloader keeps them without counting them as answers); a
//   jump elsewhere ends it. A transfer that only read ahead fails silently: the downloader asks
//   for those chunks itself when it needs them.
//
// A cut connection or a short body resumes from the first missing byte, at most three more
// tries with a doubling wait in between; less than one byte per second for `low_speed_time`
// counts as cut. A changed total length, a refused range and other client errors fail at once.
// When a range cannot be had, the downloader's Fail is called with the reason, which every
// reader of a missing chunk then gets.
//
// Lifetime: a downloader that uses this receiver must be closed (or destroyed) before the
// receiver is destroyed; answers that arrive after a downloader closed are dropped. Only
// "http" and "https" URLs are followed, also across redirects.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mvn {
namespace PDF::Download {
class RequestContext;
}

namespace Platform {
namespace Http {

class HttpRangeReceiver {
public:
    struct Settings {
        // Less than one byte per second for this long counts as a cut connection; it also
        // bounds connecting.
        std::chrono::seconds low_speed_time{30};
        // Tries after the first one for a range that was cut or came short.
        int retries = 3;
        // The wait before the first retry; it doubles with each further one.
        std::chrono::milliseconds backoff{250};
        // Transfers at one time.
        int max_transfers = 5;
    };

    explicit HttpRangeReceiver(std::string url);
    HttpRangeReceiver(std::string url, const Settings& settings);
    // Stops the thread; ranges not answered yet fail ("the receiver was shut down").
    ~HttpRangeReceiver();
    HttpRangeReceiver(const HttpRangeReceiver&) = delete;
    HttpRangeReceiver& operator=(const HttpRangeReceiver&) = delete;

    // Learns the total length of the resource (blocking, with the retries of a range): asks for
    // its first byte and reads the total of the Content-Range, or the Content-Length of a
    // server that answers with the whole file. Raises when the resource cannot be had or its
    // length is not 1 to 2^32 - 1 bytes.
    std::uint32_t FetchLength();
    // The length learnt by FetchLength, 0 before.
    std::uint32_t GetLength() const;

    // The downloader's request function (`Downloader(length, &Request, &receiver)`): queues the
    // range and returns at once.
    static int Request(const std::shared_ptr<PDF::Download::RequestContext>& context,
                       std::uint32_t offset, std::uint32_t length, void* user_value);

    // A byte span [first, end).
    struct Span {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };
    // Which queued ranges of one downloader go out as one request: spans[0], the one that
    // starts, joined by every other non-empty span that overlaps or touches the union joined so
    // far, while the union stays within `max_bytes` (spans[0] alone may be longer). Joining goes
    // on until nothing more fits, so a later span can bridge two earlier ones. Returns the
    // indices joined in ascending order (0 first) and sets `joined` to the union.
    static std::vector<std::size_t> JoinRanges(const std::vector<Span>& spans,
                                               std::uint64_t max_bytes, Span& joined);

    struct Transfer;

private:
    void Run();

    std::string m_url;
    Settings m_settings;
    std::uint32_t m_length = 0;

    std::mutex m_mutex;  // guards m_incoming and m_quit
    std::vector<std::unique_ptr<Transfer>> m_incoming;
    bool m_quit = false;
    void* mp_multi = nullptr;  // CURLM*
    std::thread m_thread;
};

}  // namespace Http
}  // namespace Platform
}  // namespace mvn
