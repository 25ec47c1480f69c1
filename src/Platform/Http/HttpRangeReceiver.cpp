#include "Platform/Http/HttpRangeReceiver.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Download/Downloader.h"
#include "PDF/Download/RequestContext.h"
#include "Platform/Http/CurlLibrary.h"

namespace mvn {
namespace Platform {
namespace Http {

using PDF::Download::Downloader;
using PDF::Download::RequestContext;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMaxLength = 0xFFFFFFFFu;

bool StartsWithNoCase(const char* line, std::size_t n, const char* prefix)
{
    const std::size_t k = std::strlen(prefix);
    if (n < k) return false;
    for (std::size_t i = 0; i < k; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The value of a header line after its name and colon, without surrounding white space.
std::string HeaderValue(const char* line, std::size_t n, std::size_t name_length)
{
    std::size_t b = name_length;
    std::size_t e = n;
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
    return std::string(line + b, e - b);
}

// Reads a decimal number at s[i...]; false when there is none or it passes 2^63.
bool ReadNumber(const std::string& s, std::size_t& i, std::uint64_t& v)
{
    const std::size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (v > (std::uint64_t(1) << 59)) return false;
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        ++i;
    }
    return i > start;
}

// A Content-Range value: "bytes FIRST-LAST/TOTAL", "bytes FIRST-LAST/*" (total unknown: 0)
// or "bytes */TOTAL" (no range: has_range false).
struct ContentRange {
    bool valid = false;
    bool has_range = false;
    std::uint64_t first = 0, last = 0, total = 0;
};

ContentRange ParseContentRange(const std::string& v)
{
    ContentRange r;
    if (v.compare(0, 6, "bytes ") != 0) return r;
    std::size_t i = 6;
    while (i < v.size() && v[i] == ' ') ++i;
    if (i < v.size() && v[i] == '*') {
        ++i;
    } else {
        if (!ReadNumber(v, i, r.first) || i >= v.size() || v[i] != '-') return r;
        ++i;
        if (!ReadNumber(v, i, r.last) || r.last < r.first) return r;
        r.has_range = true;
    }
    if (i >= v.size() || v[i] != '/') return r;
    ++i;
    if (i < v.size() && v[i] == '*') {
        if (!r.has_range) return r;
        r.total = 0;
        ++i;
    } else if (!ReadNumber(v, i, r.total)) {
        return r;
    }
    r.valid = i == v.size();
    return r;
}

// What came of one try.
enum class Outcome { none, retry, fatal, dropped };

// The receiver whose thread this is (set by Run): a request made from its own thread (by a
// downloader answering an arrival) is seen before the thread next sleeps, without a wake-up.
thread_local const void* t_running_receiver = nullptr;

}  // namespace

// One range being fetched: the requests it answers and the state of its current try. A request
// queued by Request is a transfer of one part until it starts (`tries` 0); joining moves the
// parts of its neighbours into it.
struct HttpRangeReceiver::Transfer {
    // A downloader request this transfer answers.
    struct Part {
        std::uint32_t offset = 0;  // the request's offset, reported to DataArrived
        std::uint64_t end = 0;     // end of the request, clamped to the file
        std::uint64_t need = 0;    // answered once every byte before this is written
        bool ahead = false;        // read ahead: a chunk nobody asked for yet
    };

    std::shared_ptr<RequestContext> context;
    std::vector<Part> parts;  // not answered yet, by `need`
    std::uint64_t begin = 0;  // first byte asked for
    std::uint64_t end = 0;    // end of the range, clamped to the file
    std::uint64_t next = 0;   // first byte not written yet
    int tries = 0;            // tries started
    bool held = false;        // waits for a running transfer it continues
    Clock::time_point not_before{};
    std::uint64_t total = 0;  // the file's length

    CURL* easy = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string range;  // "a-b" of the current try

    // The current response.
    bool checked = false;
    std::string content_range;
    std::uint64_t body_pos = 0;  // file position of the next body byte
    Outcome outcome = Outcome::none;
    std::string reason;

    ~Transfer()
    {
        if (easy) Curl().easy_cleanup(easy);
    }

    void Set(Outcome o, std::string why)
    {
        if (outcome == Outcome::none) {
            outcome = o;
            reason = std::move(why);
        }
    }

