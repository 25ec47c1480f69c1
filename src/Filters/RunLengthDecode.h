#pragma once
// Decodes run-length data (the PDF RunLengthDecode filter): length byte 0..127 opens a literal
// run of L + 1 bytes, 129..255 repeats the next byte 257 - L times, 128 ends the data. The end
// of the source inside a run delivers the bytes read before it. Never raises an error.

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class RunLengthDecode : public BufFilter {
public:
    // Takes over `input`.
    explicit RunLengthDecode(Filter* input, std::size_t buffer_size = 256);
    ~RunLengthDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read, then flushes it.
    void Flush() override;
    std::size_t Process() override;

private:
    FilterReader m_reader;
    std::uint8_t m_byte;  // the byte being repeated
    std::uint8_t m_left;  // bytes left in the current run
    bool m_repeat;
    bool m_finished;
};

}  // namespace Filters
}  // namespace mvn
