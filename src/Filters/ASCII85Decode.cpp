/*
 * Decodes on demand: Process copies bytes out of the current group and calls ReadGroup when that
 * group is used up. m_index and m_count outlive the call, so a group may be split between two
 * buffers. m_finished stops further reading, but the bytes of the last group are still delivered.
 */
#include "Filters/ASCII85Decode.h"

namespace mvn {
namespace Filters {

namespace {

inline bool IsPDFWhiteSpace(int c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// The next byte that is not PDF white space, or -1 at the end of the data.
inline int NextNonWhite(FilterReader& reader)
{
    int c;
    do {
        c = reader.Get();
    } while (c >= 0 && IsPDFWhiteSpace(c));
    return c;
}

}  // namespace

ASCII85Decode::ASCII85Decode(Filter* input, std::size_t buffer_size)
    : BufFilter(input, true, buffer_size),
      m_finished(false),
      m_index(0),
      m_count(0),
      m_in{},
      m_out{},
      m_reader(input)
{
}

ASCII85Decode::~ASCII85Decode() = default;

void ASCII85Decode::AttachFilter(Filter* filter)
{
    // The reader and the base class each refer to the source, so both must be switched.
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* ASCII85Decode::GetName() const { return "ASCII85Decode"; }

void ASCII85Decode::Flush() { m_reader.Flush(); }

void ASCII85Decode::ReadGroup()
{
    m_index = 0;
    m_count = 0;
    int c = NextNonWhite(m_reader);
    if (c == 'z') {
        m_out[0] = m_out[1] = m_out[2] = m_out[3] = 0;
        m_count = 4;
        return;
    }
    if (c < 0 || c == '~') {
        m_finished = true;
        if (c == '~' && m_reader.Peek() == '>') {
            m_reader.Get();
        }
        return;
    }

    std::uint32_t n = 0;
    m_in[n++] = static_cast<std::uint32_t>(c);
    while (n < 5) {
        c = NextNonWhite(m_reader);
        if (c < 0 || c == '~') break;
        m_in[n++] = static_cast<std::uint32_t>(c);
    }
    // "u" is the highest digit, 84, so the value is rounded up and the bytes kept come out right.
    // "9jn" gives 4D 61, where filling with zero digits would give 4D 60.
    if (n < 5) {
        // A final partial group: completed with "u" characters.
        for (std::uint32_t i = n; i < 5; ++i) m_in[i] = 'u';
        m_finished = true;
        if (c == '~' && m_reader.Peek() == '>') {
            m_reader.Get();
        }
    }
    std::uint32_t value = 0;  // modulo 2^32
    // The first character is the most significant digit: "9jqo^" has the digits 24, 73, 80, 78, 61
    // and gives 4D 61 6E 20.
    for (std::uint32_t i = 0; i < 5; ++i) {
        value = value * 85u + (m_in[i] - 33u);
    }
    m_out[0] = value >> 24;
    m_out[1] = (value >> 16) & 0xFF;
    m_out[2] = (value >> 8) & 0xFF;
    m_out[3] = value & 0xFF;
    m_count = n - 1;
}

std::size_t ASCII85Decode::Process()
{
    std::uint8_t* out = mp_buf_begin;
    while (out < mp_buf_end) {
        if (m_index >= m_count) {
            if (m_finished) break;
            ReadGroup();
            // A group is empty only when m_finished is set, so the next pass leaves the loop.
            if (m_index >= m_count) continue;
        }
        *out++ = static_cast<std::uint8_t>(m_out[m_index++]);
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace Filters
}  // namespace mvn
