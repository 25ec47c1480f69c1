#pragma once
// A second, independent reader over a downloader's memory, so that a parser can read at one
// position while the downloader itself is read at another. It shares the downloader's buffer
// (never copies or frees it) and waits through the downloader for every chunk it reads.
//
// Like every buffered input filter it starts at the end of its data with an empty window: its
// user seeks before reading. The downloader must outlive it, and it must not be read after the
// downloader's Close (its next refill raises then; a window opened before stays over memory
// that Close released).

#include <cstdint>

#include "Filters/BufFilter.h"

namespace mvn {
namespace PDF {
namespace Download {

class Downloader;

class DownloadIterator : public Filters::BufFilter {
public:
    explicit DownloadIterator(Downloader& downloader);

    const char* GetName() const override;
    // An empty window is refilled through Process (the position is kept).
    std::uint8_t* Begin() override;
    std::size_t Size() override;
    // From here on at most `n` more bytes are delivered (the window shrinks to `n`).
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    bool CanSeek() override;
    // As Downloader::Seek: origin 2 is the end of the document; the chunk of the new position
    // is requested from the downloader.
    void Seek(std::int64_t offset, ReferencePos origin) override;
    std::int64_t Tell() override;
    // Waits for the chunk of the position; the window runs to the end of that chunk or of the
    // file, and no further than the limit.
    std::size_t Process() override;

private:
    Downloader* mp_downloader;  // not owned
    std::uint32_t m_limit;      // bytes the iterator may still deliver (4294967295: no limit)
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
