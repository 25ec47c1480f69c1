// mvntool fetch URL OUT [--progressive]: downloads URL through the progressive downloader and
// the HTTP range receiver, and writes the bytes to OUT. By default every chunk is asked for at
// once (five ranges at a time). With --progressive the document is opened while it downloads,
// as a viewer opens it: a linearized file asks for its pages in order and each page shows as
// its bytes arrive ("page N bytes B", B the bytes received so far), then "outline", "names"
// and "finished bytes B"; any other file arrives front to back and shows at the end.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "PDF/Download/DownloadObserver.h"
#include "PDF/Download/Downloader.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "SDF/DocImpl.h"

namespace mvntool {
namespace {

using mvn::PDF::Download::Downloader;
using mvn::PDF::Download::LinearDownloader;
using mvn::Platform::Http::HttpRangeReceiver;

// The output file, removed again unless Commit is called. A regular file is where the
// downloader keeps the bytes (no second copy); anything else gets them written at the end.
class Output {
public:
    explicit Output(std::string path) : m_path(std::move(path))
    {
        // Readable too, for the downloader's mapping; write-only when that is all it allows.
        mp_file = std::fopen(m_path.c_str(), "w+b");
        if (!mp_file) mp_file = std::fopen(m_path.c_str(), "wb");
        if (!mp_file)
            throw std::runtime_error("cannot write " + m_path + ": " + std::strerror(errno));
        struct stat st;
        const int fd = fileno(mp_file);
        const int mode = fcntl(fd, F_GETFL);
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && mode >= 0 && (mode & O_ACCMODE) == O_RDWR)
            m_in_place = fd;
    }
    // The file the downloader may hold the bytes in, else -1.
    int InPlace() const { return m_in_place; }
    ~Output()
    {
        if (mp_file) {
            std::fclose(mp_file);
            std::remove(m_path.c_str());
        }
    }
    // The downloaded document, every chunk of which has arrived; made over InPlace() when
    // `in_place`.
    void Write(Downloader& d, bool in_place)
    {
        if (in_place) return;
        if (std::fflush(mp_file) != 0 || !d.WriteTo(fileno(mp_file)))
            throw std::runtime_error("cannot write " + m_path + ": " + std::strerror(errno));
    }
    void Commit()
    {
        std::FILE* f = mp_file;
        mp_file = nullptr;
        if (std::fclose(f) != 0) {
            std::remove(m_path.c_str());
            throw std::runtime_error("cannot write " + m_path);
        }
    }

private:
    std::string m_path;
    std::FILE* mp_file = nullptr;
    int m_in_place = -1;
};

// Prints each notification as one line.
class Printer : public mvn::PDF::Download::DownloadObserver {
public:
    void UpdatePage(mvn::SDF::SDFDoc&, int page, std::uint32_t) override
    {
        Print("page " + std::to_string(page) + " bytes " + Bytes());
    }
    void UpdateOutline(mvn::SDF::SDFDoc&) override { Print("outline"); }
    void UpdateNamedDests(mvn::SDF::SDFDoc&) override { Print("names"); }
    void UpdateDownloadItem(mvn::SDF::SDFDoc&, int, std::uint32_t) override {}
    void FinishedDownload(mvn::SDF::SDFDoc&) override
    {
        Print("finished bytes " + Bytes());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_wake.notify_all();
    }
    void DownloadError(const char* message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "warning: %s\n", message);
    }

    // Waits until every byte has arrived (raises when the download fails) and the updates
    // have ended. The bytes come in the downloader's own order, as a viewer gets them (a
    // linearized file asks for the rest only after its first page): asking for every byte
    // straight away would fetch the file front to back ahead of that.
    void Wait(LinearDownloader& d)
    {
        WaitForEnd(d);
        d.WaitForAll();
        WaitForEnd(d);
        d.WaitForWorkers();
    }

    LinearDownloader* mp_downloader = nullptr;

private:
    // Until FinishedDownload, the download stops (it failed), or no work has been left on two
    // looks 100 ms apart (an update that failed ends without FinishedDownload; the end's update
    // starts just after the last bytes).
    void WaitForEnd(LinearDownloader& d)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int idle = 0;
        while (!m_finished && !m_wake.wait_for(lock, std::chrono::milliseconds(100),
                                               [this] { return m_finished; })) {
            lock.unlock();
            const bool stopped = d.IsStopped();
            idle = d.GetPendingCount() == 0 ? idle + 1 : 0;
            lock.lock();
            if (stopped || idle == 2) break;
        }
    }

    std::string Bytes() { return std::to_string(mp_downloader->GetReceivedBytes()); }
    void Print(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
};

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const bool progressive = Flag(args, "progressive");
    HttpRangeReceiver receiver(pos[0]);
    const std::uint32_t length = receiver.FetchLength();
    Output out(pos[1]);
    bool written = false;
    if (progressive) {
        Printer printer;
        auto* d = new LinearDownloader(length, &HttpRangeReceiver::Request, &receiver, &printer,
                                       out.InPlace());
        printer.mp_downloader = d;
        std::unique_ptr<mvn::PDF::PDFDoc> doc;
        try {
            doc = std::make_unique<mvn::PDF::PDFDoc>(d);
            d->ReadHintTables(doc->GetSDFDoc()->GetImpl()->GetCryptHandler());
            d->CreatePlaceholderCatalog(*doc);
        } catch (const mvn::Common::Exception& e) {
            // Not a document that opens (a short or damaged file): the downloader goes with the
            // document (or went with the failed open), and the bytes download as they are.
            std::fprintf(stderr,
                         "warning: %s does not open (%s): the file may be short or damaged; "
                         "fetching it without opening it\n",
                         pos[0].c_str(), e.GetMessage());
            doc.reset();
        }
        if (doc) {
            d->AttachDocument(*doc);
            printer.Wait(*d);
            out.Write(*d, out.InPlace() >= 0);
            written = true;
        }
    }
    if (!written) {
        Downloader d(length, &HttpRangeReceiver::Request, &receiver, out.InPlace());
        d.RequestRange(0, length - 1);
        d.WaitForAll();
        out.Write(d, out.InPlace() >= 0);
    }
    out.Commit();
    std::printf("%s: %u bytes\n", pos[1].c_str(), length);
    return 0;
}

const Command k_command("fetch", "URL OUT",
                        "Downloads URL (http or https) with byte-range requests through the\n"
                        "progressive downloader and writes it to OUT.\n"
                        "  --progressive  open the document while it downloads and print\n"
                        "                 \"page N bytes B\" as each page shows, \"outline\",\n"
                        "                 \"names\" and \"finished bytes B\"\n",
                        Run, "--progressive");

}  // namespace
}  // namespace mvntool
