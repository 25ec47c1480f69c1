/*
 * Searches a buffer for a file header in a single forward scan, giving up whenever the data ends
 * inside a candidate.
 */
#include "SDF/CharClass.h"

#include <cstring>

namespace mvn {
namespace SDF {

namespace {

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> FindHeader(const std::uint8_t* buf,
                                                              std::size_t n, std::size_t max_length)
{
    std::size_t i = 0;
    for (;;) {
        while (i < n && buf[i] != '%') ++i;
        if (i >= n) return std::nullopt;
        const std::size_t start = i++;
        if (i >= n) return std::nullopt;
        if (!IsLetter(buf[i])) {
            ++i;  // the scan resumes after the byte that follows '%'
            continue;
        }
        while (i < n && IsLetter(buf[i])) ++i;
        if (i >= n) return std::nullopt;
        // A PDF header with a major version is enough ("%PDF-1." and "%PDF-1" occur).
        const bool pdf = i - start == 4 && std::memcmp(buf + start + 1, "PDF", 3) == 0;
        // The byte at i is not skipped, because it may be the '%' of the next candidate: in
        // "%abc%PDF-1.4" the scan goes on at index 4 and finds the header there.
        if (buf[i] != '-') continue;
        if (++i >= n) return std::nullopt;
        if (!IsDigit(buf[i])) continue;
        while (i < n && IsDigit(buf[i])) ++i;
        if (i >= n) return std::nullopt;
        if (buf[i] == '.') {
            if (++i >= n) return std::nullopt;
            if (IsDigit(buf[i])) {
                while (i < n && IsDigit(buf[i])) ++i;
            } else if (!pdf) {
                continue;
            }
        } else if (!pdf) {
            continue;
        }
        // For "%PDF-1.7" and a line feed the result is 0 and 8. Without the line feed there is no
        // result, as the digits might go on beyond the buffer.
        if (i >= n || i - start > max_length) return std::nullopt;
        return std::make_pair(start, i);
    }
}

}  // namespace SDF
}  // namespace mvn
