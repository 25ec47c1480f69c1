#pragma once
// What colour spaces and functions take from the object layer beyond the object interface:
// the decoded data of a stream object (ICC profiles, Indexed lookup tables, sampled and
// PostScript calculator functions) and the document an object belongs to.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace mvn {
namespace SDF {
class DocCore;
class DocImpl;
class Obj;
}  // namespace SDF

namespace PDF {

// Replaces `out` with the decoded data of `stream` (through its whole filter chain), at most
// `limit` bytes of it; returns the byte count. Errors of the object layer and of the filters
// propagate.
std::size_t ReadStreamData(SDF::Obj* stream, std::vector<std::uint8_t>& out,
                           std::size_t limit = std::numeric_limits<std::size_t>::max());

// The document core of the document that holds `obj` (an indirect object or an object inside
// one), or null for a free-standing object.
SDF::DocCore* GetDocCore(SDF::Obj* obj);
// The same as the object layer's document, or null.
SDF::DocImpl* GetDocImpl(SDF::Obj* obj);

}  // namespace PDF
}  // namespace mvn
