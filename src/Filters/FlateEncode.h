#pragma once
// Deflates what is written into it and passes the zlib stream to its attached output filter.
// Flush ends the compressed stream; the encoder takes no more data afterwards.

#include <zlib.h>

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class FlateEncode : public BufFilter {
public:
    // Takes over `output` (may be null and attached later). The level is clamped to -1..9
    // (-1 is zlib's default).
    explicit FlateEncode(Filter* output, int level = -1, std::size_t buffer_size = 256);
    // Ends the deflate state; does not flush.
    ~FlateEncode() override;

    const char* GetName() const override;
    const char* GetDecodeName() const override;
    // Compresses what is left, ends the stream; the attached filter is not flushed.
    void Flush() override;
    // Compresses the bytes written so far.
    std::size_t Process() override;

private:
    void Drain();

    z_stream* mp_zstream;
    bool m_finished;
};

}  // namespace Filters
}  // namespace mvn
