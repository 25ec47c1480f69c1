#pragma once
// Decodes hexadecimal text (the PDF ASCIIHexDecode filter). Bytes 8 to 13 and 32 are skipped;
// ">" ends the data, and so does any byte that is not a hexadecimal digit. An odd final digit
// is completed with a low nibble of 0. Never raises an error.

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class ASCIIHexDecode : public BufFilter {
public:
    // Takes over `input`.
    explicit ASCIIHexDecode(Filter* input, std::size_t buffer_size = 256);
    ~ASCIIHexDecode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read, then flushes it.
    void Flush() override;
    std::size_t Process() override;

private:
    bool m_finished;
    FilterReader m_reader;
};

}  // namespace Filters
}  // namespace mvn
