#pragma once
// mvn::SDF::NameTree: a handle to the root dictionary of a name tree (string keys), such as
// the catalog's "Names" "Dests" or "EmbeddedFiles". The handle does not own the root. See
// SDF/NTreeNode.h for the tree's layout and its iterator.

#include <cstddef>
#include <cstdint>

#include "SDF/NTreeNode.h"

namespace mvn {
namespace SDF {

class Obj;
class SDFDoc;

class NameTree {
public:
    // Over a root dictionary (null: an invalid tree).
    explicit NameTree(Obj* root = nullptr) : mp_root(root) {}

    // The tree under `key` of the catalog's "Names" dictionary, as stored (possibly a
    // reference); an invalid tree when the catalog, its "Names" or the entry is missing.
    static NameTree Find(SDFDoc& doc, const char* key);
    // The same, making what is missing: the catalog, its "Names", the tree (also in place of
    // an entry that is no dictionary), and an empty "Names" array in a root without one.
    static NameTree Create(SDFDoc& doc, const char* key);

    bool IsValid() const { return mp_root != nullptr; }
    Obj* GetSDFObj() const { return mp_root; }

    // At the first entry; the end iterator for a tree without entries.
    NTreeNode GetIterator() const;
    // At the entry of that key, or the end iterator.
    NTreeNode GetIterator(const std::uint8_t* key, std::size_t length) const;
    NTreeNode End() const { return NTreeNode(); }

    // Inserts the key, or replaces the value stored under it. The value is stored as given.
    void Put(const std::uint8_t* key, std::size_t length, Obj* value);

private:
    Obj* mp_root;
};

}  // namespace SDF
}  // namespace mvn
