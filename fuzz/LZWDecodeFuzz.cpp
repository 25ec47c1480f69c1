// LZWDecode over arbitrary bytes with either EarlyChange, in windows of every size.
#include "DecoderFuzzUtil.h"
#include "Filters/LZWDecode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint8_t flags = p.Byte();
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    const std::size_t buffer = std::size_t(p.Byte()) + 1;
    LZWDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), flags & 1, buffer);
    mvn_fuzz::Drain(f);
    return 0;
}
