/*
 * Orders the chunk requests of a download so that parts of a linearized PDF are usable early, and
 * tells an observer as they arrive. The constructor fetches both ends of the file and reads the
 * linearization dictionary; ReadHintTables then supplies the byte ranges of the parts, and
 * AttachDocument the document the tasks work on. RequestNext chooses what to ask for, DataArrived
 * strikes arrived chunks from the pending sets, and a part whose set runs empty becomes a task for
 * a worker thread. Until a stop, tasks run one at a time in ticket order. Request and task state
 * is guarded by m_mutex, the attached document by m_attach_mutex.
 */
#include "PDF/Download/LinearDownloader.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "Common/Exception.h"
#include "PDF/Download/DownloadObserver.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Download {

namespace {
// 64 bits wide because chunk count times chunk size can pass 2^32: a file of 2^32 - 1 bytes has
// 41944 chunks, which span 4295065600 bytes.
constexpr std::uint64_t kChunk = Downloader::kChunkSize;
// Files shorter than this are asked for whole.
constexpr std::uint32_t kWholeFileBelow = 204800;
// The tail request is at least this long (it takes the chunk before when shorter).
constexpr std::uint32_t kShortestTail = 25600;
}  // namespace

// Blocks until the first and the last chunk have arrived, so the answers must come from another
// thread. Raises as WaitForByte does when the download fails first.
LinearDownloader::LinearDownloader(std::uint32_t length, RequestProc request_proc, void* user_value,
                                   DownloadObserver* observer, int file)
    : Downloader(length, request_proc, user_value, file), mp_viewer(observer)
{
    mp_parser_input.reset(CreateInputIterator());
    m_parser.SetInput(mp_parser_input.get());
    if (length >= kWholeFileBelow) {
        RequestBytes(0, kChunkSize);
        // The tail request starts on a chunk boundary, so it fills whole chunks. For 1034000 bytes
        // the remainder is 10000, below 25600, so tail becomes 112400 and the request starts at
        // 921600, the start of chunk 9.
        std::uint32_t tail = length % kChunkSize;
        if (tail < kShortestTail) {
            tail += kChunkSize;
        }
        RequestBytes(length - tail, tail);
    } else {
        RequestBytes(0, length);
    }
    WaitForByte(0);
    m_parser.ReadLinearizationDict(length);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = m_parser.GetInfo();
        // A non-null mp_info is the sign that the dictionary has been read; until then RequestNext
        // and DataArrived ask for nothing and start no task.
        mp_info = &m_info;
        if (mp_info->IsLinearized()) {
            // Pages count from 1, so element 0 stays unused and the size is one more than the page
            // count.
            m_page_done.assign(std::size_t(mp_info->GetPageCount()) + 1, 0);
            m_thumbnail_done.assign(m_page_done.size(), 0);
        }
        // Answers that came before the dictionary was read asked for nothing more.
        if (m_in_flight == 0) {
            RequestNext();
        }
    }
    WaitForByte(length - 1);
}

// The order matters: Stop lets WaitForWorkers wait for a worker count of 0, and the memory is
// released by Close after its last users are gone. Close takes the context's lock exclusively, so
// it also waits for a worker that is just leaving WorkerMain.
LinearDownloader::~LinearDownloader()
{
    Stop();
    WaitForWorkers();
    // The parser's input reads this downloader's memory.
    mp_parser_input.reset();
    Close();
}

const char* LinearDownloader::GetName() const { return "LinearDownloader"; }

// Set-up ----------------------------------------------------------------------------------------

void LinearDownloader::ReadHintTables(SDF::SecurityHandler* crypt)
{
    // Read without the mutex: the reads wait for bytes.
    m_parser.ReadHintTables(crypt);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Overwrites m_info in place, so mp_info stays valid and now sees the hints.
    m_info = m_parser.GetInfo();
    m_hints_tried = true;
    if (m_stopped) {
        return;
    }
    // The requests follow the hints from now on.
    if (m_in_flight == 0) {
        RequestNext();
    }
    // A file that arrived whole before this: nothing more arrives to end it (and the end of a
    // linearized one waited for its first page's update, started above).
    if (!m_finish_started && AllPresentLocked()) {
        // Either this method or DataArrived may be first to find the file complete; the flag,
        // tested and set under the mutex, keeps the finish task from being started twice.
        m_finish_started = true;
        StartTask(Task{Work::e_finish, 0});
    }
}

