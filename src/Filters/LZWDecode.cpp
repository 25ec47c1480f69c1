/*
 * Expands variable-width codes into bytes, one window at a time. Process copies from the current
 * string in m_string and asks DecodeNext for another once it is used up. DecodeNext takes a code
 * from ReadCode, rebuilds its string through prefix links in m_table, and adds an entry built on
 * the previous code. String position and leftover bits are members, so a string may span several
 * windows.
 */
#include "Filters/LZWDecode.h"

#include <algorithm>
#include <cstring>

namespace mvn {
namespace Filters {

LZWDecode::LZWDecode(Filter* input, int early_change, std::size_t buffer_size)
    : BufFilter(input, true, buffer_size),
      m_bit_buffer(0),
      m_bit_count(0),
      m_table{},
      m_next_code(258),
      m_code_width(9),
      m_prev_code(0),
      m_first_byte(0),
      m_string{},
      m_string_length(0),
      m_string_pos(0),
      m_first_code(true),
      m_end_of_data(false),
      m_early_change(early_change),
      m_reader(input)
{
    // Single-byte strings are the roots: prefix -1 ends a chain. New entries start at 258, so
    // these are set once and survive Reset.
    for (int i = 0; i < 256; ++i) {
        m_table[i] = Entry{1, -1, static_cast<std::uint8_t>(i)};
    }
    Reset();
}

LZWDecode::~LZWDecode() = default;

void LZWDecode::AttachFilter(Filter* filter)
{
    // The reader holds its own link to the source, so it must be switched along with the base
    // class.
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* LZWDecode::GetName() const { return "LZWDecode"; }

void LZWDecode::Flush() { m_reader.Flush(); }

void LZWDecode::Reset()
{
    // Old entries need no clearing, because DecodeNext looks up only codes below m_next_code. The
    // bit buffer is kept: its leftover bits belong to the next code.
    m_next_code = 258;
    m_code_width = 9;
    m_string_length = 0;
    m_string_pos = 0;
    m_first_code = true;
}

int LZWDecode::ReadCode()
{
    while (m_bit_count < m_code_width) {
        const int byte = m_reader.Get();
        if (byte < 0) return -1;
        m_bit_buffer = (m_bit_buffer << 8) | static_cast<std::uint32_t>(byte);
        m_bit_count += 8;
    }
    // The unused low bits stay for the next call. At width 9, bytes 0x80 0x0B give 16 bits: the
    // code is 0x800B >> 7 = 256, and 7 bits remain.
    m_bit_count -= m_code_width;
    return static_cast<int>((m_bit_buffer >> m_bit_count) & ((1u << m_code_width) - 1));
}

bool LZWDecode::DecodeNext()
{
    if (m_end_of_data) return false;
    int code;
    for (;;) {
        code = ReadCode();
        if (code < 0 || code == 257) {
            m_end_of_data = true;
            return false;
        }
        if (code != 256) break;
        Reset();
    }
    if (m_next_code > 4096) {
        Reset();  // the table is full
    }

    // Saved before m_string is overwritten, since the new entry is one byte longer than the
    // previous string.
    const int prev_length = m_string_length;
    if (code < 256) {
        m_string[0] = static_cast<std::uint8_t>(code);
        m_string_length = 1;
    } else if (code < m_next_code) {
        // Unrolled backwards through the prefix chain. Damaged data can make an entry's length
        // disagree with its chain; such a code ends the data.
        const int length = m_table[code].length;
        if (length < 1 || length > kMaxString) {
            m_end_of_data = true;
            return false;
        }
        int c = code;
        for (int i = length - 1; i >= 0; --i) {
            if (c < 0) {
                m_end_of_data = true;
                return false;
            }
            m_string[i] = m_table[c].last;
            c = m_table[c].prefix;
        }
        m_string_length = length;
    } else if (code == m_next_code && m_string_length < kMaxString) {
        // The code being defined: the previous string followed by its own first byte.
        m_string[m_string_length] = m_first_byte;
        ++m_string_length;
    } else {
        m_end_of_data = true;
        return false;
    }

    m_first_byte = m_string[0];
    if (m_first_code) {
        m_first_code = false;
    } else {
        // After a clear, codes 65, 66 add entry 258 = {2, 65, 66}, the string "AB". Index 4096 can
        // be written too, hence 4097 slots.
        m_table[m_next_code] = Entry{prev_length + 1, m_prev_code, m_first_byte};
        ++m_next_code;
        // With early change 1 the width becomes 10 once m_next_code is 511, with 0 once it is 512.
        const int c = m_next_code + m_early_change;
        if (c == 512)
            m_code_width = 10;
        else if (c == 1024)
            m_code_width = 11;
        else if (c == 2048)
            m_code_width = 12;
    }
    m_prev_code = code;
    m_string_pos = 0;
    return true;
}

std::size_t LZWDecode::Process()
{
    if (m_end_of_data && m_string_pos >= m_string_length) {
        return 0;
    }
    std::uint8_t* out = mp_buf_begin;
    while (out < mp_buf_end) {
        if (m_string_pos >= m_string_length) {
            if (!DecodeNext()) break;
        }
        const std::size_t n = std::min(static_cast<std::size_t>(mp_buf_end - out),
                                       static_cast<std::size_t>(m_string_length - m_string_pos));
        std::memcpy(out, m_string + m_string_pos, n);
        out += n;
        m_string_pos += static_cast<int>(n);
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace Filters
}  // namespace mvn
