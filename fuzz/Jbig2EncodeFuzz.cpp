// JBIG2 encoder round trip: a page of the size and bits the input gives is encoded, decoded by
// the JBIG2Decode filter, and must come back bit for bit.
#include <cstdlib>
#include <vector>

#include "DecoderFuzzUtil.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2Encoder.h"
#include "Filters/JBIG2Decode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint32_t width = 1 + ((std::uint32_t(p.Byte()) << 8 | p.Byte()) % 2048);
    const std::uint32_t height = 1 + p.Byte() % 128;
    JBIG2::Jbig2PageBits page = JBIG2::Jbig2PageBits::Make(width, height);
    // The rest of the input fills the page, repeated; a leading 0 byte leaves it sparse.
    const std::uint8_t* bits = p.Rest();
    const std::size_t n = p.RestSize();
    for (std::size_t i = 0; n && i < page.bits.size(); ++i) page.bits[i] = bits[i % n];
    const std::vector<std::uint8_t> coded = JBIG2::Jbig2EncodeGenericPage(page, 0, 0, 0);
    const std::vector<std::uint8_t> no_globals;
    JBIG2Decode f(new ExtBufInputFilter(coded.data(), coded.size()),
                  new ExtBufInputFilter(no_globals.data(), 0));
    FilterReader r(f);
    std::vector<std::uint8_t> rows;
    r.ReadAll(rows);
    const std::size_t row_bytes = (width + 7) / 8;
    if (rows.size() != row_bytes * height) std::abort();
    const std::uint8_t tail = width % 8 ? std::uint8_t(0xFF << (8 - width % 8)) : 0xFF;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const std::uint8_t mask = i == row_bytes - 1 ? tail : 0xFF;
            // The filter delivers 1 for white.
            if ((std::uint8_t(~rows[y * row_bytes + i]) & mask) != (page.Row(y)[i] & mask))
                std::abort();
        }
    }
    return 0;
}
