#pragma once
// A document that is still being downloaded, read as a memory filter. The memory is a
// temporary file of the document's full length (or a file the caller supplies, such as the
// download's destination) mapped into memory; the downloaded bytes live there and nowhere
// else. The file is divided into chunks of 102400 bytes. The downloader asks a host-supplied
// request function for byte ranges, at most five at a time (more wait in a first-in first-out
// queue), records which chunks have arrived, and makes every read wait until the chunk it
// needs is present.
//
// The host's request receiver writes the bytes of an answer into the buffer (GetBuffer) with
// the request context's lock held shared, then calls DataArrived, or calls Fail when it gives
// up. Stop, Fail and Close wake every waiting reader: a read of a chunk that has not arrived
// then raises "Download failed: " and the reason.
//
// Threads: readers (any thread) block in WaitForByte; the receiver calls DataArrived and Fail
// from its own thread. The request function runs with the downloader's mutex held: it must
// only note the request, never call back into the downloader before it returns.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Filters/MemoryFilter.h"
#include "PDF/Download/RequestContext.h"
#include "Platform/FileMapping.h"
#include "SDF/TempFile.h"

namespace mvn {
namespace PDF {
namespace Download {

// Asks the host for `length` bytes at `offset` (a request for the last chunk may reach past
// the end of the file: the host delivers what exists). The result is not used.
using RequestProc = int (*)(const std::shared_ptr<RequestContext>& context, std::uint32_t offset,
                            std::uint32_t length, void* user_value);

class Downloader : public Filters::MemoryFilter {
public:
    static constexpr std::uint32_t kChunkSize = 102400;
    // Requests handed to the request function and not yet answered.
    static constexpr std::uint32_t kMaxInFlight = 5;

    // A document of `length` bytes (1 to 2^32 - 1). The temporary file is made and mapped
    // here; its errors are raised from the constructor. No request is made yet. With `file`
    // (an open regular file, readable and writable) the bytes go there instead, in place: it
    // is set to `length` bytes and mapped; it stays the caller's, open until Close.
    Downloader(std::uint32_t length, RequestProc request_proc, void* user_value, int file = -1);
    // Close, when not closed yet; the temporary file is removed.
    ~Downloader() override;

    const char* GetName() const override;
    // Origins: 0 the buffer start, 1 the current position, 2 the end of the document. A target
    // outside [0, length] raises "File seek failed."; otherwise the chunk of the new position
    // is requested (without waiting) and the window becomes empty.
    void Seek(std::int64_t offset, ReferencePos origin) override;
    // A new DownloadIterator over this downloader's memory; this downloader must outlive it.
    Filter* CreateInputIterator() override;
    // Waits for the chunk of the current position and opens the window up to the end of that
    // chunk or of the file; 0 at the end of the file.
    std::size_t Process() override;
    // Back to the start with an empty window (the next read waits for its chunk).
    void ResetWindow() override;

    // Writes `n` downloaded bytes at `offset` into the document's memory (those past the end of
    // the file are dropped). The same as copying them to GetBuffer() + offset, but written
    // through the temporary file, which spares a page fault per page of the mapping; the bytes
    // still exist once. For the request receiver, with the context's lock held shared.
    void WriteBytes(std::uint32_t offset, const std::uint8_t* data, std::size_t n);

    // Called by the request receiver once the bytes [offset, offset + length) have been written
    // into the buffer, in answer to the request made at `offset`. The range is clamped to the
    // file; only chunks it covers whole (the last one up to the end of the file) are marked
    // present. An answer to a request that is not outstanding (a repeat) keeps its bytes but
    // frees no request slot.
    virtual void DataArrived(std::uint32_t offset, std::uint32_t length);
    // Requests handed to the request function and not yet answered.
    virtual std::uint32_t GetPendingCount();
    // The bytes of [offset, offset + length) (clamped to the file) that still have to come:
    // from the first chunk of the range that has not arrived to the end of the last one, never
    // wider than the range, as (first, end). first == end when every chunk has arrived. For the
    // request receiver, which then fetches only these and still answers the whole request.
    std::pair<std::uint32_t, std::uint32_t> GetMissingSpan(std::uint32_t offset,
                                                           std::uint32_t length);

    // Requests every chunk from the one of `from` to the one of `to` (clamped to the file).
    void RequestRange(std::uint32_t from, std::uint32_t to);
    // Requests `length` bytes at `offset` as one request.
    void RequestBytes(std::uint32_t offset, std::uint32_t length);
    // Waits until the chunk of `position` is present. A waiter whose chunk no outstanding
    // request covers (its answer came without it) asks for the chunk again. Raises
    // "Download failed: " and the reason when the download stops, fails or closes first; after
    // Close it always raises. Nothing to wait for past the end of the file.
    void WaitForByte(std::uint32_t position);

