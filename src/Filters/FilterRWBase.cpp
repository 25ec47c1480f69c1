/*
 * Reports the use of the old window before asking the filter for anything else.
 */
#include "Filters/FilterRWBase.h"

namespace mvn {
namespace Filters {

std::size_t FilterRWBase::NextWindow()
{
    SyncWindow();
    if (!m_filter) {
        return 0;
    }
    const std::size_t n = m_filter->Size();
    std::uint8_t* begin = m_filter->Begin();
    mp_pos = mp_win_start = begin;
    mp_win_end = begin + n;
    return n;
}

void FilterRWBase::Flush()
{
    // The filter learns of bytes written into its window only through Consume, so flushing first
    // would miss them.
    SyncWindow();
    if (m_filter) {
        m_filter->Flush();
    }
}

void FilterRWBase::FlushAll()
{
    SyncWindow();
    if (m_filter) {
        m_filter->FlushAll();
    }
}

}  // namespace Filters
}  // namespace mvn
