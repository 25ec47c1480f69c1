/*
 * Hands out a byte buffer piece by piece through a window held in mp_pos and m_win_size. Begin and
 * Size have the derived class's Process renew an empty window, and Consume shrinks it from the
 * front. ResetWindow sets the starting state from the direction and buffer fields, so the
 * constructors call it last.
 */
#include "Filters/BufFilter.h"

#include <algorithm>
#include <cstring>

namespace mvn {
namespace Filters {

BufFilter::BufFilter(Filter* attached, bool is_input, std::size_t buffer_size,
                     std::uint8_t* external_buffer)
    : Filter(attached),
      m_is_input(is_input),
      m_owns_buffer(external_buffer == nullptr),
      mp_buf_begin(external_buffer ? external_buffer : new std::uint8_t[buffer_size]),
      mp_buf_end(mp_buf_begin + buffer_size),
      m_buf_size(buffer_size),
      mp_pos(mp_buf_begin),
      m_win_size(0),
      m_count(0)
{
    BufFilter::ResetWindow();
}

// A shared buffer stays with its owner, which must outlive this filter's use of it.
BufFilter::BufFilter(BufFilter& other, bool share_buffer)
    : Filter(other.ReleaseAttachedFilter()),
      m_is_input(other.m_is_input),
      m_owns_buffer(!share_buffer),
      mp_buf_begin(share_buffer ? other.mp_buf_begin : new std::uint8_t[other.m_buf_size]),
      mp_buf_end(mp_buf_begin + other.m_buf_size),
      m_buf_size(other.m_buf_size),
      mp_pos(mp_buf_begin),
      m_win_size(0),
      m_count(0)
{
    BufFilter::ResetWindow();
}

BufFilter::~BufFilter()
{
    if (m_owns_buffer) {
        delete[] mp_buf_begin;
    }
}

void BufFilter::ReallocBuffer(std::size_t new_size)
{
    // Allocated before the old buffer is released, so a failed allocation leaves the filter
    // unchanged.
    auto* buf = new std::uint8_t[new_size];
    const std::size_t keep = std::min(new_size, m_buf_size);
    if (keep) {
        std::memcpy(buf, mp_buf_begin, keep);
    }
    std::memset(buf + keep, 0, new_size - keep);
    if (m_owns_buffer) {
        delete[] mp_buf_begin;
    }
    mp_buf_begin = buf;
    mp_buf_end = buf + new_size;
    m_buf_size = new_size;
    m_owns_buffer = true;
}

void BufFilter::ResetWindow()
{
    m_count = 0;
    if (m_is_input) {
        mp_pos = mp_buf_end;
        m_win_size = 0;
    } else {
        mp_pos = mp_buf_begin;
        m_win_size = m_buf_size;
    }
}

std::uint8_t* BufFilter::Begin()
{
    if (m_win_size == 0) {
        // Process runs before mp_pos moves back, because an output filter still needs it as the
        // end of the filled bytes.
        m_win_size = Process();
        mp_pos = mp_buf_begin;
    }
    return mp_pos;
}

std::size_t BufFilter::Size()
{
    if (m_win_size == 0) {
        m_win_size = Process();
        mp_pos = mp_buf_begin;
    }
    return m_win_size;
}

void BufFilter::Consume(std::size_t n)
{
    m_count += n;
    // n must not exceed m_win_size, as the unsigned subtraction would wrap. With 10 bytes left,
    // consuming 4 leaves 6.
    m_win_size -= n;
    mp_pos += n;
}

std::uint64_t BufFilter::Count() { return m_count; }

std::uint64_t BufFilter::SetCount(std::uint64_t n)
{
    const std::uint64_t old = m_count;
    m_count = n;
    return old;
}

bool BufFilter::IsInputFilter() { return m_is_input; }

}  // namespace Filters
}  // namespace mvn
