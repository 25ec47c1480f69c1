#pragma once
// mvn::PDF::Download::LinearDownloader: a downloader that lets a document be opened and shown
// while it downloads. For a linearized file it reads the linearization dictionary and the hint
// tables and asks for the bytes of the named destinations, the outline, the thumbnails and the
// pages in that order instead of front to back; any other file downloads front to back with
// five requests in flight.
//
// Until a page's objects have arrived the document shows a placeholder page in its place: the
// catalog is exchanged for a placeholder catalog (marked with the private key "MorvaneDummy")
// whose page tree holds one placeholder page per page. As the bytes of a page arrive its
// placeholder is exchanged for the real page and the observer is told; once every byte has
// arrived the real catalog is put back.
//
// Opening, in this order: construct (waits for the first chunk and the tail), open the
// document over it (the document takes it over), ReadHintTables, CreatePlaceholderCatalog,
// AttachDocument. Stop instead of AttachDocument when the document cannot be set up.
//
// The first page comes first: once the hint tables are read, only the first page's bytes are
// asked for (besides what readers ask for themselves), and the rest of the file only once the
// first page's update has been delivered. Pages whose bytes are all present meanwhile are
// updated after it.
//
// Threads: the host's receiver calls DataArrived; it only records what has arrived and hands
// every update to a worker thread (at most ten run; further updates queue; a worker that has
// nothing left to do waits for the next update until the download stops), so the receiver
// never takes the document lock and a thread holding that lock while it waits for bytes cannot
// block the delivery of those bytes. The updates are carried out one at a time, in the order
// they were started, so the observer hears of the pages in the order they became complete.
// Workers take the document lock for every change of the object table and notify the observer
// with no lock held. Lock order: the document lock before the downloader's mutex.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "PDF/Download/Downloader.h"
#include "PDF/Download/LinearParser.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {
class DocImpl;
class SecurityHandler;
}  // namespace SDF

namespace PDF {
class PDFDoc;

namespace Download {

class DownloadObserver;

class LinearDownloader : public Downloader, public SDF::ObjectRequester {
public:
    // At most this many worker threads run at a time.
    static constexpr std::uint32_t kMaxWorkers = 10;

    // Makes the first requests (the whole file when it is shorter than 204800 bytes, else the
    // first chunk and the tail, at least 25600 bytes long), waits for byte 0, reads the
    // linearization dictionary, and waits for the last byte. Raises "Download failed: " when
    // the download fails first. `observer` (not owned) must outlive the downloader. `file`: as
    // for Downloader, a file that holds the bytes in place of a temporary one.
    LinearDownloader(std::uint32_t length, RequestProc request_proc, void* user_value,
                     DownloadObserver* observer, int file = -1);
    // Stops and waits for the workers, then closes.
    ~LinearDownloader() override;

    const char* GetName() const override;

    // Reads the hint tables; `crypt` decrypts them in an encrypted file (the handler the
    // document reads with), null otherwise. Requests then follow the hints.
    void ReadHintTables(SDF::SecurityHandler* crypt);
    // Gives the document `doc` (opened over this downloader) its placeholder catalog and pages.
    // Nothing when the document reads from another input.
    void CreatePlaceholderCatalog(PDFDoc& doc);
    // Lets the waiting updates run on `doc`, which reads from this downloader.
    void AttachDocument(PDFDoc& doc);
    // Ends all work: no further requests or notifications; waiting updates end.
    void Stop();
    // Waits until no worker runs and no update waits for one (a worker that is waiting for
    // bytes ends only once they come or the download stops); after Stop (or a failure), until
    // every worker has ended.
    void WaitForWorkers();

    // Asks for these pages (from 1) before anything else: queued requests are dropped, and
    // each page that is not updated yet is requested, or updated when all its bytes are there.
    // Numbers outside 1 ... N are ignored; nothing happens unless the file is linearized.
    void RequestObjects(const std::vector<int>& pages);
    // ObjectRequester: asks for the page whose hinted ranges hold each object (by its offset,
    // or its object stream's), else for the bytes from its offset to the next object's.
    void RequestObjects(const std::vector<SDF::Obj*>& objects) override;
    void DocumentClosing() override;

    void DataArrived(std::uint32_t offset, std::uint32_t length) override;
    // Requests in flight and workers running (not those waiting idle for an update).
    std::uint32_t GetPendingCount() override;
    // The bytes of the chunks that have arrived.
    std::uint64_t GetReceivedBytes();
    // Null until the linearization dictionary was read.
    const LinearInfo* GetInfo() const { return mp_info; }

protected:
    void RequestNext() override;
    void Stopped() override;

private:
    enum class Work : std::uint8_t { e_page, e_thumbnail, e_outline, e_dests, e_finish };
    struct Task {
        Work work;
        std::uint32_t page;
        std::uint64_t ticket = 0;  // its place in the order of updates (set by StartTask)
    };