// Releases the tasks waiting in WaitForDocument; until this call or a Stop, the first task started
// blocks there and the later ones wait for their turn.
void LinearDownloader::AttachDocument(PDFDoc& doc)
{
    std::lock_guard<std::mutex> lock(m_attach_mutex);
    mp_document = doc.GetSDFDoc();
    m_attached = true;
    m_attach_wake.notify_all();
}

void LinearDownloader::Stop()
{
    Downloader::Stop();
    std::lock_guard<std::mutex> lock(m_attach_mutex);
    // Set even when no document was attached: a worker blocked in WaitForDocument then gets null
    // and ends. Without this WaitForWorkers could wait forever.
    m_attached = true;
    m_attach_wake.notify_all();
}

// Must not be called with m_mutex held or from within a task: the worker running the task still
// counts as busy, so the wait would not end.
void LinearDownloader::WaitForWorkers()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // After a stop every worker ends; until then the idle ones wait for more work.
    m_workers_idle.wait(lock, [this] {
        return m_stopped ? m_worker_count == 0
                         : m_worker_count == m_idle_workers && m_page_queue.empty();
    });
}

// Once this returns, no worker uses the document any more: those running have ended, and one
// started later sees m_stopped before it takes a task.
void LinearDownloader::DocumentClosing()
{
    Stop();
    WaitForWorkers();
}

// Returns null when the download was stopped before a document was attached, so callers test the
// result.
SDF::SDFDoc* LinearDownloader::WaitForDocument()
{
    std::unique_lock<std::mutex> lock(m_attach_mutex);
    m_attach_wake.wait(lock, [this] { return m_attached; });
    return mp_document;
}

// Requests --------------------------------------------------------------------------------------

void LinearDownloader::AddMissingChunks(ByteRange range, std::set<std::uint32_t>& missing) const
{
    const auto [offset, length] = range;
    if (length == 0 || offset >= m_length) {
        return;
    }
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, m_length);
    for (std::uint64_t k = offset / kChunk; k <= (end - 1) / kChunk; ++k) {
        if (!m_chunk_present[k]) {
            missing.insert(static_cast<std::uint32_t>(k * kChunk));
        }
    }
}

// Asking again for a chunk is harmless: RequestChunk ignores one that is present or already
// requested at the same offset.
void LinearDownloader::RequestAll(const std::set<std::uint32_t>& chunks)
{
    for (std::uint32_t c : chunks) {
        RequestChunk(kChunkSize, c);
    }
}

// Has three outcomes once hints exist: an empty range marks the part done without a task, missing
// chunks leave it pending until DataArrived empties the set, and a range already present starts
// the task at once.
void LinearDownloader::RequestCatalogPart(bool outline)
{
    bool& done = outline ? m_outline_done : m_dests_done;
    std::set<std::uint32_t>& pending = outline ? m_pending_outline : m_pending_dests;
    if (done || !HasHintsLocked()) {
        return;
    }
    const ByteRange range = outline ? mp_info->GetOutlineRange() : mp_info->GetNamedDestsRange();
    if (range.second == 0) {
        done = true;
        return;
    }
    AddMissingChunks(range, pending);
    if (!pending.empty()) {
        RequestAll(pending);
        return;
    }
    done = true;
    StartTask(Task{outline ? Work::e_outline : Work::e_dests, 0});
}

