/*
 * Decodes a stream into a byte vector, in one call when no limit is given and otherwise block by
 * block.
 */
#include "PDF/StreamData.h"

#include <algorithm>
#include <memory>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

std::size_t ReadStreamData(SDF::Obj* stream, std::vector<std::uint8_t>& out, std::size_t limit)
{
    out.clear();
    std::unique_ptr<Filters::Filter> filter(stream->GetDecodedStream());
    Filters::FilterReader reader(filter.get());
    if (limit == std::numeric_limits<std::size_t>::max()) {
        reader.ReadAll(out, 4096);
    } else {
        constexpr std::size_t k_block = 65536;
        while (out.size() < limit) {
            // The last block shrinks to fit: a limit of 100000 asks for 65536 bytes, then 34464.
            const std::size_t want = std::min(k_block, limit - out.size());
            const std::size_t at = out.size();
            out.resize(at + want);
            const std::size_t got = reader.Read(out.data() + at, want);
            out.resize(at + got);
            // A short read counts as the end of the data.
            if (got < want) break;
        }
    }
    return out.size();
}

}  // namespace PDF
}  // namespace mvn
