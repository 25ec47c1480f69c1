#pragma once
// Base of the writers of samples of 1 to 32 bits packed most significant bit first.

#include <cstdint>

namespace mvn {
namespace Filters {

class BitStreamWriterBase {
public:
    explicit BitStreamWriterBase(unsigned bits_per_sample);
    virtual ~BitStreamWriterBase();

    // Completes the last byte and delivers everything written.
    virtual void Flush() = 0;

    // Appends the low bits of value (masked to the width); nothing when the width is 0.
    void WriteSample(std::uint32_t value);
    // Appends the low `width` bits of value (0 to 32; nothing for 0), whatever the sample
    // width: for records of fields of different widths.
    void WriteBits(std::uint32_t value, unsigned width);
    // Emits the bits still held as whole bytes, the last one completed with zero bits.
    void FlushBits();

protected:
    virtual void PutByte(std::uint8_t byte) = 0;

private:
    // 64 bits so that a sample always fits after the whole bytes have been emitted.
    unsigned m_free = 64;
    std::uint64_t m_acc = 0;  // filled from its most significant bit
    std::uint32_t m_mask;
    unsigned m_bits_per_sample;
};

}  // namespace Filters
}  // namespace mvn
