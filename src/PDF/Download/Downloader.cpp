/*
 * Keeps a document in a mapped file while it arrives in chunks, and makes readers wait for the
 * bytes they need. A read goes through Process to RequestRange and WaitForByte; requests leave
 * through Send until kMaxInFlight are under way, and queue up after that. Arriving bytes are
 * stored by WriteBytes and then reported to DataArrived, which marks whole chunks, wakes waiters
 * and has Settle send what comes next. m_mutex guards the chunk table, the requests and the flags.
 * Stopping leaves arrived chunks readable; Close also waits for readers to leave and unmaps the
 * memory.
 */
#include "PDF/Download/Downloader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Download/DownloadIterator.h"
#include "Platform/FileSystem.h"

namespace mvn {
namespace PDF {
namespace Download {

namespace {
// Held in 64 bits so that products and sums near the top of the 32-bit offset range do not wrap.
constexpr std::uint64_t kChunk = Downloader::kChunkSize;
}  // namespace

// The chunk count is rounded up: a length of kChunk + 1 makes two chunks, the second of one byte.
// With a negative `file` a temporary file backs the mapping.
Downloader::Downloader(std::uint32_t length, RequestProc request_proc, void* user_value, int file)
    : MemoryFilter(0, true),
      m_length(length),
      m_chunk_present((std::uint64_t(length) + kChunk - 1) / kChunk, 0),
      m_context(std::make_shared<RequestContext>(this)),
      m_request_proc(request_proc),
      mp_user_value(user_value)
{
    MVN_ASSERT(length > 0, "mvn::PDF::Download::Downloader::Downloader",
               "A downloaded document has at least one byte");
    if (file >= 0) {
        m_fd = file;
    } else {
        m_temp_file.GetTempFilePath();
        m_fd = m_temp_file.GetDescriptor();
    }
    const bool mapped = m_fd >= 0 && m_mapping.Map(m_fd, length);
    MVN_ASSERT(mapped, "mvn::PDF::Download::Downloader::Downloader",
               "Could not map the file of the download");
    UseExternalBuffer(m_mapping.Data(), length);
    // The window must start empty although the whole buffer is mapped, since no bytes have been
    // reported yet; the first read then goes through Process and waits.
    Downloader::ResetWindow();
}

Downloader::~Downloader()
{
    // Also after Stop: the context must not keep pointing here.
    Close();
}

const char* Downloader::GetName() const { return "Downloader"; }

void Downloader::ResetWindow()
{
    m_count = 0;
    mp_pos = mp_buf_begin;
    m_win_size = 0;
}

std::uint32_t Downloader::SeekTarget(std::int64_t offset, ReferencePos origin, std::int64_t current,
                                     std::uint32_t length, const char* function)
{
    std::int64_t base = 0;
    bool valid_origin = true;
    switch (origin) {
    case e_begin: base = 0; break;
    case e_cur: base = current; break;
    case e_end: base = length; break;
    default: valid_origin = false; break;
    }
    // Stays -1 for an unknown origin and returns to it on overflow, so the one range check below
    // refuses these cases too. With a length of 1000, e_end and -10 give 990; 1000 itself is
    // allowed.
    std::int64_t target = -1;
    if (valid_origin && __builtin_add_overflow(base, offset, &target)) {
        target = -1;
    }
    const std::int64_t mp_begin = target;
    const std::int64_t mp_buf_begin = 0;
    const std::int64_t mp_buf_end = length;
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(mp_begin<=mp_buf_end && mp_begin>=mp_buf_begin, function, "File seek failed.");
    // clang-format on
    return static_cast<std::uint32_t>(target);
}

void Downloader::Seek(std::int64_t offset, ReferencePos origin)
{
    const std::uint32_t p =
        SeekTarget(offset, origin, Tell(), m_length, "mvn::PDF::Download::Downloader::Seek");
    mp_pos = mp_buf_begin + p;
    m_win_size = 0;
    m_count = 0;
    if (p < m_length) {
        RequestRange(p, p);
    }
}

Filters::Filter* Downloader::CreateInputIterator() { return new DownloadIterator(*this); }

std::size_t Downloader::Process()
{
    const auto p = static_cast<std::uint64_t>(Tell());
    if (p >= m_length) {
        return 0;
    }
    const auto pos = static_cast<std::uint32_t>(p);
    RequestRange(pos, pos);
    WaitForByte(pos);
    return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk - p % kChunk, m_length - p));
}

// Needs m_mutex. Tells whether one request alone spans chunk k; two that each hold half of it do
// not count. The walk stops at the first offset beyond the chunk, which relies on m_outstanding
// being ordered by offset.
bool Downloader::IsCovered(std::uint32_t k) const
{
    const std::uint64_t start = k * kChunk;
    const std::uint64_t end = std::min<std::uint64_t>(start + kChunk, m_length);
    for (const auto& [offset, request] : m_outstanding) {
        if (offset >= end) {
            break;
        }
        if (offset <= start && std::uint64_t(offset) + request.length >= end) {
            return true;
        }
    }
    return false;
}

bool Downloader::IsRangePresent(std::uint32_t offset, std::uint32_t length) const
{
    if (offset >= m_length) {
        return true;
    }
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, m_length);
    const std::uint64_t last = end > offset ? (end - 1) / kChunk : offset / kChunk;
    for (std::uint64_t k = offset / kChunk; k <= last; ++k) {
        if (!m_chunk_present[k]) {
            return false;
        }
    }
    return true;
}

