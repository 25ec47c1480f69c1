/*
 * Cuts samples out of the bytes of the underlying reader. The low m_bits_left bits of m_bit_buf
 * are still unread, and GetSample uses them before it fetches more bytes.
 */
#include "Filters/BitStreamReader.h"

#include "Common/Exception.h"

namespace mvn {
namespace Filters {

BitStreamReader::BitStreamReader(Filter& filter, unsigned bits_per_sample) : FilterReader(filter)
{
    SetWidth(bits_per_sample);
}

BitStreamReader::BitStreamReader(Filter* filter, unsigned bits_per_sample) : FilterReader(filter)
{
    SetWidth(bits_per_sample);
}

void BitStreamReader::SetWidth(unsigned n)
{
    m_bits_per_sample = n;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a separate case.
    m_mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

std::uint32_t BitStreamReader::ReadBits(unsigned n)
{
    // The new width stays in force for later GetSample calls.
    SetWidth(n);
    return GetSample();
}

std::uint32_t BitStreamReader::GetSample()
{
    unsigned n = m_bits_per_sample;
    if (m_bits_left >= n && m_bits_left >= 1) {
        m_bits_left -= n;
        return (m_bit_buf >> m_bits_left) & m_mask;
    }
    // The leftover bits become the top of the sample. With 3 left and 12 wanted, a whole byte
    // follows, then 1 bit of the next, which leaves 7.
    std::uint32_t result = m_bit_buf & ((1u << m_bits_left) - 1);
    n -= m_bits_left;
    m_bits_left = 0;
    while (n > 0) {
        const int c = Get();
        if (c < 0) {
            m_bit_buf = 0;
            MVN_ASSERT(false, "mvn::Filters::BitStreamReader::GetSample",
                       "BitsPerSample per sample is not valid.");
        }
        if (n < 8) {
            result = (result << n) | (static_cast<std::uint32_t>(c) >> (8 - n));
            m_bit_buf = static_cast<std::uint32_t>(c);
            m_bits_left = 8 - n;
            return result;
        }
        result = (result << 8) | static_cast<std::uint32_t>(c);
        n -= 8;
    }
    return result;
}

}  // namespace Filters
}  // namespace mvn
