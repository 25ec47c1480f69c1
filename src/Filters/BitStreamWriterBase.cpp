/*
 * Collects bits in a 64-bit accumulator and emits bytes only when the next value does not fit or
 * on FlushBits. The destructor does not flush, so the user must.
 */
#include "Filters/BitStreamWriterBase.h"

namespace mvn {
namespace Filters {

BitStreamWriterBase::BitStreamWriterBase(unsigned bits_per_sample)
    : m_mask(bits_per_sample >= 32 ? 0xFFFFFFFFu : (1u << bits_per_sample) - 1),
      m_bits_per_sample(bits_per_sample > 32 ? 32 : bits_per_sample)
{
}

BitStreamWriterBase::~BitStreamWriterBase() = default;

void BitStreamWriterBase::WriteSample(std::uint32_t value)
{
    WriteBits(value & m_mask, m_bits_per_sample);
}

void BitStreamWriterBase::WriteBits(std::uint32_t value, unsigned width)
{
    if (width == 0) {
        return;
    }
    if (width > 32) {
        width = 32;
    }
    if (m_free < width) {
        // Only whole bytes leave: with 44 bits held, 5 bytes go out and 4 bits stay.
        for (unsigned n = (64 - m_free) / 8; n > 0; --n) {
            PutByte(static_cast<std::uint8_t>(m_acc >> 56));
            m_acc <<= 8;
            m_free += 8;
        }
    }
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    m_free -= width;
    m_acc |= (static_cast<std::uint64_t>(value) & mask) << m_free;
}

void BitStreamWriterBase::FlushBits()
{
    // Rounds up: 12 held bits give 2 bytes, and none give 0, so a repeated flush emits nothing.
    for (unsigned n = (71 - m_free) / 8; n > 0; --n) {
        PutByte(static_cast<std::uint8_t>(m_acc >> 56));
        m_acc <<= 8;
    }
    m_acc = 0;
    m_free = 64;
}

}  // namespace Filters
}  // namespace mvn
