#pragma once
// The pieces of a linearized save shared between the object ordering (SDF/Linearize.cpp) and
// the hint tables and writer (SDF/LinearWrite.cpp), and reached by the tests.

#include <cstdint>
#include <vector>

namespace mvn {
namespace SDF {

class DocImpl;
class Indirect;
class Obj;
class SDFDoc;
struct LinInfo;

namespace lindetail {

// Up to this many objects go into one object stream of a linearized file.
inline constexpr std::size_t kGroupSize = 100;

// A group becomes one object stream; a list starts with one empty group.
using Group = std::vector<Indirect*>;
using GroupList = std::vector<Group>;

// Gives `entry` the next object number `counter` (moving it into that slot of the table) and
// answers true; or, with a group list and a non-stream object not numbered yet (also one that
// sits in the counter's slot), appends it to
// the list's last group, marks it and answers false; an object numbered already keeps its
// number (false).
bool Renumber(Indirect* entry, DocImpl& doc, GroupList* groups, std::uint32_t& counter);

// The page objects of the document in page order: the leaves of the catalog's page tree,
// reached through at most Limits::kMaxPageTreeDepth levels and never through a cycle, a page
// or node listed again counted again, as readers count it. The tree is made to give each
// place a page object of its own: a page listed again becomes a copy of it, a node listed
// again a copy holding copies of its pages; a direct page dictionary in a Kids array is made
// indirect, and a leaf without Type Page gets it. Throws when the copies would be more than a
// file can number.
std::vector<Indirect*> CollectPages(SDFDoc& doc);

// The value of an inheritable page attribute from the nearest ancestor that has it (through
// Parent, never around a cycle, at most Limits::kMaxPageTreeDepth levels), or null.
Obj* FindInherited(Obj* page, const char* key);

// The bytes DocImpl::WriteIndirect writes for the entry now. Errors pass to the caller.
std::uint32_t WrittenSize(DocImpl& doc, Indirect& entry);

// The byte length of objects first to first + count - 1 as written in number order, from the
// offsets and sizes the writer estimated.
std::uint32_t SectionLength(DocImpl& doc, const LinInfo& info, std::uint32_t first,
                            std::uint32_t count);

}  // namespace lindetail
}  // namespace SDF
}  // namespace mvn
