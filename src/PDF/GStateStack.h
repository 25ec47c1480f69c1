#pragma once
// mvn::PDF::GStateStack: the graphics states of one content level: the live stack (one state per
// open `q`, the top being the current state) and a pool of popped states that later pushes
// reuse by copy assignment, so that q/Q pairs allocate nothing once the pool is warm.

#include <memory>
#include <vector>

#include "PDF/GStateImpl.h"

namespace mvn {
namespace PDF {

class GStateStack {
public:
    GStateStack();
    ~GStateStack();
    GStateStack(const GStateStack&) = delete;
    GStateStack& operator=(const GStateStack&) = delete;

    // Pushes a copy of `state` (a pooled object overwritten, or a new one); it becomes current.
    void Push(const GStateImpl& state);
    // Pops the top state, releases its resources and pools it; the new top becomes current.
    // Callers never pop the last state.
    void Pop();
    // Releases and pools every live state; no state is current.
    void Clear();

    // The current state; null after Clear.
    GStateImpl* GetCurrent() const { return mp_current; }
    // The number of live states.
    int GetDepth() const { return static_cast<int>(m_live.size()); }
    // The number of pooled states.
    int GetPoolSize() const { return static_cast<int>(m_pool.size()); }

private:
    GStateImpl* mp_current = nullptr;
    std::vector<std::unique_ptr<GStateImpl>> m_live;
    std::vector<std::unique_ptr<GStateImpl>> m_pool;
};

}  // namespace PDF
}  // namespace mvn
