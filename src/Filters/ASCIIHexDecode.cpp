/*
 * Turns pairs of hexadecimal digits into bytes through a class table built at compile time.
 * Process fetches one digit at a time with NextHexClass, so white space may also stand between the
 * two digits of a byte. The first byte of class kEnd, or the end of the source, sets m_finished,
 * and later calls return 0.
 */
#include "Filters/ASCIIHexDecode.h"

#include <array>

namespace mvn {
namespace Filters {

namespace {

// Character classes: 0..15 digit values, kSpace skipped, kEnd everything else.
constexpr std::uint8_t kSpace = 0x10;
constexpr std::uint8_t kEnd = 0x20;

constexpr std::array<std::uint8_t, 256> MakeHexClasses()
{
    std::array<std::uint8_t, 256> t{};
    // Everything starts as kEnd, so ">" needs no entry of its own.
    for (auto& c : t) c = kEnd;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    // Byte 0 is not in this range and therefore ends the data, whereas ASCII85Decode skips it.
    for (int c = 8; c <= 13; ++c) t[c] = kSpace;
    t[' '] = kSpace;
    return t;
}

constexpr std::array<std::uint8_t, 256> kHexClasses = MakeHexClasses();

// The class of the next byte that is not white space; kEnd at the end of the data.
inline std::uint8_t NextHexClass(FilterReader& reader)
{
    for (;;) {
        const int c = reader.Get();
        if (c < 0) return kEnd;
        const std::uint8_t cls = kHexClasses[static_cast<std::size_t>(c)];
        if (cls != kSpace) return cls;
    }
}

}  // namespace

ASCIIHexDecode::ASCIIHexDecode(Filter* input, std::size_t buffer_size)
    : BufFilter(input, true, buffer_size), m_finished(false), m_reader(input)
{
}

ASCIIHexDecode::~ASCIIHexDecode() = default;

void ASCIIHexDecode::AttachFilter(Filter* filter)
{
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* ASCIIHexDecode::GetName() const { return "ASCIIHexDecode"; }

void ASCIIHexDecode::Flush() { m_reader.Flush(); }

std::size_t ASCIIHexDecode::Process()
{
    if (m_finished || m_buf_size == 0) {
        return 0;
    }
    std::uint8_t* out = mp_buf_begin;
    while (out < mp_buf_end) {
        const std::uint8_t high = NextHexClass(m_reader);
        // NextHexClass does not return kSpace, and digits are below it, so this test means kEnd.
        if (high >= kSpace) {
            m_finished = true;
            break;
        }
        const std::uint8_t low = NextHexClass(m_reader);
        // For "4A7>" the first pass gives 4A; the second finds 7 without a partner and gives 70.
        if (low >= kSpace) {
            *out++ = static_cast<std::uint8_t>(high << 4);
            m_finished = true;
            break;
        }
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace Filters
}  // namespace mvn
