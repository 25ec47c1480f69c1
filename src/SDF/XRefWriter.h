#pragma once
// The byte-level pieces of cross-reference streams written by a save: the width of a field
// and its big-endian bytes. The writing of classic sections, cross-reference streams and
// trailers belongs to the document (mvn::SDF::DocImpl::WriteXRefTable and WriteXRefStream).

#include <cstdint>
#include <vector>

namespace mvn {
namespace SDF {

// The bytes of a field that holds `largest`: 1 below 255, 2 below 65535, 3 below 16777215,
// else 4.
int XRefFieldWidth(std::uint64_t largest);

// Appends the low `width` bytes of `value`, most significant first.
void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width);

}  // namespace SDF
}  // namespace mvn
