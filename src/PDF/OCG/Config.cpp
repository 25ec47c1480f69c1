/*
 * Reads a configuration dictionary through one guarded lookup, so a null or non-dictionary handle
 * answers like a dictionary without the entry.
 */
#include "PDF/OCG/Config.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace OCG {

SDF::Obj* Config::Entry(const char* key) const
{
    if (!mp_obj || !mp_obj->IsDict()) return nullptr;
    return mp_obj->FindObj(key);
}

// Unlike the ON and OFF lookups, this returns an entry of any kind.
SDF::Obj* Config::GetIntent() const { return Entry("Intent"); }

SDF::Obj* Config::GetOnArray() const
{
    SDF::Obj* on = Entry("ON");
    return on && on->IsArray() ? on : nullptr;
}

SDF::Obj* Config::GetOffArray() const
{
    SDF::Obj* off = Entry("OFF");
    return off && off->IsArray() ? off : nullptr;
}

const char* Config::GetBaseState() const
{
    SDF::Obj* base = Entry("BaseState");
    return base && base->IsName() ? base->GetName() : "ON";
}

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
