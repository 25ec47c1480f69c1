#include "Filters/FilterReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace mvn {
namespace Filters {

std::size_t FilterReader::NextWindow()
{
    std::size_t n = FilterRWBase::NextWindow();
    if (m_end >= 0 && n > 0) {
        // The window begins where the filter stands.
        const std::int64_t at = m_filter->Tell();
        const auto room = static_cast<std::uint64_t>(at < m_end ? m_end - at : 0);
        if (room < n) {
            n = static_cast<std::size_t>(room);
            mp_win_end = mp_win_start + n;
        }
    }
    return n;
}

int FilterReader::GetSlow()
{
    if (NextWindow() == 0) {
        return -1;
    }
    return *mp_pos++;
}

int FilterReader::PeekSlow()
{
    if (NextWindow() == 0) {
        return -1;
    }
    return *mp_pos;
}

std::size_t FilterReader::SkipTo(std::uint8_t byte, int last[2])
{
    std::size_t n = 0;
    for (;;) {
        if (mp_pos >= mp_win_end && NextWindow() == 0) {
            return n;
        }
        std::uint8_t* const start = mp_pos;
        const std::size_t size = static_cast<std::size_t>(mp_win_end - start);
        auto* hit = static_cast<std::uint8_t*>(std::memchr(start, byte, size));
        std::uint8_t* const stop = hit ? hit : mp_win_end;
        const std::size_t k = static_cast<std::size_t>(stop - start);
        if (k >= 2) {
            last[1] = stop[-2];
            last[0] = stop[-1];
        } else if (k == 1) {
            last[1] = last[0];
            last[0] = stop[-1];
        }
        n += k;
        mp_pos = stop;
        if (hit) {
            return n;
        }
    }
}

std::size_t FilterReader::Read(std::uint8_t* buffer, std::size_t n)
{
    // Requests of at least this size go to the filter once the borrowed window is used up,
    // so that a file can read them without passing them through its window.
    constexpr std::size_t kDirectRead = 4096;

    std::size_t done = 0;
    while (done < n) {
        std::size_t avail = static_cast<std::size_t>(mp_win_end - mp_pos);
        if (avail == 0) {
            if (n - done >= kDirectRead && m_filter && m_end < 0) {
                SyncWindow();
                return done + m_filter->ReadDirect(buffer + done, n - done);
            }
            avail = NextWindow();
            if (avail == 0) {
                break;
            }
        }
        const std::size_t k = std::min(avail, n - done);
        std::memcpy(buffer + done, mp_pos, k);
        mp_pos += k;
        done += k;
    }
    return done;
}

std::size_t FilterReader::ReadAll(std::vector<std::uint8_t>& out, std::size_t size_hint)
{
    const std::size_t chunk = std::max<std::size_t>(size_hint, 128);
    out.clear();
    std::size_t total = 0;
    for (;;) {
        out.resize(total + chunk);
        const std::size_t got = Read(out.data() + total, chunk);
        total += got;
        if (got < chunk) {
            break;
        }
    }
    out.resize(total);
    return total;
}

std::int64_t FilterReader::Tell()
{
    SyncWindow();
    return m_filter->Tell();
}

bool ParseReal(const char* text, double& out)
{
    // Syntax: [+-] digits [ '.' [+-] digits ]; the sign after the point is skipped. The value
    // is then converted in one step, correctly rounded and independent of the locale.
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        ++p;
    }
    // More than 38 digits before the point read as the largest magnitude of 38 (as a value of
    // that size is written back: 1e38 takes 39), its sign kept: a box or a matrix of them is as
    // good as endless, and no value read is any larger.
    constexpr double kLargest = 99999999999999999999999999999999999999.0;
    std::string digits;
    std::size_t int_digits = 0;
    // (Leading zeros are no digits of the value.)
    while (*p == '0') {
        ++p;
    }
    while (*p >= '0' && *p <= '9') {
        if (++int_digits <= 38) {
            digits.push_back(*p);
        }
        ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '-' || *p == '+') {
            ++p;
        }
        if (*p >= '0' && *p <= '9') {
            digits.push_back('.');
            while (*p >= '0' && *p <= '9') {
                digits.push_back(*p++);
            }
        }
    }
    if (*p != '\0') {
        return false;
    }
    double value = 0.0;
    if (int_digits > 38) {
        value = kLargest;
    } else if (!digits.empty()) {
        if (digits[0] == '.') {
            digits.insert(digits.begin(), '0');
        }
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    }
    out = negative ? -value : value;
    return true;
}

}  // namespace Filters
}  // namespace mvn
