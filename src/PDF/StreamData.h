#pragma once
// What colour spaces and functions take from the object layer beyond the object interface:
// the decoded data of a stream object (ICC profiles, Indexed lookup tables, sampled and
// PostScript calculator functions). The document an object belongs to, its problem log and
// collection level come from SDF/DocCore.h (DocCoreOf, ProblemLogOf, CollectLevelOf).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace mvn {
namespace SDF {
class Obj;
}  // namespace SDF

namespace PDF {

// Replaces `out` with the decoded data of `stream` (through its whole filter chain), at most
// `limit` bytes of it; returns the byte count. Errors of the object layer and of the filters
// propagate.
std::size_t ReadStreamData(SDF::Obj* stream, std::vector<std::uint8_t>& out,
                           std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace PDF
}  // namespace mvn