    // Decides, once the status and headers are known, whether the response answers the
    // range; sets the outcome when it does not.
    void Check()
    {
        if (checked) return;
        long status = 0;
        Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 0) {
            return;  // no answer (yet): nothing to judge
        }
        checked = true;
        const ContentRange cr = ParseContentRange(content_range);
        if (status == 206) {
            if (!cr.valid || !cr.has_range) {
                Set(Outcome::retry, "a partial answer without a usable Content-Range");
            } else if (cr.total != 0 && cr.total != total) {
                Set(Outcome::fatal, "the file's length changed from " + std::to_string(total) +
                                        " to " + std::to_string(cr.total) + " bytes");
            } else if (cr.first != next) {
                Set(Outcome::retry, "the server sent bytes from " + std::to_string(cr.first) +
                                        " when asked from " + std::to_string(next));
            }
            body_pos = cr.first;
        } else if (status == 200) {
            curl_off_t length = -1;
            Curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0 && static_cast<std::uint64_t>(length) != total) {
                Set(Outcome::fatal, "the file's length changed from " + std::to_string(total) +
                                        " to " + std::to_string(length) + " bytes");
            }
            body_pos = 0;
        } else if (status == 416) {
            if (cr.valid && !cr.has_range && cr.total != total) {
                Set(Outcome::fatal, "the file's length changed from " + std::to_string(total) +
                                        " to " + std::to_string(cr.total) + " bytes");
            } else {
                Set(Outcome::fatal, "the server refused the range (HTTP 416)");
            }
        } else if (status >= 500 || status == 408 || status == 429) {
            Set(Outcome::retry, "HTTP status " + std::to_string(status));
        } else {
            Set(Outcome::fatal, "HTTP status " + std::to_string(status));
        }
    }

    // Answers the parts whose bytes are all written; with the context's lock held shared.
    void AnswerWritten(Downloader& d)
    {
        std::size_t k = 0;
        while (k < parts.size() && parts[k].need <= next) {
            ++k;
        }
        // Taken out first: DataArrived asks for more, and that may not touch this list.
        std::vector<Part> done(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(k));
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(k));
        for (const Part& p : done) {
            d.DataArrived(p.offset,
                          static_cast<std::uint32_t>(p.end > p.offset ? p.end - p.offset : 0));
        }
    }

    // Takes over the parts of another transfer of the same downloader.
    void Adopt(Transfer& other)
    {
        parts.insert(parts.end(), other.parts.begin(), other.parts.end());
        other.parts.clear();
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part& a, const Part& b) { return a.need < b.need; });
    }

    // The lowest offset among the requests not answered yet (for messages).
    std::uint64_t FirstOffset() const
    {
        std::uint64_t first = begin;
        for (const Part& p : parts) {
            first = std::min<std::uint64_t>(first, p.offset);
        }
        return first;
    }

    // Whether a request still waits for this transfer (not only chunks read ahead).
    bool AnswersARequest() const
    {
        return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return !p.ahead; });
    }
};

namespace {

using Transfer = HttpRangeReceiver::Transfer;

std::size_t OnHeader(char* line, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (StartsWithNoCase(line, n, "HTTP/")) {
        // A new response (after a redirect or an interim answer): forget the last one's.
        t->content_range.clear();
        t->checked = false;
    } else if (StartsWithNoCase(line, n, "Content-Range:")) {
        t->content_range = HeaderValue(line, n, 14);
    }
    return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->Check();
    if (t->outcome != Outcome::none) {
        return 0;  // ends the try
    }
    const std::uint64_t from = std::max(t->body_pos, t->next);
    const std::uint64_t to = std::min(t->body_pos + n, t->end);
    if (from < to && from == t->next) {
        std::shared_lock<std::shared_mutex> lock(t->context->GetLock());
        Downloader* d = t->context->GetDownloader();
        if (!d) {
            t->Set(Outcome::dropped, "");
            return 0;
        }
        d->WriteBytes(static_cast<std::uint32_t>(from),
                      reinterpret_cast<const std::uint8_t*>(data) + (from - t->body_pos),
                      static_cast<std::size_t>(to - from));
        t->next = to;
        t->AnswerWritten(*d);
    }
    t->body_pos += n;
    if (t->next == t->end && t->body_pos >= t->end) {
        // Everything asked for is here; the rest of a whole-file answer is not needed.
        return t->body_pos == t->end ? n : 0;
    }
    return n;  // bytes past the range are dropped
}

void SetCommon(CURL* easy, const std::string& url, const HttpRangeReceiver::Settings& s,
               char* error_buffer)
{
    Curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const long seconds = std::max<long>(1, static_cast<long>(s.low_speed_time.count()));
    Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds);
    Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    error_buffer[0] = 0;
}

