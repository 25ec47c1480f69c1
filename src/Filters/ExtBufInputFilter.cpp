#include "Filters/ExtBufInputFilter.h"

#include <algorithm>
#include <limits>

#include "Common/Exception.h"

namespace mvn {
namespace Filters {

namespace {
// A non-null pointer for an empty block, so that the filter never allocates a buffer.
std::uint8_t g_empty_block[1];
}  // namespace

ExtBufInputFilter::ExtBufInputFilter(const std::uint8_t* buffer, std::size_t size)
    : BufFilter(nullptr, true, buffer ? size : 0,
                buffer ? const_cast<std::uint8_t*>(buffer) : g_empty_block),
      m_limit(std::numeric_limits<std::size_t>::max())
{
    mp_pos = mp_buf_begin;
    m_win_size = m_buf_size;
}

ExtBufInputFilter::~ExtBufInputFilter() = default;

const char* ExtBufInputFilter::GetName() const { return "ExtBufFlt"; }

// At the end of the data the position stays where it is, so that Tell stays right.
std::uint8_t* ExtBufInputFilter::Begin() { return mp_pos; }

std::size_t ExtBufInputFilter::Size() { return m_win_size; }

void ExtBufInputFilter::SetStreamLength(std::uint64_t n)
{
    m_limit = static_cast<std::size_t>(
        std::min<std::uint64_t>(n, std::numeric_limits<std::size_t>::max()));
    m_win_size = std::min(static_cast<std::size_t>(mp_buf_end - mp_pos), m_limit);
}

void ExtBufInputFilter::Flush() {}

bool ExtBufInputFilter::CanSeek() { return true; }

std::int64_t ExtBufInputFilter::Tell() { return mp_pos - mp_buf_begin; }

std::size_t ExtBufInputFilter::Process() { return 0; }

void ExtBufInputFilter::Seek(std::int64_t offset, ReferencePos origin)
{
    // Offsets relative to the block's begin.
    std::int64_t base = 0;
    bool valid = true;
    switch (origin) {
    case e_begin: base = 0; break;
    case e_cur: base = Tell(); break;
    case e_end: base = static_cast<std::int64_t>(m_buf_size); break;
    default: valid = false; break;
    }
    std::int64_t target = -1;
    if (!valid || __builtin_add_overflow(base, offset, &target)) {
        target = -1;
    }
    {
        const std::int64_t new_pos = target;
        const std::int64_t mp_buf_begin = 0;
        const std::int64_t mp_buf_end = static_cast<std::int64_t>(m_buf_size);
        // The condition text is part of the message.
        // clang-format off
        MVN_ASSERT(new_pos<=mp_buf_end && mp_buf_begin<=new_pos,
                   "mvn::Filters::ExtBufInputFilter::Seek", "File seek failed");
        // clang-format on
    }
    mp_pos = mp_buf_begin + target;
    m_count = 0;
    m_win_size = std::min(static_cast<std::size_t>(mp_buf_end - mp_pos), m_limit);
}

Filter* ExtBufInputFilter::CreateInputIterator()
{
    return new ExtBufInputFilter(mp_buf_begin, m_buf_size);
}

}  // namespace Filters
}  // namespace mvn