void Downloader::RaiseFailure() const
{
    const std::string message = "Download failed: " + m_failure;
    throw Common::Exception(message.c_str(), "false", __LINE__, __FILE__,
                            "mvn::PDF::Download::Downloader::WaitForByte");
}

void Downloader::WaitForByte(std::uint32_t position)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Tested before the chunk table, as after Close even a chunk marked present has no memory
    // behind it.
    if (m_closed) {
        RaiseFailure();
    }
    if (position >= m_length) {
        return;
    }
    const std::uint32_t k = position / kChunkSize;
    if (m_chunk_present[k]) {
        return;
    }
    // Declared after `lock`, so its destructor changes m_waiters while the mutex is still held.
    // Close does not unmap until that count is back to 0.
    const Inside inside(*this);
    // An arrival wakes all waiters here, so each looks again for its own chunk. A chunk that is
    // present ends the wait even if the download has failed.
    while (!m_chunk_present[k]) {
        if (!m_failure.empty()) {
            RaiseFailure();
        }
        if (!IsCovered(k)) {
            // An answer came without this chunk (or nobody asked for it): ask again.
            RequestChunk(kChunkSize, static_cast<std::uint32_t>(k * kChunk));
        }
        m_arrived.wait(lock);
    }
}

// Needs m_mutex, and takes the length before the offset, unlike Send. An offset already in
// m_outstanding is not asked for twice, whatever the length.
void Downloader::RequestChunk(std::uint32_t length, std::uint32_t offset)
{
    if (m_stopped || offset >= m_length || m_chunk_present[offset / kChunkSize] ||
        m_outstanding.count(offset)) {
        return;
    }
    if (m_in_flight < kMaxInFlight) {
        m_outstanding[offset] = Request{length, true};
        Send(offset, length);
    } else {
        m_outstanding[offset] = Request{length, false};
        m_queue.emplace_back(offset, length);
    }
}

void Downloader::Send(std::uint32_t offset, std::uint32_t length)
{
    ++m_in_flight;
    // Runs with m_mutex held, so the callback must not call DataArrived, or anything else here
    // that locks it, before returning.
    m_request_proc(m_context, offset, length, mp_user_value);
}

void Downloader::SendQueued()
{
    while (m_in_flight < kMaxInFlight && !m_queue.empty()) {
        const auto [offset, length] = m_queue.front();
        m_queue.pop_front();
        auto it = m_outstanding.find(offset);
        // The entry is gone if the request was answered while queued, and marked sent if it was
        // asked for again and has gone out; either way this queue item is stale.
        if (it == m_outstanding.end() || it->second.sent) {
            continue;
        }
        if (IsRangePresent(offset, length)) {
            // Delivered meanwhile by another answer.
            m_outstanding.erase(it);
            continue;
        }
        it->second.sent = true;
        Send(offset, length);
    }
}

