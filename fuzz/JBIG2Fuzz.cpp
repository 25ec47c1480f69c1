// JBIG2Decode over arbitrary data: the first parameter byte chooses whether the input is split
// into a JBIG2Globals stream and the page stream, and whether the image's height is given, and
// the next ones the globals' size, the height and how large the windows of both streams are.
#include "Common/Exception.h"
#include "DecoderFuzzUtil.h"
#include "Filters/JBIG2/Jbig2Decoder.h"
#include "Filters/JBIG2Decode.h"

using namespace mvn::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Smaller bounds than a real page needs keep each run short; the checks are the same.
    static const bool limited = [] {
        JBIG2::Jbig2Limits limits;
        limits.max_bitmap_pixels = std::uint64_t(1) << 22;
        limits.work_budget = std::uint64_t(1) << 24;
        JBIG2::Jbig2SetLimits(limits);
        return true;
    }();
    (void)limited;

    mvn_fuzz::Params p(data, size);
    const std::uint8_t flags = p.Byte();
    std::size_t globals_size = 0;
    if (flags & 1) globals_size = p.Word();
    const std::uint32_t rows = (flags & 2) ? p.Word() : 0;
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    const std::uint8_t* rest = p.Rest();
    const std::size_t rest_size = p.RestSize();
    if (globals_size > rest_size) globals_size = rest_size;
    Filter* globals = (flags & 1) ? new mvn_fuzz::ChunkSource(rest, globals_size, chunk) : nullptr;
    JBIG2Decode f(new mvn_fuzz::ChunkSource(rest + globals_size, rest_size - globals_size, chunk),
                  globals, rows);
    try {
        mvn_fuzz::Drain(f);
    } catch (const mvn::Common::Exception&) {
    }
    return 0;
}
