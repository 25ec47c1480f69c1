#pragma once
// Common part of FilterReader and FilterWriter: borrows the current window of a filter and
// reports back how much of it was used. The filter is not owned.

#include "Filters/Filter.h"

namespace mvn {
namespace Filters {

class FilterRWBase {
public:
    FilterRWBase() = default;
    explicit FilterRWBase(Filter& filter) : m_filter(&filter) {}
    explicit FilterRWBase(Filter* filter) : m_filter(filter) {}

    // Points at another filter; the borrowed window is forgotten without being reported.
    void AttachFilter(Filter& filter) { AttachFilter(&filter); }
    void AttachFilter(Filter* filter)
    {
        m_filter = filter;
        mp_pos = mp_win_start = mp_win_end = nullptr;
    }
    Filter* GetAttachedFilter() const { return m_filter; }

    // Reports the used part of the borrowed window to the filter; then nothing is borrowed.
    void SyncWindow()
    {
        if (mp_pos && m_filter) {
            m_filter->Consume(static_cast<std::size_t>(mp_pos - mp_win_start));
        }
        mp_pos = mp_win_start = mp_win_end = nullptr;
    }
    // Reports the used part and borrows the filter's next window; returns its size (0 at the
    // end of the data, or when no room can be had).
    std::size_t NextWindow();

    // Sync, then the filter's Flush / FlushAll.
    void Flush();
    void FlushAll();

protected:
    ~FilterRWBase() = default;

    Filter* m_filter = nullptr;
    std::uint8_t* mp_pos = nullptr;  // next byte; null when no window is borrowed
    std::uint8_t* mp_win_start = nullptr;
    std::uint8_t* mp_win_end = nullptr;
};

}  // namespace Filters
}  // namespace mvn
