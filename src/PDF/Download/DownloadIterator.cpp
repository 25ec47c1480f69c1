/*
 * Reads the downloader's buffer through a position and window of its own. Begin and Size open a
 * window through Process when none is open; Process asks the downloader for the chunk and blocks
 * until it is there. Seek drops the window, so the next read waits again. m_limit is charged when
 * a window opens, not as its bytes are read.
 */
#include "PDF/Download/DownloadIterator.h"

#include <algorithm>
#include <limits>

#include "PDF/Download/Downloader.h"

namespace mvn {
namespace PDF {
namespace Download {

namespace {
constexpr std::uint64_t kChunk = Downloader::kChunkSize;
constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();
}  // namespace

DownloadIterator::DownloadIterator(Downloader& downloader)
    : BufFilter(downloader, true), mp_downloader(&downloader), m_limit(kNoLimit)
{
}

const char* DownloadIterator::GetName() const { return "DownloadIterator"; }

std::uint8_t* DownloadIterator::Begin()
{
    if (m_win_size == 0) {
        m_win_size = Process();
    }
    return mp_pos;
}

std::size_t DownloadIterator::Size()
{
    if (m_win_size == 0) {
        m_win_size = Process();
    }
    return m_win_size;
}

// With 1000 bytes in the window, n = 300 cuts the window to 300 and leaves a limit of 0, while n =
// 5000 keeps the window and leaves 4000.
void DownloadIterator::SetStreamLength(std::uint64_t n)
{
    const std::uint64_t bound = std::min<std::uint64_t>(n, kNoLimit);
    m_win_size = static_cast<std::size_t>(std::min<std::uint64_t>(m_win_size, bound));
    // The bytes left in the window count against the limit too.
    m_limit = static_cast<std::uint32_t>(bound - m_win_size);
}

void DownloadIterator::Flush() {}

bool DownloadIterator::CanSeek() { return true; }

std::int64_t DownloadIterator::Tell() { return mp_pos - mp_buf_begin; }

void DownloadIterator::Seek(std::int64_t offset, ReferencePos origin)
{
    const std::uint32_t length = mp_downloader->GetLength();
    const std::uint32_t p = Downloader::SeekTarget(offset, origin, Tell(), length,
                                                   "mvn::PDF::Download::DownloadIterator::Seek");
    mp_pos = mp_buf_begin + p;
    m_win_size = 0;
    m_count = 0;
    // The end itself is a valid position but has no byte to ask for.
    if (p < length) {
        mp_downloader->RequestRange(p, p);
    }
}

std::size_t DownloadIterator::Process()
{
    const std::uint64_t length = mp_downloader->GetLength();
    const auto p = static_cast<std::uint64_t>(Tell());
    if (p >= length || m_limit == 0) {
        return 0;
    }
    const auto pos = static_cast<std::uint32_t>(p);
    mp_downloader->RequestRange(pos, pos);
    mp_downloader->WaitForByte(pos);
    // The window stays inside one chunk because only that chunk was waited for: 100 bytes into it,
    // at most kChunk - 100 are given.
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({kChunk - p % kChunk, length - p, m_limit}));
    m_limit -= n;
    return n;
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
