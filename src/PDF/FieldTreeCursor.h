#pragma once
// mvn::PDF::FieldTreeCursor: the position of a walk over the terminal nodes of a field tree
// (an array of top-level nodes, linked downwards by "Kids"), shared by the form's field
// iterator and the FDF field iterator. A node is terminal when it has no "Kids" or an empty
// "Kids" array.
//
// The cursor keeps the path from the top-level array down to the current node (the array and
// the index taken at each level) and climbs that path, never a node's "Parent" entry. Each node
// is entered once per walk and the path is at most Limits::kMaxFieldTreeDepth levels deep: a
// "Kids" entry that leads back into the part already walked, a subtree below the bound and an
// entry that is not a dictionary are passed over.

#include <cstdint>
#include <vector>

#include "PDF/FieldWalkGuard.h"

namespace mvn::PDF {

class FieldTreeCursor {
public:
    // At the end.
    FieldTreeCursor() = default;
    // At the first terminal node under `top` (an array), or at the end when there is none.
    explicit FieldTreeCursor(SDF::Obj* top);

    // The current terminal node; null at the end.
    SDF::Obj* GetNode() const { return mp_node; }
    // Moves to the next terminal node (at the end, stays there).
    void Next();
    // The index taken at each level, from the top-level array down to the current node.
    const std::vector<std::int32_t>& GetPath() const { return m_path; }

private:
    // Settles on the first terminal node at or after the position the path names.
    void Settle();

    SDF::Obj* mp_node = nullptr;
    std::vector<std::int32_t> m_path;
    std::vector<SDF::Obj*> m_levels;
    FieldWalkGuard m_visited;
};

}  // namespace mvn::PDF
