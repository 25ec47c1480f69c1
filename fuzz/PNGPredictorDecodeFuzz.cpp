// PNGPredictorDecode over arbitrary rows with arbitrary Columns, Colors and BitsPerComponent.
#include "DecoderFuzzUtil.h"
#include "Filters/PNGPredictorDecode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint8_t shape = p.Byte();
    int columns = (shape & 0x80) ? static_cast<int>(p.Word()) : p.Byte();
    if ((shape & 0x30) == 0x30 && p.Byte() == 0xFF)
        columns <<= p.Byte() & 15;  // rows beyond any image
    const std::uint8_t c = p.Byte();
    const int colors = (shape & 0x08) ? static_cast<int>(c) - 2 : c % 6 - 1;  // mostly 1 to 4
    static const int kBits[] = {1, 2, 4, 8, 16, 3, 32, 0};
    const int bits = (shape & 0x40) ? static_cast<int>(p.Byte()) - 8 : kBits[shape & 7];
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    // Rows the filter accepts but that take long to fill are the small rows' code over again;
    // rows beyond its limit are still tried.
    const long long row_bits = 1LL * columns * colors * bits;
    if (columns > 0 && colors > 0 && bits > 0 && row_bits > (8LL << 20) &&
        row_bits <= (512LL << 20))
        return 0;
    const std::size_t buffer = std::size_t(p.Byte()) * 4 + 1;
    PNGPredictorDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), columns, colors,
                         bits, buffer);
    mvn_fuzz::Drain(f);
    return 0;
}
