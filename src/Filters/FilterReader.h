#pragma once
// Reads bytes and blocks through the window of a filter chain without owning it. Get and Peek
// cost one pointer comparison in the common case; the filter is called once per window.
//
// A reader that goes away leaves its last window unreported: code that hands the filter on
// to another reader calls SyncWindow first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Filters/FilterRWBase.h"

namespace mvn {
namespace Filters {

class FilterReader : public FilterRWBase {
public:
    FilterReader() = default;
    explicit FilterReader(Filter& filter) : FilterRWBase(filter) {}
    explicit FilterReader(Filter* filter) : FilterRWBase(filter) {}
    ~FilterReader() = default;

    // Copies up to n bytes; the count is below n only at the end of the data.
    std::size_t Read(std::uint8_t* buffer, std::size_t n);

    // The next byte as 0..255, or -1 at the end of the data.
    int Get()
    {
        if (mp_pos < mp_win_end) [[likely]]
            return *mp_pos++;
        return GetSlow();
    }
    // The next byte without consuming it, or -1.
    int Peek()
    {
        if (mp_pos < mp_win_end) [[likely]]
            return *mp_pos;
        return PeekSlow();
    }

    // Consumes the bytes before the next `byte`, which stays unread (all the rest of the data
    // when it does not come), searching each window at once; returns how many were consumed.
    // `last` receives the last two bytes consumed, the last one first; entries this call did
    // not reach keep their value.
    std::size_t SkipTo(std::uint8_t byte, int last[2]);

    // Gives back up to n of the bytes read from the current window, so that they are read
    // again; returns how many were given back (never more than the window has delivered).
    std::size_t Unread(std::size_t n)
    {
        const std::size_t read = mp_pos ? static_cast<std::size_t>(mp_pos - mp_win_start) : 0;
        const std::size_t back = n < read ? n : read;
        mp_pos -= back;
        return back;
    }
    // Reads the rest of the data into `out` (replacing its content) in chunks of
    // max(size_hint, 128) bytes; returns the number of bytes read.
    std::size_t ReadAll(std::vector<std::uint8_t>& out, std::size_t size_hint = 0);

    // Sync, then the filter's Tell.
    std::int64_t Tell();
    // From now on the data ends, for this reader, at `end` (a position as Tell gives it): no
    // byte there or after is read, until ClearEnd. The filter keeps what lies past it.
    void SetEnd(std::int64_t end)
    {
        SyncWindow();
        m_end = end;
    }
    void ClearEnd()
    {
        SyncWindow();
        m_end = -1;
    }
    // The filter's next window (FilterRWBase::NextWindow), cut at the end set.
    std::size_t NextWindow();

private:
    int GetSlow();
    int PeekSlow();

    std::int64_t m_end = -1;  // none
};

// Parses a decimal real ("-12.5", "+.5", "3."); true only when the whole text was used. More
// than 38 digits before the point give the largest magnitude of 38 digits, with the sign.
bool ParseReal(const char* text, double& out);

}  // namespace Filters
}  // namespace mvn
