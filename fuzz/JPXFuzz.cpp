// JPXDecode and ReadJPXImageInfo over arbitrary data: the first parameter byte chooses the
// strategy (one component or composed RGB, three or four bytes per pixel), the second the
// window size of the source.
#include "Common/Exception.h"
#include "DecoderFuzzUtil.h"
#include "Filters/JPXDecode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A smaller bound than real images need keeps each run short; the check is the same.
    static const bool limited = [] {
        JPXSetMaxSamples(std::uint64_t(1) << 22);
        return true;
    }();
    (void)limited;

    mvn_fuzz::Params p(data, size);
    const std::uint8_t flags = p.Byte();
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    if (flags & 4) {
        mvn_fuzz::ChunkSource src(p.Rest(), p.RestSize(), chunk);
        int components = 0, bits = 0;
        std::uint32_t w = 0, h = 0;
        ReadJPXImageInfo(src, components, bits, w, h);
        return 0;
    }
    const int components = (flags & 1) ? 1 : (flags & 8) ? -1 : 3;
    try {
        JPXDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), components,
                    flags & 2);
        mvn_fuzz::Drain(f);
    } catch (const mvn::Common::Exception&) {
    }
    return 0;
}