// True means the bytes are present and the caller has to start the task. False covers both a page
// without a thumbnail and one whose chunks were just requested.
bool LinearDownloader::RequestThumbnail(std::uint32_t page)
{
    const ByteRange range = mp_info->GetThumbnailRange(page);
    if (range.second == 0) {
        return false;
    }
    std::set<std::uint32_t> missing;
    AddMissingChunks(range, missing);
    if (missing.empty()) {
        return true;
    }
    RequestAll(missing);
    // Told once the last of them arrives (DataArrived).
    m_pending_thumbnails[page] = std::move(missing);
    return false;
}

// True when the page's bytes are present, so that the caller starts its update; otherwise the
// missing chunks are requested and DataArrived starts it.
bool LinearDownloader::RequestPage(std::uint32_t page)
{
    if (auto it = m_pending_pages.find(page); it != m_pending_pages.end()) {
        // The page is pending already, but RequestObjects may have dropped its queued requests, so
        // what is still missing is asked for again.
        RequestAll(it->second);
        return false;
    }
    std::set<std::uint32_t> missing;
    for (const ByteRange& range : mp_info->GetPageRanges(page)) {
        AddMissingChunks(range, missing);
    }
    if (missing.empty()) {
        return true;
    }
    RequestAll(missing);
    m_pending_pages[page] = std::move(missing);
    return false;
}

bool LinearDownloader::IsPagePresent(std::uint32_t page) const
{
    for (const ByteRange& range : mp_info->GetPageRanges(page)) {
        // Empty ranges are skipped because IsRangePresent with length 0 would test the chunk at
        // the offset, which the page may not need.
        if (range.second != 0 && !IsRangePresent(range.first, range.second)) {
            return false;
        }
    }
    return true;
}

void LinearDownloader::StartPageIfReady(std::uint32_t page)
{
    if (IsLinearizedLocked() && !m_page_done[page] && RequestPage(page)) {
        StartPageUpdate(page);
    }
}

void LinearDownloader::StartPageUpdate(std::uint32_t page)
{
    // Marked when the update is started, not when it ends, so that a second trigger does not queue
    // the page again.
    m_page_done[page] = 1;
    StartTask(Task{Work::e_page, page});
}

// Works through the stages in order: first page, named destinations, outline, thumbnails,
// remaining pages, then the chunks left over. A stage whose bytes are already present only starts
// tasks and leaves m_in_flight at 0, so control falls through to the next one; the first request
// sent ends the call.
void LinearDownloader::RequestNext()
{
    if (!mp_info) {
        return;  // the constructor goes on once the dictionary is read
    }
    if (IsFirstPageAheadLocked()) {
        // Only the first page is asked for (once the hints tell where it is); pages already
        // present are updated after it. The rest follows its update (FirstPageShownLocked).
        if (HasHintsLocked()) {
            StartPageIfReady(1);
            if (!m_page_done[1]) {
                return;  // its bytes are on their way
            }
            const auto end = static_cast<std::uint32_t>(m_page_done.size());
            // Stops at the first page with missing bytes and leaves the cursor there; the page
            // loop further down resumes from it.
            for (; m_page_cursor < end; ++m_page_cursor) {
                const std::uint32_t page = m_page_cursor;
                if (m_page_done[page] || m_pending_pages.count(page)) {
                    continue;
                }
                if (!IsPagePresent(page)) {
                    break;
                }
                StartPageUpdate(page);
            }
        }
        return;
    }
    RequestCatalogPart(false);
    if (m_in_flight > 0) {
        return;
    }
    RequestCatalogPart(true);
    if (m_in_flight > 0) {
        return;
    }
    if (HasHintsLocked() && IsLinearizedLocked()) {
        const auto end = static_cast<std::uint32_t>(m_page_done.size());
        // The cursor is a member, so a later call resumes here. The page it returned on is looked
        // at again and skipped, being done or pending by then.
        for (; m_thumbnail_cursor < end; ++m_thumbnail_cursor) {
            const std::uint32_t page = m_thumbnail_cursor;
            if (m_thumbnail_done[page] || m_pending_thumbnails.count(page)) {
                continue;
            }
            if (RequestThumbnail(page)) {
                // Present already: told now.
                m_thumbnail_done[page] = 1;
                StartTask(Task{Work::e_thumbnail, page});
            }
            if (m_in_flight > 0) {
                return;
            }
        }
        for (; m_page_cursor < end; ++m_page_cursor) {
            const std::uint32_t page = m_page_cursor;
            if (!m_page_done[page] && !m_pending_pages.count(page)) {
                StartPageIfReady(page);
                if (m_in_flight > 0) {
                    return;
                }
            }
        }
    }
    // Takes the chunks that no hinted range asked for, and the sequential download of a file
    // without usable hints.
    Downloader::RequestNext();
}

