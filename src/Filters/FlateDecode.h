#pragma once
// Inflates zlib-compressed data (the PDF FlateDecode filter). A damaged or truncated stream is
// never an error: the filter delivers what inflate produced before the damage and then reports
// the end of the data.

#include <zlib.h>

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class FlateDecode : public BufFilter {
public:
    // Takes over `input`. `raw` selects raw deflate data without the zlib header.
    explicit FlateDecode(Filter* input, std::size_t buffer_size = 4096, bool raw = false);
    ~FlateDecode() override;

    const char* GetName() const override;
    void Flush() override;
    std::size_t Process() override;

private:
    z_stream m_zstream;
    bool m_finished;
};

}  // namespace Filters
}  // namespace mvn