void Downloader::RequestRange(std::uint32_t from, std::uint32_t to)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (from >= m_length) {
        return;
    }
    to = std::min(to, m_length - 1);
    for (std::uint64_t k = from / kChunk; k <= to / kChunk; ++k) {
        RequestChunk(kChunkSize, static_cast<std::uint32_t>(k * kChunk));
    }
}

void Downloader::RequestBytes(std::uint32_t offset, std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RequestChunk(length, offset);
}

void Downloader::RequestNext()
{
    const auto count = static_cast<std::uint32_t>(m_chunk_present.size());
    while (m_next_chunk < count && m_chunk_present[m_next_chunk]) {
        ++m_next_chunk;
    }
    if (m_next_chunk >= count) {
        return;
    }
    RequestChunk(kChunkSize, static_cast<std::uint32_t>(m_next_chunk * kChunk));
}

// Marks nothing: DataArrived has to be called afterwards, as a chunk marked before its bytes are
// written would let readers see unfilled memory. Bytes beyond the document's end are cut off.
void Downloader::WriteBytes(std::uint32_t offset, const std::uint8_t* data, std::size_t n)
{
    if (offset >= m_length || !m_mapping.IsMapped()) {
        return;
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_length - offset));
    // The mapping is shared: bytes written to the file are the mapping's bytes.
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::pwrite(m_fd, data + done, n - done, static_cast<off_t>(offset + done));
        if (k <= 0) {
            if (k < 0 && errno == EINTR) {
                continue;
            }
            // The file refuses (a full disk shows as a short write): copy into the mapping.
            std::memcpy(m_mapping.Data() + offset + done, data + done, n - done);
            return;
        }
        done += static_cast<std::size_t>(k);
    }
}

bool Downloader::WriteTo(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || !m_mapping.IsMapped()) {
        errno = EBADF;
        return false;
    }
    // What the file copy did not manage is written from the mapping, starting at the first byte
    // left over. Chunks still missing are not looked for.
    std::uint64_t done = Platform::CopyFileBytes(m_fd, 0, m_length, fd);
    while (done < m_length) {
        const ssize_t k = ::write(fd, m_mapping.Data() + done, m_length - done);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(k);
    }
    return true;
}

void Downloader::DataArrived(std::uint32_t offset, std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, m_length);
    if (offset < end) {
        // Only chunks the range covers whole: a partial chunk is not data yet.
        for (std::uint64_t k = (offset + kChunk - 1) / kChunk; k < m_chunk_present.size(); ++k) {
            // If kChunk were 100, bytes 150 to 349 of a longer document would mark chunk 2 alone:
            // chunk 1 starts before them and chunk 3 ends at 400. The document's last chunk is
            // whole once the range reaches m_length.
            if (std::min<std::uint64_t>((k + 1) * kChunk, m_length) > end) {
                break;
            }
            if (!m_chunk_present[k]) {
                m_chunk_present[k] = 1;
                ++m_present_count;
            }
        }
    }
    m_arrived.notify_all();
    // Comes after the marking, because Settle judges the answer by the chunks now present. The
    // request is found by its exact offset, so an answer must report the offset it was asked for.
    const bool short_answer = Settle(offset);
    // Not at every arrival: only when everything is here, when a request was answered without
    // all its chunks, or when nothing is asked for any more while chunks are missing.
    if (m_all_waiters > 0 && (m_present_count == m_chunk_present.size() || short_answer ||
                              (m_in_flight == 0 && m_queue.empty()))) {
        m_all_arrived.notify_all();
    }
}

// Needs m_mutex. Returns true when the request ended without all its chunks, which makes
// DataArrived wake WaitForAll so that it can ask again.
bool Downloader::Settle(std::uint32_t offset)
{
    auto it = m_outstanding.find(offset);
    if (it == m_outstanding.end()) {
        return false;  // not asked for, or answered before: no slot was taken for it
    }
    const bool short_answer = !IsRangePresent(offset, it->second.length);
    const bool sent = it->second.sent;
    m_outstanding.erase(it);
    if (!sent) {
        // Answered while still queued: SendQueued skips it.
        return short_answer;
    }
    --m_in_flight;
    if (m_stopped) {
        return short_answer;
    }
    SendQueued();
    // With nothing else under way the next missing chunk is fetched, so the download carries on
    // without a reader asking.
    if (m_queue.empty() && m_in_flight == 0) {
        RequestNext();
    }
    return short_answer;
}

