#pragma once
// Decodes base-85 text (the PDF ASCII85Decode filter). White space may stand anywhere; "z"
// opens an all-zero group; "~" or the end of the source ends the data, a final partial group
// of n characters giving n - 1 bytes. Never raises an error.

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

class ASCII85Decode : public BufFilter {
public:
    // Takes over `input`.
    explicit ASCII85Decode(Filter* input, std::size_t buffer_size = 256);
    ~ASCII85Decode() override;

    void AttachFilter(Filter* filter) override;
    const char* GetName() const override;
    // Tells the source how much was read, then flushes it.
    void Flush() override;
    std::size_t Process() override;

private:
    // Reads the next group into m_out; on return m_index..m_count are its bytes (none at the
    // end of the data).
    void ReadGroup();

    bool m_finished;
    std::uint32_t m_index;   // next byte of the current group
    std::uint32_t m_count;   // bytes in the current group
    std::uint32_t m_in[5];   // input characters of the group
    std::uint32_t m_out[4];  // output bytes of the group
    FilterReader m_reader;
};

}  // namespace Filters
}  // namespace mvn
