#pragma once
// mvn::SDF::NumberTree: a handle to the root dictionary of a number tree (number keys), such
// as the structure tree's "ParentTree". The handle does not own the root. See SDF/NTreeNode.h
// for the tree's layout and its iterator; insertion is PutTreeEntry with a number key.

#include <cstdint>

#include "SDF/NTreeNode.h"

namespace mvn {
namespace SDF {

class Obj;

class NumberTree {
public:
    // Over a root dictionary (null: an invalid tree).
    explicit NumberTree(Obj* root = nullptr) : mp_root(root) {}

    bool IsValid() const { return mp_root != nullptr; }
    Obj* GetSDFObj() const { return mp_root; }

    // At the first entry; the end iterator for a tree without entries.
    NTreeNode GetIterator() const;
    // At the entry of that key (keys compare as numbers, so 5 finds 5.0), or the end iterator.
    NTreeNode GetIterator(std::int32_t key) const;
    NTreeNode End() const { return NTreeNode(); }

private:
    Obj* mp_root;
};

}  // namespace SDF
}  // namespace mvn
