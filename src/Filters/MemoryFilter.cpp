/*
 * Keeps a byte buffer that can be written, grown and repositioned, then read back in place.
 * Callers work through a window given by Begin and Size and report progress with Consume; when an
 * output window is empty, Process opens another, enlarging the buffer if needed. For output,
 * m_write_off is the true position and m_bytes_written the data length, while mp_pos always stays
 * inside the buffer. SetAsInputFilter freezes the written length as the buffer size, after which
 * reading starts from the front.
 */
#include "Filters/MemoryFilter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Common/Exception.h"

namespace mvn {
namespace Filters {

namespace {
// Doubling in Process could not grow a buffer of size zero.
constexpr std::size_t kMinSize = 64;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kGrowPastEnd = 1024;
}  // namespace

MemoryFilter::MemoryFilter(std::size_t size, bool is_input)
    : BufFilter(nullptr, is_input, std::max(size, kMinSize)),
      m_limit(kNoLimit),
      m_write_off(0),
      m_bytes_written(0)
{
    // Bytes never written (gaps left by seeks) read back as zero.
    std::memset(mp_buf_begin, 0, m_buf_size);
    MemoryFilter::ResetWindow();
}

MemoryFilter::MemoryFilter(MemoryFilter& other)
    : BufFilter(other, true), m_limit(kNoLimit), m_write_off(0), m_bytes_written(0)
{
    MemoryFilter::ResetWindow();
}

MemoryFilter::~MemoryFilter() = default;

const char* MemoryFilter::GetName() const { return "MemoryFilter"; }

// On an output filter this also forgets the data length. After SetAsInputFilter, buffer size and
// limit both equal the data length, so it simply rewinds to the same data.
void MemoryFilter::ResetWindow()
{
    m_count = 0;
    m_bytes_written = 0;
    mp_pos = mp_buf_begin;
    m_write_off = 0;
    m_win_size = std::min(m_buf_size, m_limit);
}

std::uint8_t* MemoryFilter::Begin()
{
    // Begin and Size both refill, so either may be called first. Growth can move the buffer, so
    // pointers from an earlier window must not be kept.
    if (m_win_size == 0) {
        m_win_size = Process();
    }
    return mp_pos;
}

std::size_t MemoryFilter::Size()
{
    if (m_win_size == 0) {
        m_win_size = Process();
    }
    return m_win_size;
}

void MemoryFilter::Consume(std::size_t n)
{
    if (n == 0) {
        return;  // keeps a write position that a seek put past the buffer end
    }
    BufFilter::Consume(n);
    if (!m_is_input) {
        m_write_off = static_cast<std::size_t>(mp_pos - mp_buf_begin);
        // The length is a high-water mark: after 100 bytes, seeking to 10 and consuming 5 gives
        // write offset 15 but length 100.
        m_bytes_written = std::max(m_bytes_written, m_write_off);
    }
}

std::uint64_t MemoryFilter::Count() { return m_is_input ? m_count : m_bytes_written; }

void MemoryFilter::SetStreamLength(std::uint64_t n)
{
    m_limit = static_cast<std::size_t>(std::min<std::uint64_t>(n, kNoLimit));
    // Only narrows the current window; a larger limit does not widen it.
    m_win_size = std::min(m_win_size, m_limit);
}

void MemoryFilter::Flush() {}

bool MemoryFilter::CanSeek() { return true; }

std::int64_t MemoryFilter::Tell()
{
    // After an output seek past the end mp_pos is clamped, so only m_write_off holds the real
    // position.
    return static_cast<std::int64_t>(m_is_input ? static_cast<std::size_t>(mp_pos - mp_buf_begin)
                                                : m_write_off);
}

std::size_t MemoryFilter::Process()
{
    if (m_is_input) {
        return 0;
    }
    if (m_write_off > m_buf_size) {
        // A seek went past the end: the gap reads as zeros.
        const std::size_t off = m_write_off;
        // With 64 bytes and a seek to 100, the length becomes 100 and the buffer 1124 bytes, with
        // the window starting at 100. The gap counts as data even if nothing is written after it.
        m_bytes_written = off;
        ReallocBuffer(off + kGrowPastEnd);
        mp_pos = mp_buf_begin + off;
        return kGrowPastEnd;
    }
    if (m_write_off < m_buf_size) {
        mp_pos = mp_buf_begin + m_write_off;
        return m_buf_size - m_write_off;
    }
    // The buffer is exactly full: 64 bytes become 128 and the new window is the second half.
    const std::size_t old_size = m_buf_size;
    ReallocBuffer(old_size * 2);
    mp_pos = mp_buf_begin + old_size;
    m_write_off = old_size;
    return old_size;
}

void MemoryFilter::Seek(std::int64_t offset, ReferencePos origin)
{
    // Offsets are relative to the buffer begin.
    std::int64_t base = 0;
    bool valid_origin = true;
    switch (origin) {
    case e_begin: base = 0; break;
    case e_cur: base = Tell(); break;
    case e_end: base = static_cast<std::int64_t>(m_is_input ? m_buf_size : m_bytes_written); break;
    default: valid_origin = false; break;
    }
    std::int64_t target = -1;
    // A sum too large for 64 bits is pinned to the maximum, which an input filter then rejects
    // below; an unknown origin leaves -1, which fails for both kinds.
    if (valid_origin && __builtin_add_overflow(base, offset, &target)) {
        target = offset < 0 ? -1 : std::numeric_limits<std::int64_t>::max();
    }
    {
        // These locals shadow the pointer members so that the asserted text compares offsets. The
        // inner block ends the shadowing before the pointers are needed again.
        const std::int64_t new_pos = target;
        const std::int64_t mp_buf_begin = 0;
        const std::int64_t mp_buf_end = static_cast<std::int64_t>(m_buf_size);
        if (m_is_input) {
            // The condition text is part of the message.
            // clang-format off
            MVN_ASSERT(new_pos<=mp_buf_end, "mvn::Filters::MemoryFilter::Seek", "File seek failed");
            // clang-format on
        }
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(mp_buf_begin<=new_pos, "mvn::Filters::MemoryFilter::Seek", "File seek failed");
        // clang-format on
    }
    const std::size_t t = static_cast<std::size_t>(target);
    if (!m_is_input) {
        m_write_off = t;
    }
    // An output seek past the end leaves an empty window here, so the next Begin or Size calls
    // Process, which does the growing.
    mp_pos = mp_buf_begin + std::min(t, m_buf_size);
    m_count = 0;
    m_win_size = std::min(static_cast<std::size_t>(mp_buf_end - mp_pos), m_limit);
}

Filter* MemoryFilter::CreateInputIterator()
{
    MVN_ASSERT(CanSeek() && IsInputFilter(), "mvn::Filters::MemoryFilter::CreateInputIterator",
               "CreateInputIterator is not supported by this filter");
    return new MemoryFilter(*this);
}

void MemoryFilter::SetAsInputFilter()
{
    // Needed because m_bytes_written is not maintained for input: a second pass could cut the
    // buffer to nothing.
    if (m_is_input) {
        return;
    }
    // Seek's bounds, e_end and ResetWindow all rely on m_buf_size, so it must shrink to the data
    // length.
    m_buf_size = m_bytes_written;
    mp_buf_end = mp_buf_begin + m_buf_size;
    m_win_size = m_bytes_written;
    m_limit = m_bytes_written;
    mp_pos = mp_buf_begin;
    m_count = 0;
    m_is_input = true;
}

std::uint8_t* MemoryFilter::GetBuffer() { return mp_buf_begin; }

void MemoryFilter::UseExternalBuffer(std::uint8_t* begin, std::size_t size)
{
    if (m_owns_buffer) {
        delete[] mp_buf_begin;
    }
    // Keeps the caller's memory from being deleted as the filter's own. mp_pos and the window
    // still describe the old buffer until the caller resets them.
    m_owns_buffer = false;
    mp_buf_begin = begin;
    mp_buf_end = begin + size;
    m_buf_size = size;
    m_write_off = 0;
    m_bytes_written = m_is_input ? size : 0;
}

}  // namespace Filters
}  // namespace mvn
