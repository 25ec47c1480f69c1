/*
 * Fills one buffer from two sources in turn, so a single block can hold the tail of the first and
 * the head of the second.
 */
#include "Filters/ChainedFilter.h"

#include <algorithm>
#include <cstring>

namespace mvn {
namespace Filters {

ChainedFilter::ChainedFilter(Filter* const* sources)
    : BufFilter(nullptr, true, 2048), m_sources(sources)
{
}

ChainedFilter::~ChainedFilter() = default;

const char* ChainedFilter::GetName() const { return "ChainedFilter"; }

void ChainedFilter::Flush() {}

std::size_t ChainedFilter::Process()
{
    std::size_t produced = 0;
    while (m_current < m_num_sources) {
        Filter* src = m_sources[m_current];
        const std::size_t avail = src ? src->Size() : 0;
        // A null or drained source is passed for good, as m_current never goes back; once both are
        // passed, later calls return 0.
        if (avail == 0) {
            ++m_current;
            continue;
        }
        const std::size_t k = std::min(avail, m_buf_size - produced);
        std::memcpy(mp_buf_begin + produced, src->Begin(), k);
        src->Consume(k);
        produced += k;
        if (produced == m_buf_size) {
            break;
        }
    }
    return produced;
}

}  // namespace Filters
}  // namespace mvn
