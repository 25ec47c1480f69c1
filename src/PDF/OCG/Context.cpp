#include "PDF/OCG/Context.h"

#include "Common/Exception.h"
#include "PDF/OCG/Config.h"
#include "PDF/OCG/Group.h"
#include "PDF/OCG/OCMD.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace OCG {

namespace {

// The one key of an object: a dictionary that is the target of an indirect object is keyed by
// that indirect object, as references to it are.
const SDF::Obj* KeyOf(SDF::Obj* obj)
{
    if (obj->IsIndirect()) return obj;
    SDF::Indirect* holder = obj->GetHolder();
    if (holder && holder->Resolve(false) == obj) return holder;
    return obj;
}

}  // namespace

Context::Context() = default;

Context::Context(const Config& config)
{
    SDF::Obj* dict = config.GetSDFObj();
    // clang-format off
    MVN_ASSERT(dict && dict->IsDict(), "mvn::PDF::OCG::Context::Context",
               "No optional-content configuration");
    // clang-format on
    mp_intent = config.GetIntent();
    mp_doc = dict->GetDoc();
    if (!mp_doc) return;
    SDF::Obj* groups = GetGroupsOfCatalog(mp_doc->GetTrailer()->FindObj("Root"));
    if (!groups) return;
    const std::size_t n = groups->Size();
    for (std::size_t i = 0; i < n; ++i) {
        // Every element is listed in the array; only the dictionary tests remain.
        const Group group(groups->GetAt(i));
        if (!group.HasGroupEntries()) continue;
        m_groups[KeyOf(group.GetSDFObj())] = group.GetInitialState(config);
    }
}

Context::~Context() = default;

bool Context::FindGroupState(SDF::Obj* group, bool& on) const
{
    if (!group) return false;
    auto it = m_groups.find(KeyOf(group));
    if (it != m_groups.end()) {
        on = it->second;
        return true;
    }
    // A context without a document knows no groups; a group listed since the context was
    // made is valid and off.
    if (!mp_doc || !Group(group).IsValid()) return false;
    on = false;
    return true;
}

bool Context::GetGroupState(const Group& group) const
{
    if (!group.GetSDFObj()) return false;
    auto it = m_groups.find(KeyOf(group.GetSDFObj()));
    return it != m_groups.end() && it->second;
}

void Context::SetGroupState(const Group& group, bool on)
{
    if (!group.GetSDFObj()) return;
    auto it = m_groups.find(KeyOf(group.GetSDFObj()));
    if (it != m_groups.end()) it->second = on;
}

SDF::Obj* Context::GetState(SDF::Obj* oc, bool& visible)
{
    if (!oc) return nullptr;
    const OCMD ocmd(oc);
    if (ocmd.IsValid()) {
        visible = ocmd.IsVisible(*this);
        return oc;
    }
    bool on = false;
    if (!FindGroupState(oc, on)) return nullptr;
    visible = on;
    return oc;
}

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
    for (const Entry& e : m_stack) {
        if (e.oc) return true;
    }
    return false;
}

void Context::ResetVisibility()
{
    m_stack.clear();
    m_visible = true;
    m_inside_oc = false;
}

std::unique_ptr<Context> MakeDefaultContext(SDF::Obj* catalog)
{
    if (catalog == nullptr || !catalog->IsDict()) return nullptr;
    SDF::Obj* groups = GetGroupsOfCatalog(catalog);
    if (groups == nullptr || groups->Size() == 0) return nullptr;
    SDF::Obj* properties = catalog->FindObj("OCProperties");
    SDF::Obj* config = properties && properties->IsDict() ? properties->FindObj("D") : nullptr;
    if (config == nullptr || !config->IsDict()) return nullptr;
    return std::make_unique<Context>(Config(config));
}

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
