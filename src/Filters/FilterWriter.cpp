/*
 * Copies bytes, text and formatted numbers into windows borrowed from a filter. Writes go to
 * mp_pos, and once it reaches mp_win_end NextWriteWindow asks the base class for more room.
 * Strings and decimal numbers pass through WriteBuffer, which may spread them over several
 * windows. For reals, FormatReal gets an exponent from FindDecimalExponent, which searches with
 * PowerOfTen, and cuts six digits from the scaled value.
 */
#include "Filters/FilterWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

void FilterWriter::NextWriteWindow(const char* function)
{
    if (NextWindow() == 0) {
        MVN_ASSERT(false, function, "Output stream is corrupt");
    }
}

std::size_t FilterWriter::WriteBuffer(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        if (mp_pos >= mp_win_end) {
            NextWriteWindow("mvn::Filters::FilterWriter::WriteBuffer");
        }
        const std::size_t k = std::min(static_cast<std::size_t>(mp_win_end - mp_pos), n - done);
        std::memcpy(mp_pos, bytes + done, k);
        mp_pos += k;
        done += k;
    }
    return n;
}

void FilterWriter::WriteFilter(FilterReader& reader)
{
    // A window is secured before each Read, since a request for zero bytes would return 0 and pass
    // for the end of the data.
    for (;;) {
        if (mp_pos >= mp_win_end) {
            NextWriteWindow("mvn::Filters::FilterWriter::WriteFilter");
        }
        const std::size_t got = reader.Read(mp_pos, static_cast<std::size_t>(mp_win_end - mp_pos));
        if (got == 0) {
            break;
        }
        mp_pos += got;
    }
}

void FilterWriter::WriteString(const char* text) { WriteBuffer(text, std::strlen(text)); }

void FilterWriter::WriteString(const std::string& text) { WriteBuffer(text.data(), text.size()); }

void FilterWriter::WriteLine(const char* text)
{
    WriteString(text);
    WriteUChar(13);
}

void FilterWriter::WriteHex(const std::uint8_t* bytes, std::size_t n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        WriteUChar(static_cast<std::uint8_t>(kDigits[bytes[i] >> 4]));
        WriteUChar(static_cast<std::uint8_t>(kDigits[bytes[i] & 15]));
    }
}

namespace {
template <typename T>
void WriteDecimal(FilterWriter& w, T value)
{
    // The longest value, an unsigned 64-bit one, has 20 digits, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value);
    w.WriteBuffer(buf, static_cast<std::size_t>(res.ptr - buf));
}
}  // namespace

void FilterWriter::WriteInt32(std::int32_t value) { WriteDecimal(*this, value); }

void FilterWriter::WriteUInt32(std::uint32_t value) { WriteDecimal(*this, value); }

void FilterWriter::WriteUInt16(std::uint16_t value) { WriteDecimal(*this, value); }

void FilterWriter::WriteUInt64(std::uint64_t value) { WriteDecimal(*this, value); }

void FilterWriter::WriteReal(double value)
{
    char buf[64];
    // The text may begin inside buf, as integers are set against its end, so the returned pointer
    // is the one to write.
    const char* text = FormatReal(value, buf, sizeof(buf));
    WriteString(text ? text : "0");
}

// Number formatting -----------------------------------------------------------------------