std::string CurlError(CURLcode code, const char* buffer)
{
    std::string s = Curl().easy_strerror(code);
    if (buffer && *buffer) {
        s += " (";
        s += buffer;
        s += ")";
    }
    return s;
}

// Calls into the transfer's downloader, when it is still open, with the context's lock held
// shared.
template <typename F>
void WithDownloader(const Transfer& t, F&& f)
{
    std::shared_lock<std::shared_mutex> lock(t.context->GetLock());
    if (Downloader* d = t.context->GetDownloader()) {
        f(*d);
    }
}

}  // namespace

HttpRangeReceiver::HttpRangeReceiver(std::string url) : HttpRangeReceiver(std::move(url), {}) {}

HttpRangeReceiver::HttpRangeReceiver(std::string url, const Settings& settings)
    : m_url(std::move(url)), m_settings(settings)
{
    m_settings.max_transfers = std::max(1, m_settings.max_transfers);
    m_settings.retries = std::max(0, m_settings.retries);
    CURLM* multi = Curl().multi_init();
    MVN_ASSERT(multi != nullptr, "mvn::Platform::Http::HttpRangeReceiver::HttpRangeReceiver",
               "Could not start the HTTP client");
    mp_multi = multi;
    m_thread = std::thread([this] { Run(); });
}

HttpRangeReceiver::~HttpRangeReceiver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    Curl().multi_wakeup(static_cast<CURLM*>(mp_multi));
    m_thread.join();
    Curl().multi_cleanup(static_cast<CURLM*>(mp_multi));
}

std::uint32_t HttpRangeReceiver::GetLength() const { return m_length; }

std::uint32_t HttpRangeReceiver::FetchLength()
{
    struct Probe {
        std::string content_range;
        bool got_body = false;
    };
    const char* function = "mvn::Platform::Http::HttpRangeReceiver::FetchLength";
    std::string reason;
    for (int attempt = 0; attempt <= m_settings.retries; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(m_settings.backoff * (1 << std::min(attempt - 1, 16)));
        }
        Probe probe;
        char error_buffer[CURL_ERROR_SIZE] = {};
        std::unique_ptr<CURL, void (*)(CURL*)> easy(Curl().easy_init(), Curl().easy_cleanup);
        MVN_ASSERT(easy != nullptr, function, "Could not start the HTTP client");
        SetCommon(easy.get(), m_url, m_settings, error_buffer);
        Curl().easy_setopt(easy.get(), CURLOPT_RANGE, "0-0");
        Curl().easy_setopt(easy.get(), CURLOPT_HEADERDATA, &probe);
        Curl().easy_setopt(
            easy.get(), CURLOPT_HEADERFUNCTION,
            +[](char* line, std::size_t size, std::size_t count, void* user) {
                auto* p = static_cast<Probe*>(user);
                const std::size_t n = size * count;
                if (StartsWithNoCase(line, n, "HTTP/")) {
                    p->content_range.clear();
                } else if (StartsWithNoCase(line, n, "Content-Range:")) {
                    p->content_range = HeaderValue(line, n, 14);
                }
                return n;
            });
        Curl().easy_setopt(easy.get(), CURLOPT_WRITEDATA, &probe);
        Curl().easy_setopt(
            easy.get(), CURLOPT_WRITEFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void* user) {
                static_cast<Probe*>(user)->got_body = true;
                // One byte is all a range answer brings; a whole-file answer is
                // cut short here, its length is in the headers.
                return size * count == 1 ? std::size_t(1) : std::size_t(0);
            });
        const CURLcode rc = Curl().easy_perform(easy.get());
        long status = 0;
        Curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        std::uint64_t total = 0;
        bool known = false;
        const ContentRange cr = ParseContentRange(probe.content_range);
        if ((status == 206 || status == 416) && cr.valid && cr.total != 0) {
            total = cr.total;
            known = true;
        } else if (status == 200) {
            curl_off_t length = -1;
            Curl().easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0) {
                total = static_cast<std::uint64_t>(length);
                known = true;
            }
        }
        if (known || (status == 416 && cr.valid)) {
            MVN_ASSERT(total >= 1 && total <= kMaxLength, function,
                       "The document's length is not 1 to 4294967295 bytes");
            m_length = static_cast<std::uint32_t>(total);
            return m_length;
        }
        if (status != 0 && status < 500 && status != 408 && status != 429) {
            reason = status == 200 || status == 206 ? "the server did not tell the length"
                                                    : "HTTP status " + std::to_string(status);
            break;
        }
        reason = status ? "HTTP status " + std::to_string(status) : CurlError(rc, error_buffer);
    }
    const std::string message = "Could not download " + m_url + ": " + reason;
    throw Common::Exception(message.c_str(), "false", __LINE__, __FILE__, function);
}

