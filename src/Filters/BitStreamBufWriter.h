#pragma once
// Writes bit-packed samples into a caller's memory block, which must be large enough.

#include "Filters/BitStreamWriterBase.h"

namespace mvn {
namespace Filters {

class BitStreamBufWriter : public BitStreamWriterBase {
public:
    BitStreamBufWriter(unsigned bits_per_sample, std::uint8_t* buffer);

    // Completes the last byte.
    void Flush() override;

protected:
    void PutByte(std::uint8_t byte) override;

private:
    std::uint8_t* mp_out;
};

}  // namespace Filters
}  // namespace mvn
