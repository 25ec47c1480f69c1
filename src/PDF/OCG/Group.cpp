/*
 * Decides whether a dictionary is an optional-content group and which state it starts in. Both
 * answers rest on the same identity search of an array: validity looks in the catalog's group
 * list, the initial state in one of the configuration's two lists.
 */
#include "PDF/OCG/Group.h"

#include <cstring>

#include "PDF/OCG/Config.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {
namespace OCG {

SDF::Obj* GetGroupsOfCatalog(SDF::Obj* catalog)
{
    if (!catalog || !catalog->IsDict()) return nullptr;
    SDF::Obj* properties = catalog->FindObj("OCProperties");
    if (!properties || !properties->IsDict()) return nullptr;
    SDF::Obj* groups = properties->FindObj("OCGs");
    return groups && groups->IsArray() ? groups : nullptr;
}

bool ArrayHolds(SDF::Obj* list, SDF::Obj* obj)
{
    if (!list || !obj) return false;
    const std::size_t n = list->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* element = list->GetAt(i);
        if (element && element->IsSameObj(obj)) return true;
    }
    return false;
}

bool Group::HasGroupEntries() const
{
    if (!mp_obj || !mp_obj->IsDict()) return false;
    SDF::Obj* type = mp_obj->FindObj("Type");
    if (!type || !type->IsName() || std::strcmp(type->GetName(), "OCG") != 0) return false;
    SDF::Obj* name = mp_obj->FindObj("Name");
    return name && name->IsString();
}

bool Group::IsValid() const
{
    // This test also proves the handle is not null before the document is asked for.
    if (!HasGroupEntries()) return false;
    SDF::SDFDoc* doc = mp_obj->GetDoc();
    if (!doc) return false;
    return ArrayHolds(GetGroupsOfCatalog(doc->GetTrailer()->FindObj("Root")), mp_obj);
}

bool Group::GetInitialState(const Config& config) const
{
    // A missing list holds nothing, so every group is then off under OFF and on otherwise. A group
    // in both lists is on under OFF and off under any other base state.
    if (std::strcmp(config.GetBaseState(), "OFF") == 0) {
        return ArrayHolds(config.GetOnArray(), mp_obj);
    }
    return !ArrayHolds(config.GetOffArray(), mp_obj);
}

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
