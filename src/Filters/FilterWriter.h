#pragma once
// Writes bytes, blocks, numbers and strings through the window of a filter chain without
// owning it. Every writer ends with Flush or FlushAll: a writer that goes away without a sync
// leaves its last window unreported to the filter.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Filters/FilterRWBase.h"

namespace mvn {
namespace Filters {

class FilterReader;

class FilterWriter : public FilterRWBase {
public:
    FilterWriter() = default;
    explicit FilterWriter(Filter& filter) : FilterRWBase(filter) {}
    explicit FilterWriter(Filter* filter) : FilterRWBase(filter) {}
    ~FilterWriter() = default;

    void WriteUChar(std::uint8_t byte)
    {
        if (mp_pos >= mp_win_end) [[unlikely]]
            NextWriteWindow("mvn::Filters::FilterWriter::WriteUChar");
        *mp_pos++ = byte;
    }
    // Writes n bytes; returns n.
    std::size_t WriteBuffer(const std::uint8_t* bytes, std::size_t n);
    std::size_t WriteBuffer(const char* bytes, std::size_t n)
    {
        return WriteBuffer(reinterpret_cast<const std::uint8_t*>(bytes), n);
    }
    // Everything the reader still delivers.
    void WriteFilter(FilterReader& reader);
    // The bytes without the terminator.
    void WriteString(const char* text);
    // All bytes, zero bytes included.
    void WriteString(const std::string& text);
    // The bytes, then one carriage return (13).
    void WriteLine(const char* text);
    // Two upper-case hexadecimal digits per byte, high nibble first.
    void WriteHex(const std::uint8_t* bytes, std::size_t n);
    // Decimal numbers: no leading zeros, no plus sign.
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteUInt64(std::uint64_t value);
    // FormatReal's text ("0" when it yields none).
    void WriteReal(double value);

private:
    // Borrows a new window; a window of size 0 throws "Output stream is corrupt" in the name of
    // `function`.
    void NextWriteWindow(const char* function);
};

// The PDF spelling of a real number, written into `buffer` of `size` bytes. Returns a pointer
// to the zero-terminated text inside the buffer (not necessarily at its start), or null when
// the text does not fit. Integers in [-2^51, 2^51) are written exactly; other values with six
// significant digits and at least one digit after the point; magnitudes below 1e-38 as "0.0".
// The result does not depend on the process locale.
char* FormatReal(double value, char* buffer, std::size_t size);

// 10^n for -399 <= n <= 399; 1e304 above, 1e-304 below.
double PowerOfTen(int n);

// The largest e in [-304, 303] with m >= 10^e.
int FindDecimalExponent(double m);

}  // namespace Filters
}  // namespace mvn