    static void WorkerMain(std::shared_ptr<RequestContext> context);
    // The worker's loop: takes queued tasks and carries each out in its turn; always ends
    // through the decrement.
    void RunWorker();
    void DoTask(const Task& task);
    void Report(const char* message);

    // The following run with the mutex held.
    bool IsLinearizedLocked() const { return mp_info && mp_info->IsLinearized(); }
    bool HasHintsLocked() const { return mp_info && mp_info->HasHints(); }
    // Whether the requests of the download itself wait for the first page's update (a
    // linearized file whose first page has not been shown yet, and whose hints, once read, tell
    // where it is).
    bool IsFirstPageAheadLocked() const
    {
        return IsLinearizedLocked() && !m_first_page_shown && (!m_hints_tried || HasHintsLocked());
    }
    // The first page's update has ended (shown, or failed): the rest of the file may come.
    void FirstPageShownLocked();
    // Queues the task, takes its ticket, and wakes an idle worker for it, else starts a new one
    // while fewer than ten run.
    void StartTask(Task task);
    void AddMissingChunks(ByteRange range, std::set<std::uint32_t>& missing) const;
    void RequestAll(const std::set<std::uint32_t>& chunks);
    // Outline (`outline` true) or named destinations.
    void RequestCatalogPart(bool outline);
    bool RequestThumbnail(std::uint32_t page);
    bool RequestPage(std::uint32_t page);
    // Whether every byte of the page's ranges has arrived (nothing is requested).
    bool IsPagePresent(std::uint32_t page) const;
    void StartPageIfReady(std::uint32_t page);
    void StartPageUpdate(std::uint32_t page);
    // Whether every chunk has arrived (advances the sequential cursor).
    bool AllPresentLocked();

    // Worker side.
    // Waits until AttachDocument or Stop; the document, or null after Stop.
    SDF::SDFDoc* WaitForDocument();
    void UpdatePageNow(std::uint32_t page);
    void UpdateThumbnail(std::uint32_t page);
    void UpdateOutlineNow(bool outline);
    void FinishDownload();

    // Placeholders, with the document lock held.
    void ReplacePagePlaceholder(SDF::DocImpl& impl, std::uint32_t obj, std::uint32_t page);
    void CopyCatalogEntries(SDF::DocImpl& impl, bool outline);
    void RestoreDocument(SDF::DocImpl& impl);
    // The offsets of the objects of the file, ascending (built on first use).
    const std::vector<std::uint32_t>& ObjectOffsets(SDF::DocImpl& impl);

    std::uint32_t m_worker_count = 0;  // threads started and not ended
    std::uint32_t m_idle_workers = 0;  // of them, those waiting for a task
    std::uint32_t m_handed_tasks = 0;  // tasks queued for idle workers that have not woken yet
    std::condition_variable m_task_wake;
    std::uint64_t m_next_ticket = 0;  // the ticket of the next task started
    std::uint64_t m_turn = 0;         // the ticket whose task may run now
    std::condition_variable m_turn_wake;
    bool m_first_page_shown = false;
    std::deque<Task> m_page_queue;
    std::uint32_t m_page_cursor = 1;
    std::uint32_t m_thumbnail_cursor = 1;
    std::vector<std::uint8_t> m_page_done;
    std::vector<std::uint8_t> m_thumbnail_done;
    DownloadObserver* mp_viewer;
    std::unique_ptr<Filters::Filter> mp_parser_input;
    LinearParser m_parser;
    // What the parser read, copied under the mutex once each step is complete; mp_info points
    // to it once the dictionary was read.
    LinearInfo m_info;
    const LinearInfo* mp_info = nullptr;

    std::mutex m_attach_mutex;
    std::condition_variable m_attach_wake;
    bool m_attached = false;
    SDF::SDFDoc* mp_document = nullptr;  // guarded by m_attach_mutex until attached

    std::map<std::uint32_t, std::set<std::uint32_t>> m_pending_thumbnails;
    std::map<std::uint32_t, std::set<std::uint32_t>> m_pending_pages;
    bool m_outline_done = false;
    std::set<std::uint32_t> m_pending_outline;
    bool m_dests_done = false;
    std::set<std::uint32_t> m_pending_dests;
    bool m_finish_started = false;
    bool m_hints_tried = false;  // ReadHintTables has run
    std::condition_variable m_workers_idle;

    std::mutex m_offsets_mutex;
    std::vector<std::uint32_t> m_object_offsets;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
