#pragma once
// What a downloader shares with the parties that answer its requests: a reader-writer lock and
// the downloader itself, which is null once the downloader has closed. The context is held by
// std::shared_ptr: the downloader, the request receiver and any worker each keep a copy, and
// the last holder destroys it, so a late answer finds the context alive and the downloader
// gone.
//
// A party that writes into the downloader's memory or calls into it holds the lock shared for
// as long as it does; Close takes it exclusively before it releases the memory.

#include <shared_mutex>

namespace mvn {
namespace PDF {
namespace Download {

class Downloader;

class RequestContext {
public:
    explicit RequestContext(Downloader* downloader) : mp_downloader(downloader) {}
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    std::shared_mutex& GetLock() { return m_lock; }
    // The downloader, or null after it has closed. Read with the lock held.
    Downloader* GetDownloader() const { return mp_downloader; }

private:
    friend class Downloader;

    std::shared_mutex m_lock;
    Downloader* mp_downloader;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