int HttpRangeReceiver::Request(const std::shared_ptr<RequestContext>& context, std::uint32_t offset,
                               std::uint32_t length, void* user_value)
{
    auto* self = static_cast<HttpRangeReceiver*>(user_value);
    auto t = std::make_unique<Transfer>();
    t->context = context;
    t->total = self->m_length;
    t->next = std::min<std::uint64_t>(offset, t->total);
    t->end = std::min<std::uint64_t>(std::uint64_t(offset) + length, t->total);
    t->end = std::max(t->end, t->next);
    t->begin = t->next;
    t->parts.push_back(Transfer::Part{offset, t->end, t->end});
    t->not_before = Clock::now();
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->m_quit) {
            return 0;
        }
        self->m_incoming.push_back(std::move(t));
    }
    if (t_running_receiver != self) {
        Curl().multi_wakeup(static_cast<CURLM*>(self->mp_multi));
    }
    return 0;
}

std::vector<std::size_t> HttpRangeReceiver::JoinRanges(const std::vector<Span>& spans,
                                                       std::uint64_t max_bytes, Span& joined)
{
    std::vector<std::size_t> taken;
    if (spans.empty()) {
        joined = Span{};
        return taken;
    }
    joined = spans[0];
    std::vector<bool> in(spans.size(), false);
    in[0] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t j = 1; j < spans.size(); ++j) {
            const Span& s = spans[j];
            if (in[j] || s.first >= s.end || s.first > joined.end || s.end < joined.first) {
                continue;  // taken, empty, or apart from the union
            }
            const Span u{std::min(joined.first, s.first), std::max(joined.end, s.end)};
            if (u.end - u.first > max_bytes && (u.first != joined.first || u.end != joined.end)) {
                continue;
            }
            joined = u;
            in[j] = true;
            grew = true;
        }
    }
    for (std::size_t j = 0; j < spans.size(); ++j) {
        if (in[j]) {
            taken.push_back(j);
        }
    }
    return taken;
}

