/*
 * Moves heap-held states between a live vector and a pool, keeping mp_current at the live top;
 * Clear is Pop repeated, so those states are released and pooled too.
 */
#include "PDF/GStateStack.h"

namespace mvn {
namespace PDF {

GStateStack::GStateStack()
{
    m_live.reserve(4);
    m_pool.reserve(4);
}

GStateStack::~GStateStack() = default;

void GStateStack::Push(const GStateImpl& state)
{
    std::unique_ptr<GStateImpl> next;
    if (!m_pool.empty()) {
        next = std::move(m_pool.back());
        m_pool.pop_back();
        *next = state;
    } else {
        next = std::make_unique<GStateImpl>(state);
    }
    mp_current = next.get();
    // Growth of m_live moves only the pointers, not the states, so mp_current stays valid, as do
    // references to states further down.
    m_live.push_back(std::move(next));
    // The pool must be able to take every live state back without growing.
    if (m_pool.capacity() < m_live.size()) m_pool.reserve(m_live.capacity());
}

void GStateStack::Pop()
{
    std::unique_ptr<GStateImpl> top = std::move(m_live.back());
    m_live.pop_back();
    top->ReleaseResources();
    m_pool.push_back(std::move(top));
    mp_current = m_live.empty() ? nullptr : m_live.back().get();
}

void GStateStack::Clear()
{
    while (!m_live.empty()) Pop();
}

}  // namespace PDF
}  // namespace mvn
