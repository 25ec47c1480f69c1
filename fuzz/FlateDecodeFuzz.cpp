// FlateDecode over arbitrary bytes (zlib or raw), in windows of every size; and a round trip
// of the same bytes through FlateEncode and FlateDecode.
#include "DecoderFuzzUtil.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateDecode.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"

#include <vector>

using namespace mvn::Filters;

// The first three input bytes set the parameters and the rest is the payload, decoded as it stands
// and then, if bit 1 of the flags is set, compressed and decoded back; no exception is caught
// here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint8_t flags = p.Byte();
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());
    // 1 to 16321 bytes, so never zero.
    const std::size_t buffer = std::size_t(p.Byte()) * 64 + 1;
    {
        FlateDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), buffer,
                      (flags & 1) != 0);
        mvn_fuzz::Drain(f);
    }
    if (flags & 2) {
        auto* sink = new MemoryFilter(64, false);
        // The upper six flag bits give -20 to 43: flags 0x56 gives 21 - 20 = 1.
        FlateEncode enc(sink, static_cast<int>(flags >> 2) - 20, buffer);
        FilterWriter w(enc);
        w.WriteBuffer(p.Rest(), p.RestSize());
        // Must come before the sink is switched to reading, or output still held back would be
        // missing.
        w.Flush();
        sink->SetAsInputFilter();
        FlateDecode dec(enc.ReleaseAttachedFilter(), 4096, false);
        FilterReader r(dec);
        std::vector<std::uint8_t> back;
        r.ReadAll(back);
        // Sizes are compared first, so memcmp stays within both buffers; an empty vector's data()
        // may be null.
        if (back.size() != p.RestSize() ||
            (back.size() && std::memcmp(back.data(), p.Rest(), back.size()))) {
            __builtin_trap();
        }
    }
    return 0;
}
