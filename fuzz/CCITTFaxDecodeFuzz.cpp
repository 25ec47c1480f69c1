// CCITTFaxDecode over arbitrary bits with every combination of its parameters.
#include "DecoderFuzzUtil.h"
#include "Filters/CCITTFaxDecode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint8_t flags = p.Byte();
    // The signed cast lets one byte reach all three coding schemes: 0xFF gives -1 (Group 4), 0 is
    // one-dimensional Group 3, and above 0 is mixed.
    const int k = static_cast<int>(static_cast<std::int8_t>(p.Byte()));
    int columns = p.Word();
    // A word of 3 gives -232 columns, 4 gives 24.
    if (flags & 0x80) columns = columns * 256 - 1000;  // out of range too
    const int rows = (flags & 0x40) ? static_cast<int>(static_cast<std::int16_t>(p.Word()))
                                    : static_cast<int>(static_cast<std::int8_t>(p.Byte()));
    const int damaged = static_cast<int>(static_cast<std::int8_t>(p.Byte()));
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    // Rest() is taken only after every parameter has been read, so the decoder's data starts
    // behind them.
    CCITTFaxDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), k, flags & 1,
                     flags & 2, columns, rows, flags & 4, flags & 8, damaged);
    mvn_fuzz::Drain(f, std::size_t(256) << 10);
    return 0;
}