    // No new requests; queued requests are dropped; answers still mark chunks. Waiting readers
    // are woken and raise.
    void Stop();
    // Stop, with the reason readers of missing chunks are given. Called by the request receiver
    // when it gives up on a request. The first reason is kept.
    void Fail(const std::string& reason);
    // Stop; then, with the context's lock held exclusively, detaches the context (its
    // downloader becomes null) and, once no reader is inside WaitForByte any more, releases the
    // memory. Reads after Close raise.
    void Close();

    // The position a seek by `offset` from `origin` (0 the start, 1 `current`, 2 the end)
    // reaches in a document of `length` bytes. Raises "File seek failed." from `function` when
    // it lies outside [0, length].
    static std::uint32_t SeekTarget(std::int64_t offset, ReferencePos origin, std::int64_t current,
                                    std::uint32_t length, const char* function);

    // Writes the whole document to the open file `fd` at its current position: copied by the
    // kernel from the temporary file (far cheaper than writing the mapped buffer, whose pages
    // this process has not touched), else written from the buffer. The caller has waited for
    // every chunk (WaitForAll). False with errno set when a write fails or after Close. A
    // downloader over a supplied file holds the document there already: there is no need to
    // write it anywhere.
    bool WriteTo(int fd);

    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetChunkCount() const
    {
        return static_cast<std::uint32_t>(m_chunk_present.size());
    }
    bool IsChunkPresent(std::uint32_t chunk);
    // True when every chunk has arrived.
    bool IsComplete();
    // True once the download has stopped, failed or closed: nothing more is asked for.
    bool IsStopped();
    // Waits until every chunk has arrived (raises as WaitForByte does).
    void WaitForAll();
    const std::shared_ptr<RequestContext>& GetContext() const { return m_context; }

protected:
    // Called with the mutex held whenever no request is in flight or queued: advances the
    // sequential cursor past present chunks and requests the next missing one.
    virtual void RequestNext();
    // With the mutex held: nothing when stopped, when `offset` lies outside the file, when its
    // chunk is present or when a request at `offset` is outstanding; otherwise the request is
    // sent when fewer than five are in flight, else queued.
    void RequestChunk(std::uint32_t length, std::uint32_t offset);
    // With the mutex held: drops the queued requests (those sent stay outstanding) without
    // stopping.
    void DropQueued();
    // With the mutex held, once the download has stopped (Stop, Fail or Close), after the
    // waiting readers were woken.
    virtual void Stopped() {}
    // With the mutex held: whether every chunk from the one of `offset` to the one of
    // `offset + length - 1` (for length 0, the chunk of `offset`) has arrived; true past the
    // end of the file.
    bool IsRangePresent(std::uint32_t offset, std::uint32_t length) const;

    std::mutex m_mutex;
    std::uint32_t m_length;
    std::vector<std::uint8_t> m_chunk_present;  // one byte per chunk, 1 when it has arrived
    std::uint32_t m_in_flight = 0;
    std::uint32_t m_next_chunk = 0;     // no chunk below it is missing
    std::uint32_t m_present_count = 0;  // chunks that have arrived
    bool m_stopped = false;

private:
    struct Request {
        std::uint32_t length;
        bool sent;  // handed to the request function (else still queued)
    };

    // With the mutex held: stops, keeping the first reason, and wakes every waiter.
    void StopLocked(const char* reason);
    // With the mutex held: sends queued requests while slots are free, dropping those whose
    // chunks have all arrived meanwhile.
    void SendQueued();
    void Send(std::uint32_t offset, std::uint32_t length);
    // With the mutex held: frees the slot of the request at `offset` once it is answered and
    // sends what comes next; true when that request was answered without all its chunks.
    bool Settle(std::uint32_t offset);
    // With the mutex held: whether an outstanding request covers chunk k.
    bool IsCovered(std::uint32_t k) const;
    [[noreturn]] void RaiseFailure() const;
    // Counts a reader inside WaitForByte or WaitForAll, so that Close releases the memory only
    // after the last one left.
    struct Inside {
        explicit Inside(Downloader& d);
        ~Inside();
        Downloader& d;
    };

    std::shared_ptr<RequestContext> m_context;
    RequestProc m_request_proc;
    void* mp_user_value;
    std::condition_variable m_arrived;
    SDF::TempFile m_temp_file;
    Platform::FileMapping m_mapping;
    int m_fd = -1;  // the file's descriptor (owned by m_temp_file or the caller)
    // Requests made and not yet answered, sent or still queued, by offset.
    std::map<std::uint32_t, Request> m_outstanding;
    // Requests waiting for a free slot: (offset, length), first in, first out.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> m_queue;

    std::string m_failure;  // why reads of missing chunks raise; empty while running
    bool m_closed = false;
    int m_waiters = 0;                // readers inside WaitForByte or WaitForAll
    std::condition_variable m_left;   // the last waiter left (Close waits for it)
    std::uint32_t m_all_waiters = 0;  // readers inside WaitForAll
    std::condition_variable m_all_arrived;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
