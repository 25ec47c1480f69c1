#pragma once
// mvn::FDF::FDFField: one node of an FDF document's field tree. FDF nodes link downwards only
// ("Kids", no "Parent"), so the name and the parent are found through the node's path from
// the top-level "Fields" array.

#include <vector>

#include "Common/UString.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace FDF {

class FDFFieldIterator;

class FDFField {
public:
    FDFField() = default;
    FDFField(SDF::Obj* node, SDF::Obj* fields) : mp_leaf_node(node), mp_root(fields) {}

    SDF::Obj* GetSDFObj() const { return mp_leaf_node; }
    // The "T" entries on the node's path from the top level, joined with "."; empty when the
    // node is not in the tree.
    UString GetName() const;
    // The node's own "V", or null.
    SDF::Obj* GetValue() const;
    // The node above this one on its path, or null for a top-level node.
    SDF::Obj* GetParent() const;

private:
    friend class FDFFieldIterator;

    SDF::Obj* mp_leaf_node = nullptr;
    SDF::Obj* mp_root = nullptr;
};

// The nodes from a top-level entry of `fields` down to `node`, or nothing when `node` is not
// in the tree. Each node is searched once and the search goes at most
// Limits::kMaxFieldTreeDepth levels deep.
std::vector<SDF::Obj*> FindFDFFieldPath(SDF::Obj* node, SDF::Obj* fields);

}  // namespace FDF
}  // namespace mvn