void LinearDownloader::RequestObjects(const std::vector<int>& pages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!HasHintsLocked() || !IsLinearizedLocked() || m_stopped) {
        return;
    }
    // Dropping the queue puts these pages ahead of what was waiting. Pending sets are kept, so a
    // dropped chunk still counts for its page whenever it arrives later.
    DropQueued();
    for (int page : pages) {
        if (page < 1 || std::uint32_t(page) >= m_page_done.size()) {
            continue;
        }
        const auto p = static_cast<std::uint32_t>(page);
        if (!m_page_done[p] && RequestPage(p)) {
            StartPageUpdate(p);
        }
    }
}

// Builds the sorted list of object offsets on first use. The caller holds m_offsets_mutex for as
// long as it uses the returned reference. Numbering starts at 1 because object 0 of a PDF heads
// the free list.
const std::vector<std::uint32_t>& LinearDownloader::ObjectOffsets(SDF::DocImpl& impl)
{
    if (m_object_offsets.empty()) {
        for (std::size_t num = 1; num < impl.XRefSize(); ++num) {
            SDF::Indirect* entry = impl.FindEntry(static_cast<std::uint32_t>(num));
            if (entry && entry->GetField1() == SDF::Indirect::e_in_file &&
                entry->GetOffset() < m_length) {
                m_object_offsets.push_back(entry->GetOffset());
            }
        }
        std::sort(m_object_offsets.begin(), m_object_offsets.end());
    }
    return m_object_offsets;
}

// Turns each object into the page whose section holds it or, failing that, into its own byte
// range. Takes the mutexes itself, so the caller must not hold them.
void LinearDownloader::RequestObjects(const std::vector<SDF::Obj*>& objects)
{
    std::vector<int> pages;
    std::vector<ByteRange> ranges;
    for (SDF::Obj* obj : objects) {
        if (!obj || !obj->GetDoc()) {
            continue;
        }
        SDF::DocImpl& impl = *obj->GetDoc()->GetImpl();
        SDF::SDFDocLock doc_lock(*obj->GetDoc());
        SDF::Indirect* entry = impl.FindEntry(obj->GetObjNum());
        if (entry && entry->GetField1() == SDF::Indirect::e_compressed) {
            // For a compressed entry the offset field holds the number of the object stream, so a
            // second lookup finds where the bytes lie.
            entry = impl.FindEntry(entry->GetOffset());  // its object stream
        }
        if (!entry || entry->GetField1() != SDF::Indirect::e_in_file ||
            entry->GetOffset() >= m_length) {
            continue;
        }
        const std::uint32_t offset = entry->GetOffset();
        // The page whose own section holds it.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (HasHintsLocked()) {
                const auto& starts = mp_info->page_offsets;
                // Finds the first start beyond the offset; its index is the page number. With
                // starts 1000, 5000, 9000 and offset 6000 that is index 2, so page 2. An offset
                // before the first start or from the last one on has no page here and falls
                // through to the byte range.
                const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
                if (it != starts.begin() && it != starts.end()) {
                    pages.push_back(static_cast<int>(it - starts.begin()));
                    continue;
                }
            }
        }
        std::lock_guard<std::mutex> offsets_lock(m_offsets_mutex);
        const auto& offsets = ObjectOffsets(impl);
        // An object is taken to reach up to the next object's offset: with offsets 1000, 4000,
        // 9000 the one at 4000 gets 5000 bytes. The bound is strictly greater than the offset, so
        // the length is at least 1 and the subtraction below cannot wrap.
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
        const std::uint32_t end = next == offsets.end() ? m_length : *next;
        ranges.emplace_back(offset, end - offset);
    }
    // Pages go before the ranges: RequestObjects drops the queue and would throw away range
    // requests made earlier.
    if (!pages.empty()) {
        RequestObjects(pages);
    }
    for (const auto& [offset, length] : ranges) {
        RequestRange(offset, offset + length - 1);
    }
}

