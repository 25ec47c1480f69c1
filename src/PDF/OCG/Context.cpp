#include "PDF/OCG/Context.h"

namespace mvn {
namespace PDF {
namespace OCG {

Context::Context() = default;

Context::~Context() = default;

SDF::Obj* Context::GetState(SDF::Obj*, bool&) { return nullptr; }

void Context::PushVisibility(SDF::Obj* oc)
{
    if (oc) {
        if (m_visible) {
            bool visible = m_visible;
            oc = GetState(oc, visible);
            m_visible = visible;
            m_inside_oc = oc != nullptr;
        } else {
            // Content nested in hidden content stays hidden.
            m_inside_oc = true;
        }
    }
    m_stack.push_back(Entry{oc, m_visible});
}

void Context::PopVisibility()
{
    if (m_stack.empty()) {
        m_inside_oc = false;
        return;
    }
    m_stack.pop_back();
    if (!m_visible) {
        if (m_stack.empty()) {
            m_visible = true;
            m_inside_oc = false;
            return;
        }
        m_visible = m_stack.back().visible;
    }
    m_inside_oc = IsInsideOC();
}

bool Context::IsInsideOC() const
{
    for (const Entry& e : m_stack)
        if (e.oc) return true;
    return false;
}

void Context::ResetVisibility()
{
    m_stack.clear();
    m_visible = true;
    m_inside_oc = false;
}

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
