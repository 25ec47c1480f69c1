#pragma once
// Writes bit-packed samples into a filter.

#include "Filters/BitStreamWriterBase.h"
#include "Filters/FilterWriter.h"

namespace mvn {
namespace Filters {

class BitStreamFltWriter : public BitStreamWriterBase {
public:
    // The filter is not owned.
    BitStreamFltWriter(unsigned bits_per_sample, Filter& filter);

    // Completes the last byte, then flushes the writer.
    void Flush() override;

protected:
    void PutByte(std::uint8_t byte) override;

private:
    FilterWriter m_writer;
};

}  // namespace Filters
}  // namespace mvn