// Arrivals --------------------------------------------------------------------------------------

bool LinearDownloader::AllPresentLocked()
{
    const auto count = static_cast<std::uint32_t>(m_chunk_present.size());
    while (m_next_chunk < count && m_chunk_present[m_next_chunk]) {
        ++m_next_chunk;
    }
    return m_next_chunk >= count;
}

void LinearDownloader::DataArrived(std::uint32_t offset, std::uint32_t length)
{
    // Must come first, since the code below relies on the chunks being marked. It is called before
    // the lock is taken because the mutex is not recursive.
    Downloader::DataArrived(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finish_started || m_stopped || !mp_info) {
        return;
    }
    if (AllPresentLocked()) {
        if (IsLinearizedLocked() && !m_hints_tried) {
            return;  // ReadHintTables ends it, after the first page
        }
        m_finish_started = true;
        StartTask(Task{Work::e_finish, 0});
        return;
    }
    const auto count = static_cast<std::uint32_t>(m_chunk_present.size());
    if (!mp_info->IsLinearized()) {
        // Front to back, five at a time.
        bool requested = false;
        // Starts at the first missing chunk, where AllPresentLocked left the cursor. Chunks
        // already asked for are passed over by RequestChunk: with chunk 2 outstanding and 3
        // missing, only 3 is sent.
        for (std::uint32_t i = m_next_chunk; m_in_flight < kMaxInFlight && i < count; ++i) {
            if (!m_chunk_present[i]) {
                RequestChunk(kChunkSize, static_cast<std::uint32_t>(i * kChunk));
                requested = true;
            } else if (!requested) {
                m_next_chunk = i + 1;
            }
        }
        return;
    }
    if (length == 0 || offset >= m_length) {
        return;
    }
    // Noted before the erasing below, to tell a set emptied by this answer from one that was empty
    // all along; otherwise each arrival would start the task again.
    const bool outline_pending = !m_pending_outline.empty();
    const bool dests_pending = !m_pending_dests.empty();
    std::vector<std::uint32_t> pages, thumbnails;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, m_length);
    for (std::uint64_t k = offset / kChunk; k <= (end - 1) / kChunk; ++k) {
        if (!m_chunk_present[k]) {
            continue;  // not delivered whole
        }
        const auto c = static_cast<std::uint32_t>(k * kChunk);
        for (auto& [page, missing] : m_pending_pages) {
            // The erase count makes sure a page is collected once, by the chunk that empties its
            // set. One chunk may complete several pages. They are gathered first because erasing
            // map entries inside the loop would invalidate its iterator.
            if (missing.erase(c) && missing.empty()) {
                pages.push_back(page);
            }
        }
        for (auto& [page, missing] : m_pending_thumbnails) {
            if (missing.erase(c) && missing.empty()) {
                thumbnails.push_back(page);
            }
        }
        m_pending_outline.erase(c);
        m_pending_dests.erase(c);
    }
    for (std::uint32_t page : pages) {
        m_pending_pages.erase(page);
        if (!m_page_done[page]) {
            StartPageUpdate(page);
        }
    }
    for (std::uint32_t page : thumbnails) {
        m_pending_thumbnails.erase(page);
        if (!m_thumbnail_done[page]) {
            m_thumbnail_done[page] = 1;
            StartTask(Task{Work::e_thumbnail, page});
        }
    }
    if (outline_pending && m_pending_outline.empty()) {
        m_outline_done = true;
        StartTask(Task{Work::e_outline, 0});
    }
    if (dests_pending && m_pending_dests.empty()) {
        m_dests_done = true;
        StartTask(Task{Work::e_dests, 0});
    }
}

