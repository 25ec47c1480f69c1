// ASCIIHexDecode over arbitrary bytes, in windows of every size and with every buffer size.
#include "DecoderFuzzUtil.h"
#include "Filters/ASCIIHexDecode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    const std::size_t buffer = std::size_t(p.Byte()) + 1;
    ASCIIHexDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), buffer);
    mvn_fuzz::Drain(f);
    return 0;
}
