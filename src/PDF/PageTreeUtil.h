#pragma once
// Small helpers shared by the document, page and page-iterator code.

#include <cstdint>

#include "Common/NumberConvert.h"
#include "SDF/Obj.h"

namespace mvn {

namespace PDF {
namespace detail {

// The page count of a Pages root: its "Count" truncated toward zero, 1 when it has none. The
// count is taken as stored; a "Count" that is not a number counts as none.
inline std::int32_t PageCountOf(SDF::Obj* pages)
{
    SDF::Obj* count = pages->FindObj("Count");
    return count && count->IsNumber() ? Common::TruncToInt32(count->GetNumber()) : 1;
}

// Detects a walk that comes back to a node it has passed (Brent's cycle finding): feed it
// every node of the walk in order; Seen answers true once the walk has entered a cycle.
// Costs no memory and at most a few times the length of the walk.
class CycleGuard {
public:
    explicit CycleGuard(const SDF::Obj* start) : mp_mark(start) {}

    bool Seen(const SDF::Obj* node)
    {
        if (node == mp_mark) return true;
        if (++m_steps == m_power) {
            mp_mark = node;
            m_power *= 2;
            m_steps = 0;
        }
        return false;
    }

private:
    const SDF::Obj* mp_mark;
    std::uint64_t m_power = 1;
    std::uint64_t m_steps = 0;
};

}  // namespace detail
}  // namespace PDF
}  // namespace mvn