// Adds busy workers to the requests in flight: 3 workers with 1 idle and 2 requests give 4. Tasks
// still queued are not counted.
std::uint32_t LinearDownloader::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_worker_count - m_idle_workers + m_in_flight;
}

std::uint64_t LinearDownloader::GetReceivedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every chunk is whole but the last, which is shorter unless the length is a multiple.
    std::uint64_t bytes = m_present_count * kChunk;
    // For 250000 bytes there are 3 chunks spanning 307200, so 57200 is taken off once the last is
    // present: chunks 0 and 2 give 204800 - 57200 = 147600.
    if (m_chunk_present.back()) {
        bytes -= m_chunk_present.size() * kChunk - m_length;
    }
    return bytes;
}

// Workers ---------------------------------------------------------------------------------------

void LinearDownloader::StartTask(Task task)
{
    // Every task goes through the queue, whose front always holds the lowest ticket not taken
    // yet: the worker whose turn comes next has its task, and none waits for a queued one.
    task.ticket = m_next_ticket++;
    m_page_queue.push_back(task);
    // The idle count drops here rather than when the worker wakes, so two tasks started in quick
    // succession do not both rely on the same worker: with one idle, the second goes on to start a
    // thread.
    if (m_idle_workers > 0) {
        // Handed to a waiting worker: no thread is started on the caller's (the receiver's).
        --m_idle_workers;
        ++m_handed_tasks;
        m_task_wake.notify_one();
        return;
    }
    // The task stays queued; a running worker looks at the queue again before it goes idle.
    if (m_worker_count >= kMaxWorkers) {
        return;
    }
    // Counted before the thread runs, so that WaitForWorkers already waits for it.
    ++m_worker_count;
    try {
        std::thread(&LinearDownloader::WorkerMain, GetContext()).detach();
    } catch (const std::system_error&) {
        // No thread to be had: a running worker (or the next one started) takes it.
        --m_worker_count;
        m_workers_idle.notify_all();
    }
}

// The worker shares ownership of the context, so the lock it holds outlives the downloader. The
// pointer is null when Close detached the downloader before the thread got here.
void LinearDownloader::WorkerMain(std::shared_ptr<RequestContext> context)
{
    // The shared lock keeps the downloader alive while the worker uses it.
    std::shared_lock<std::shared_mutex> lock(context->GetLock());
    if (auto* downloader = static_cast<LinearDownloader*>(context->GetDownloader())) {
        downloader->RunWorker();
    }
}

// Holds the mutex except while a task runs or it waits on a condition variable.
void LinearDownloader::RunWorker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopped) {
            // The last access to this downloader: it may be destroyed once the count is 0.
            --m_worker_count;
            m_workers_idle.notify_all();
            return;
        }
        if (m_page_queue.empty()) {
            // Idle until a task is handed over (StartTask counts this worker busy again then)
            // or the download stops.
            ++m_idle_workers;
            m_workers_idle.notify_all();
            m_task_wake.wait(lock, [this] { return m_stopped || m_handed_tasks > 0; });
            // For a handed task StartTask has already lowered the idle count; a worker woken by a
            // stop lowers it itself. If a busy worker took the task meanwhile, the loop finds the
            // queue empty and goes idle again.
            if (m_handed_tasks > 0) {
                --m_handed_tasks;
            } else {
                --m_idle_workers;
            }
            continue;
        }
        const Task task = m_page_queue.front();
        m_page_queue.pop_front();
        // One update at a time, in the order they were started; after a stop they only end.
        m_turn_wake.wait(lock, [&] { return m_stopped || m_turn == task.ticket; });
        // Tasks wait for the document and call the observer, so they must not hold the mutex,
        // which arrivals need.
        lock.unlock();
        // An exception leaving a detached thread would end the process. It is reported instead,
        // and the turn still passes on, so one failed task does not hold up those behind it.
        try {
            DoTask(task);
        } catch (const Common::Exception& e) {
            Report(e.GetMessage());
        } catch (const std::exception& e) {
            Report(e.what());
        } catch (...) {
            Report("unknown error");
        }
        lock.lock();
        // The finish task counts too, for files where no update of page 1 ran before it.
        if (task.work == Work::e_finish || (task.work == Work::e_page && task.page == 1)) {
            FirstPageShownLocked();
        }
        // After a stop tasks end without waiting for their turn, so ticket 5 may end after ticket
        // 6; the maximum keeps m_turn from going back. Each waiter wants a different ticket, hence
        // notify_all.
        m_turn = std::max(m_turn, task.ticket + 1);
        m_turn_wake.notify_all();
    }
}

