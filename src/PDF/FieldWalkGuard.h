#pragma once
// mvn::PDF::FieldWalkGuard: the guard of every walk over a form's "Parent" and "Kids" links.
// Forms come from files, and a damaged or hostile one links a node back to itself or an
// ancestor; each walk asks the guard before it enters a node and stops when the node was
// already entered or, for a walk along one chain of links, when the chain is
// Limits::kMaxFieldTreeDepth nodes long.

#include <unordered_set>

#include "Common/Limits.h"
#include "SDF/Obj.h"

namespace mvn::PDF {

class FieldWalkGuard {
public:
    // True when the walk may enter `node`: not null, not entered before, and within the bound.
    bool Enter(SDF::Obj* node)
    {
        if (!node) return false;
        if (m_visited.size() >= static_cast<std::size_t>(Limits::kMaxFieldTreeDepth)) {
            return false;
        }
        // A reference and the dictionary it names are one node.
        return m_visited.insert(node->Resolve()).second;
    }

    // For walks over a whole tree (whose length is the number of its nodes): true when `node`
    // is not null and was not entered before. The caller bounds the depth.
    bool EnterAny(SDF::Obj* node) { return node && m_visited.insert(node->Resolve()).second; }

    // True when `node` was entered.
    bool Entered(SDF::Obj* node) const { return node && m_visited.count(node->Resolve()) != 0; }

private:
    std::unordered_set<const SDF::Obj*> m_visited;
};

}  // namespace mvn::PDF