void HttpRangeReceiver::Run()
{
    t_running_receiver = this;
    CURLM* multi = static_cast<CURLM*>(mp_multi);
    // Not started yet (in request order), or waiting to retry.
    std::vector<std::unique_ptr<Transfer>> waiting;
    std::vector<std::unique_ptr<Transfer>> active;

    const auto start = [&](Transfer& t) {
        ++t.tries;
        t.held = false;
        t.checked = false;
        t.outcome = Outcome::none;
        t.reason.clear();
        t.content_range.clear();
        if (!t.easy) {
            t.easy = Curl().easy_init();
        } else {
            Curl().easy_reset(t.easy);
        }
        if (!t.easy) {
            t.Set(Outcome::fatal, "could not start the HTTP client");
            return false;
        }
        SetCommon(t.easy, m_url, m_settings, t.error_buffer);
        t.range = std::to_string(t.next) + "-" + std::to_string(t.end - 1);
        Curl().easy_setopt(t.easy, CURLOPT_RANGE, t.range.c_str());
        // Fewer, larger writes into the downloader's memory.
        Curl().easy_setopt(t.easy, CURLOPT_BUFFERSIZE, static_cast<long>(Downloader::kChunkSize));
        Curl().easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, OnHeader);
        Curl().easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
        Curl().easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, OnBody);
        Curl().easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
        Curl().easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
        return Curl().multi_add_handle(multi, t.easy) == CURLM_OK;
    };

    // A range is done: answered, given up, or its downloader has gone.
    const auto finish = [&](std::unique_ptr<Transfer> t, CURLcode rc) {
        if (t->outcome == Outcome::dropped) {
            return;
        }
        if (t->next == t->end && t->outcome != Outcome::fatal) {
            WithDownloader(*t, [&](Downloader& d) {
                for (auto& p : t->parts) {
                    p.need = 0;  // all written, or nothing was missing
                }
                t->AnswerWritten(d);
            });
            return;
        }
        if (t->outcome == Outcome::none) {
            t->Set(Outcome::retry,
                   rc == CURLE_OK ? "the answer ended after " + std::to_string(t->next - t->begin) +
                                        " of " + std::to_string(t->end - t->begin) + " bytes"
                                  : CurlError(rc, t->error_buffer));
        }
        if (t->outcome == Outcome::retry && t->tries <= m_settings.retries) {
            const int doubling = std::min(t->tries - 1, 16);
            t->not_before = Clock::now() + m_settings.backoff * (1 << doubling);
            waiting.push_back(std::move(t));
            return;
        }
        if (!t->AnswersARequest()) {
            return;  // only chunks read ahead: the downloader asks for them when it needs them
        }
        std::string reason = t->reason;
        if (t->outcome == Outcome::retry) {
            reason += " (after " + std::to_string(t->tries) + " tries)";
        }
        reason = "bytes " + std::to_string(t->FirstOffset()) + " to " + std::to_string(t->end) +
                 " of " + m_url + ": " + reason;
        WithDownloader(*t, [&](Downloader& d) { d.Fail(reason); });
    };

    // The bytes a request not started yet still misses; false when its downloader has gone.
    const auto trim = [](Transfer& t) {
        bool open = false;
        WithDownloader(t, [&](Downloader& d) {
            open = true;
            Transfer::Part& p = t.parts.front();
            if (t.begin >= t.end) {
                return;
            }
            const auto length = static_cast<std::uint32_t>(p.end - p.offset);
            const auto [first, end] = d.GetMissingSpan(p.offset, length);
            t.begin = t.next = first;
            t.end = std::max<std::uint64_t>(first, end);
            p.need = t.end;
        });
        return open;
    };
    const auto fresh = [](const std::unique_ptr<Transfer>& t) { return t && t->tries == 0; };

    // A downloader that asks for the bytes right after its last transfer reads front to back
    // (a sequential download, or the pages of a linearized file in order): its next transfer
    // then also brings the chunks after the request, one the first time and twice as many each
    // further time, within the joined bound. Only missing chunks no running transfer brings
    // are read ahead; they are reported to the downloader as they arrive, which keeps them
    // without counting them as answers, and its own requests for them are answered by the
    // transfer. A jump elsewhere ends reading ahead.
    struct Stream {
        std::weak_ptr<RequestContext> context;
        std::uint64_t end = 0;    // end of its last transfer
        std::uint64_t ahead = 0;  // bytes its last transfer read ahead
    };
    std::vector<Stream> streams;
    const auto readAhead = [&](Transfer& t) {
        streams.erase(std::remove_if(streams.begin(), streams.end(),
                                     [](const Stream& s) { return s.context.expired(); }),
                      streams.end());
        auto s = std::find_if(streams.begin(), streams.end(),
                              [&](const Stream& s) { return s.context.lock() == t.context; });
        if (s == streams.end()) {
            s = streams.insert(streams.end(), Stream{t.context, t.end, 0});
            return;
        }
        const bool sequential = t.begin == s->end;
        s->ahead = !sequential ? 0
                   : s->ahead == 0
                       ? Downloader::kChunkSize
                       : std::min<std::uint64_t>(2 * s->ahead, Limits::kMaxJoinedRangeBytes);
        const std::uint64_t room =
            Limits::kMaxJoinedRangeBytes - std::min(Limits::kMaxJoinedRangeBytes, t.end - t.begin);
        const std::uint64_t limit = std::min(t.total, t.end + std::min(s->ahead, room));
        constexpr std::uint64_t kChunk = Downloader::kChunkSize;
        WithDownloader(t, [&](Downloader& d) {
            while (t.end < limit && t.end % kChunk == 0) {
                const std::uint64_t chunk_end = std::min(t.end + kChunk, t.total);
                const bool brought = std::any_of(active.begin(), active.end(), [&](const auto& a) {
                    return a->context == t.context && a->begin < chunk_end && t.end < a->end;
                });
                if (chunk_end > limit || brought ||
                    d.IsChunkPresent(static_cast<std::uint32_t>(t.end / kChunk))) {
                    break;
                }
                t.parts.push_back(
                    Transfer::Part{static_cast<std::uint32_t>(t.end), chunk_end, chunk_end, true});
                t.end = chunk_end;
            }
        });
        s->end = t.end;
    };

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quit) break;
            for (auto& t : m_incoming) {
                waiting.push_back(std::move(t));
            }
            m_incoming.clear();
        }
        // Requests with nothing left to fetch are answered at once, those inside a running
        // transfer are handed to it; those that continue one are held until it ends.
        std::vector<std::unique_ptr<Transfer>> empty;
        for (auto& w : waiting) {
            if (w->total == 0) {
                w->Set(Outcome::fatal, "the document's length is not known");
                empty.push_back(std::move(w));
                continue;
            }
            if (!fresh(w)) {
                continue;
            }
            w->held = false;
            if (!trim(*w)) {
                w.reset();  // its downloader has gone
                continue;
            }
            if (w->next == w->end) {
                empty.push_back(std::move(w));
                continue;
            }
            for (auto& a : active) {
                if (a->context == w->context && a->begin <= w->begin && w->end <= a->end) {
                    a->Adopt(*w);
                    WithDownloader(*a, [&](Downloader& d) { a->AnswerWritten(d); });
                    w.reset();
                    break;
                }
            }
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (auto& w : waiting) {
                if (!fresh(w) || w->held) continue;
                const auto continues = [&](const Transfer& o) {
                    return o.context == w->context && o.begin <= w->begin && w->begin <= o.end;
                };
                bool held = std::any_of(active.begin(), active.end(),
                                        [&](const auto& a) { return continues(*a); });
                for (const auto& o : waiting) {
                    held = held || (fresh(o) && o->held && continues(*o));
                }
                if (held) {
                    w->held = grew = true;
                }
            }
        }
        // The others start in request order while there is room; a new one takes its queued
        // neighbours along.
        const Clock::time_point now = Clock::now();
        Clock::time_point due = Clock::time_point::max();
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (!waiting[i] || waiting[i]->held) continue;
            if (waiting[i]->not_before > now) {
                due = std::min(due, waiting[i]->not_before);
                continue;
            }
            if (static_cast<int>(active.size()) >= m_settings.max_transfers) break;
            std::unique_ptr<Transfer> t = std::move(waiting[i]);
            if (t->tries == 0) {
                std::vector<std::size_t> at{i};
                std::vector<Span> spans{{t->begin, t->end}};
                for (std::size_t j = 0; j < waiting.size(); ++j) {
                    if (fresh(waiting[j]) && waiting[j]->context == t->context) {
                        at.push_back(j);
                        spans.push_back({waiting[j]->begin, waiting[j]->end});
                    }
                }
                Span joined;
                for (std::size_t k : JoinRanges(spans, Limits::kMaxJoinedRangeBytes, joined)) {
                    if (k == 0) continue;
                    t->Adopt(*waiting[at[k]]);
                    waiting[at[k]].reset();
                }
                t->begin = t->next = joined.first;
                t->end = joined.end;
                readAhead(*t);
            }
            if (start(*t)) {
                active.push_back(std::move(t));
            } else {
                empty.push_back(std::move(t));
            }
        }
        waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        for (auto& t : empty) {
            finish(std::move(t), CURLE_OK);
        }

        int running = 0;
        Curl().multi_perform(multi, &running);
        int left = 0;
        bool ended = false;
        while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            const CURLcode rc = msg->data.result;
            Curl().multi_remove_handle(multi, easy);
            auto it = std::find_if(active.begin(), active.end(),
                                   [easy](const auto& t) { return t->easy == easy; });
            if (it == active.end()) continue;
            std::unique_ptr<Transfer> t = std::move(*it);
            active.erase(it);
            if (t->outcome == Outcome::none || t->outcome == Outcome::retry) {
                t->Check();  // answers without a body (416, 503) are judged here
            }
            finish(std::move(t), rc);
            ended = true;
        }
        if (ended) {
            continue;  // held requests may start now
        }
        {
            // Requests made on this thread meanwhile (no wake-up was sent for them).
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_incoming.empty()) {
                continue;
            }
        }

        // Sleep until the network has something, a request comes, or a retry is due.
        long wait_ms = 1000;
        if (static_cast<int>(active.size()) < m_settings.max_transfers &&
            due != Clock::time_point::max()) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            wait_ms = std::min<long>(wait_ms, std::max<long>(0, ms.count() + 1));
        }
        Curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }

    // Shut down: whatever is not answered yet fails, so no reader waits for it.
    for (auto& t : active) {
        Curl().multi_remove_handle(multi, t->easy);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& t : m_incoming) waiting.push_back(std::move(t));
        m_incoming.clear();
    }
    for (auto* list : {&active, &waiting}) {
        for (auto& t : *list) {
            WithDownloader(*t, [](Downloader& d) { d.Fail("the receiver was shut down"); });
        }
    }
}

}  // namespace Http
}  // namespace Platform
}  // namespace mvn