std::uint32_t Downloader::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_in_flight;
}

// If chunks 1 and 3 of five are missing, the whole document gives the span from the start of 1 to
// the end of 3, the present chunk 2 included. A range with nothing missing gives two equal
// offsets.
std::pair<std::uint32_t, std::uint32_t> Downloader::GetMissingSpan(std::uint32_t offset,
                                                                   std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, m_length);
    if (offset >= end) {
        const auto at = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, m_length));
        return {at, at};
    }
    std::uint64_t first = offset / kChunk;
    std::uint64_t last = (end - 1) / kChunk;
    while (first <= last && m_chunk_present[first]) {
        ++first;
    }
    if (first > last) {
        return {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(end)};
    }
    while (m_chunk_present[last]) {
        --last;  // stops at `first` at the latest, which is missing
    }
    return {static_cast<std::uint32_t>(std::max<std::uint64_t>(offset, first * kChunk)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(end, (last + 1) * kChunk))};
}

bool Downloader::IsChunkPresent(std::uint32_t chunk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return chunk < m_chunk_present.size() && m_chunk_present[chunk];
}

bool Downloader::IsComplete()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_present_count == m_chunk_present.size();
}

bool Downloader::IsStopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

Downloader::Inside::Inside(Downloader& d) : d(d) { ++d.m_waiters; }

Downloader::Inside::~Inside()
{
    if (--d.m_waiters == 0) {
        d.m_left.notify_all();
    }
}

void Downloader::WaitForAll()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closed) {
        RaiseFailure();
    }
    const Inside inside(*this);
    // Woken by DataArrived only when needed (see there), and at the end.
    ++m_all_waiters;
    // Lowers the count on an exception too; DataArrived signals m_all_arrived only while it is
    // above 0.
    struct Leave {
        std::uint32_t& n;
        ~Leave() { --n; }
    } leave{m_all_waiters};
    const auto count = static_cast<std::uint32_t>(m_chunk_present.size());
    for (;;) {
        while (m_next_chunk < count && m_chunk_present[m_next_chunk]) {
            ++m_next_chunk;
        }
        // Checked before the failure, so a stopped download that has every chunk still succeeds.
        if (m_next_chunk == count) {
            return;
        }
        if (!m_failure.empty()) {
            RaiseFailure();
        }
        if (!IsCovered(m_next_chunk)) {
            // An answer came without this chunk (or nobody asked for it): ask again.
            RequestChunk(kChunkSize, m_next_chunk * kChunkSize);
        }
        m_all_arrived.wait(lock);
    }
}

void Downloader::DropQueued()
{
    // Both containers must lose the request: left in m_outstanding, it would make IsCovered
    // promise an answer that never comes.
    for (const auto& queued : m_queue) {
        m_outstanding.erase(queued.first);
    }
    m_queue.clear();
}

void Downloader::StopLocked(const char* reason)
{
    m_stopped = true;
    // The first reason stays, so Close after Fail still reports what failed.
    if (m_failure.empty()) {
        m_failure = reason;
    }
    DropQueued();
    m_arrived.notify_all();
    m_all_arrived.notify_all();
    Stopped();
}

void Downloader::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StopLocked("the download was stopped");
}

void Downloader::Fail(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty m_failure means no failure, so an empty reason needs a text or waiters would go on
    // waiting.
    StopLocked(reason.empty() ? "unknown error" : reason.c_str());
}

void Downloader::Close()
{
    {
        // Wakes the waiters first and releases the mutex before the context lock is taken. A
        // receiver holding that lock may need m_mutex to finish, so asking for the context lock
        // with the mutex held could deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) {
            return;
        }
        StopLocked("the download was closed");
    }
    // The receiver holds the lock shared while it writes into the memory or calls in here.
    std::unique_lock<std::shared_mutex> context_lock(m_context->m_lock);
    m_context->mp_downloader = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    m_arrived.notify_all();
    m_all_arrived.notify_all();
    // Waiting releases the mutex, which the waiters need in order to wake, throw and leave; only
    // then is the memory unmapped.
    m_left.wait(lock, [this] { return m_waiters == 0; });
    m_win_size = 0;
    m_mapping.Unmap();
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