void LinearDownloader::FirstPageShownLocked()
{
    if (m_first_page_shown) {
        return;
    }
    m_first_page_shown = true;
    // With requests still in flight nothing is needed here: RequestNext is called when the last of
    // them is answered.
    if (!m_stopped && m_in_flight == 0) {
        RequestNext();
    }
}

// Runs with the mutex held and wakes both the idle workers and those waiting for their turn, so
// that they see m_stopped and end.
void LinearDownloader::Stopped()
{
    m_task_wake.notify_all();
    m_turn_wake.notify_all();
}

// Runs on the worker thread without the mutex. The text may belong to the exception being handled,
// so an observer that keeps it must copy it.
void LinearDownloader::Report(const char* message)
{
    if (!mp_viewer) {
        return;
    }
    try {
        mp_viewer->DownloadError(message);
    } catch (...) {
        // The observer's own failure changes nothing here.
    }
}

void LinearDownloader::DoTask(const Task& task)
{
    switch (task.work) {
    case Work::e_page: UpdatePageNow(task.page); break;
    case Work::e_thumbnail: UpdateThumbnail(task.page); break;
    case Work::e_outline: UpdateOutlineNow(true); break;
    case Work::e_dests: UpdateOutlineNow(false); break;
    case Work::e_finish: FinishDownload(); break;
    }
}

// The stop is tested after the wait, which may have been ended by Stop itself. A page object
// number of 0 means there is nothing to update.
void LinearDownloader::UpdatePageNow(std::uint32_t page)
{
    SDF::SDFDoc* doc = WaitForDocument();
    if (!doc || IsStopped()) {
        return;
    }
    const std::uint32_t obj = mp_info->GetPageObject(page);
    if (obj == 0) {
        return;
    }
    {
        SDF::SDFDocLock lock(*doc);
        ReplacePagePlaceholder(*doc->GetImpl(), obj, page);
    }
    // Told after the document lock is released, so the observer is not called with it held, and
    // after the placeholder was replaced, so it finds the real page.
    if (mp_viewer) {
        mp_viewer->UpdatePage(*doc, static_cast<int>(page), obj);
    }
}

// Leaves the document unchanged, so it takes no document lock; the observer gets the number of the
// thumbnail object.
void LinearDownloader::UpdateThumbnail(std::uint32_t page)
{
    SDF::SDFDoc* doc = WaitForDocument();
    if (!doc || IsStopped()) {
        return;
    }
    const std::uint32_t thumb = mp_info->GetThumbnailObject(page);
    if (thumb != 0 && mp_viewer) {
        mp_viewer->UpdateDownloadItem(*doc, static_cast<int>(page), thumb);
    }
}

// Copies the catalog entries before telling the observer, which can then read them from the
// document.
void LinearDownloader::UpdateOutlineNow(bool outline)
{
    SDF::SDFDoc* doc = WaitForDocument();
    if (!doc || IsStopped()) {
        return;
    }
    {
        SDF::SDFDocLock lock(*doc);
        CopyCatalogEntries(*doc->GetImpl(), outline);
    }
    if (mp_viewer) {
        outline ? mp_viewer->UpdateOutline(*doc) : mp_viewer->UpdateNamedDests(*doc);
    }
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