double PowerOfTen(int n)
{
    static const double kHundreds[] = {1.0, 1e100, 1e200, 1e300};
    static const double kTens[] = {1.0, 1e10, 1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90};
    static const double kUnits[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (n > 399) {
        return 1e304;
    }
    if (n < -399) {
        return 1e-304;
    }
    // Splits the exponent by its digits: 123 gives 1e100 * 1e20 * 1e3.
    const int a = n < 0 ? -n : n;
    const int h = a / 100;
    const int t = (a / 10) % 10;
    const int u = a % 10;
    if (n >= 0) {
        return kHundreds[h] * kTens[t] * kUnits[u];
    }
    // Divides step by step because the product of the factors could overflow: for -310 it would be
    // infinite and the result 0.
    return 1.0 / kHundreds[h] / kTens[t] / kUnits[u];
}

int FindDecimalExponent(double m)
{
    // Bisection that keeps 10^lo <= m < 10^hi. The outer bounds are never tested, so 0 yields -304
    // and infinity 303.
    int lo = -304;
    int hi = 304;
    while (hi - lo > 1) {
        const int sum = lo + hi;
        const int mid = sum >= 0 ? (sum + 1) / 2 : -((-sum + 1) / 2);  // away from zero
        if (m >= PowerOfTen(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

namespace {
// The largest magnitude a PDF real may have; larger values are written as this limit.
constexpr double kMaxPDFReal = 3.403e38;

char* CopyOut(const char* text, std::size_t len, char* buffer, std::size_t size)
{
    if (!buffer || len + 1 > size) {
        return nullptr;
    }
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}
}  // namespace

char* FormatReal(double value, char* buffer, std::size_t size)
{
    // Integers: exact digits, placed so that the text ends at the last byte of the buffer.
    static constexpr double kTwo51 = 2251799813685248.0;
    // NaN and the infinities fail these comparisons and go on below; -0.0 passes and is written as
    // 0.
    if (value >= -kTwo51 && value < kTwo51 - 1 && value == std::trunc(value)) {
        char tmp[24];
        const auto res = std::to_chars(tmp, tmp + sizeof(tmp), static_cast<std::int64_t>(value));
        const std::size_t len = static_cast<std::size_t>(res.ptr - tmp);
        if (!buffer || len + 1 > size) {
            return nullptr;
        }
        char* start = buffer + size - 1 - len;
        std::memcpy(start, tmp, len);
        buffer[size - 1] = '\0';
        return start;
    }

    const bool negative = std::signbit(value);
    double m = std::fabs(value);
    if (std::isnan(m)) {
        return CopyOut("0.0", 3, buffer, size);
    }
    int e = FindDecimalExponent(m);
    // Scales to d.ddddd and adds half a unit of the sixth digit, so that cutting digits off below
    // rounds. 9.999999 becomes 10.000004, which the carry turns into 1.0000004 with e = 1, written
    // as 10.0.
    double q = m / PowerOfTen(e) + 0.000005;
    if (q >= 10) {
        q /= 10;
        ++e;
    }
    if (e < -38) {
        return CopyOut("0.0", 3, buffer, size);
    }
    // Infinity arrives here with an infinite q, so q is computed anew along with e before digits
    // are cut from it.
    if (e > 40) {
        // Beyond the range of PDF reals: write the limit, keeping the sign.
        m = kMaxPDFReal;
        e = FindDecimalExponent(m);
        q = m / PowerOfTen(e) + 0.000005;
    }

    char digits[6];
    int k = 0;
    for (int i = 0; i < 6; ++i) {
        const int d = static_cast<int>(q);
        digits[i] = static_cast<char>('0' + d);
        q = (q - d) * 10;
    }
    k = 6;
    while (k > 0 && digits[k - 1] == '0') {
        --k;
    }

    // The longest text takes 46 characters, at e = -38: sign, zero, point, 37 zeros and six
    // digits.
    char tmp[64];
    std::size_t len = 0;
    if (negative) {
        tmp[len++] = '-';
    }
    // The number of digits before the point. 1234567.5 has p = 7 and the digits 123457, which
    // gives 1234570.0.
    const int p = e + 1;
    if (p >= 6) {
        std::memcpy(tmp + len, digits, 6);
        len += 6;
        std::memset(tmp + len, '0', static_cast<std::size_t>(p - 6));
        len += static_cast<std::size_t>(p - 6);
        tmp[len++] = '.';
        tmp[len++] = '0';
    } else if (p >= 1) {
        std::memcpy(tmp + len, digits, static_cast<std::size_t>(p));
        len += static_cast<std::size_t>(p);
        tmp[len++] = '.';
        // At least one digit follows the point: 12.5 stops at k = 3, while 10.0 has k = 1 and
        // still takes the zero in digits[2].
        const int last = std::max(k, p + 1);
        for (int i = p; i < last; ++i) {
            tmp[len++] = digits[i];
        }
    } else {
        // Here -p zeros follow the point: 0.05 has e = -2, so p = -1 and one zero precedes the 5.
        tmp[len++] = '0';
        tmp[len++] = '.';
        std::memset(tmp + len, '0', static_cast<std::size_t>(-p));
        len += static_cast<std::size_t>(-p);
        std::memcpy(tmp + len, digits, static_cast<std::size_t>(k));
        len += static_cast<std::size_t>(k);
    }
    return CopyOut(tmp, len, buffer, size);
}

}  // namespace Filters
}  // namespace mvn
