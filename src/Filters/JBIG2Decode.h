#pragma once
// Decodes the PDF JBIG2Decode filter: one page of an embedded JBIG2 stream (ITU-T T.88),
// optionally preceded by the segments of the JBIG2Globals stream. The whole page is decoded on
// the first Process and handed out as one window of packed rows, a set bit meaning white.

#include <cstdint>

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class JBIG2Decode : public BufFilter {
public:
    // Takes over `input` and `globals` (the decoded JBIG2Globals stream, or null). `rows` is
    // the image's height when known (else 0): a region of open height is not decoded below it.
    JBIG2Decode(Filter* input, Filter* globals, std::uint32_t rows = 0);
    ~JBIG2Decode() override;

    const char* GetName() const override;
    void Flush() override;
    // The first call decodes the page and returns its byte count; later calls return 0.
    // A page that cannot be decoded throws "An error occurred while decoding JBIG2 stream".
    std::size_t Process() override;

private:
    Filter* mp_globals;  // owned; deleted once read
    std::uint32_t m_rows;
    bool m_done;
    bool m_dec_ok;
};

}  // namespace Filters
}  // namespace mvn
