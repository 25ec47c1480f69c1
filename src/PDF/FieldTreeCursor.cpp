/*
 * Walks a tree depth-first without recursion: two stacks of equal height hold the array and the
 * index at each open level, and Settle advances them until they name a terminal node or run empty.
 */
#include "PDF/FieldTreeCursor.h"

#include "Common/Limits.h"
#include "SDF/Obj.h"

namespace mvn::PDF {

FieldTreeCursor::FieldTreeCursor(SDF::Obj* top)
{
    if (!top || !top->IsArray()) return;
    m_path.reserve(4);
    m_levels.reserve(4);
    m_path.push_back(0);
    m_levels.push_back(top);
    Settle();
}

void FieldTreeCursor::Next()
{
    if (m_path.empty()) return;
    ++m_path.back();
    Settle();
}

void FieldTreeCursor::Settle()
{
    while (!m_levels.empty()) {
        SDF::Obj* level = m_levels.back();
        const std::int32_t index = m_path.back();
        if (static_cast<std::size_t>(index) >= level->Size()) {
            m_levels.pop_back();
            m_path.pop_back();
            // The finished array's parent entry is still the current index one level up, so it is
            // stepped past here: with two kids, path {1, 2} becomes {1}, then {2}.
            if (!m_path.empty()) ++m_path.back();
            continue;
        }
        SDF::Obj* node = level->GetAt(static_cast<std::size_t>(index));
        if (!node || !node->IsDict() || !m_visited.EnterAny(node)) {
            ++m_path.back();
            continue;
        }
        SDF::Obj* kids = node->FindObj("Kids");
        if (kids && kids->IsArray() && kids->Size() > 0) {
            if (m_levels.size() < static_cast<std::size_t>(Limits::kMaxFieldTreeDepth)) {
                m_levels.push_back(kids);
                m_path.push_back(0);
            } else {
                // Too deep to be a form: the subtree is passed over.
                ++m_path.back();
            }
            continue;
        }
        // The path keeps naming this node, so Next must increment before settling again.
        mp_node = node;
        return;
    }
    mp_node = nullptr;
}

}  // namespace mvn::PDF
