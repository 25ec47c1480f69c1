/*
 * Reads numbers, integers and booleans from a dictionary, with FindValue deciding for all three
 * readers when the default applies.
 */
#include "SDF/DictRead.h"

#include "Common/NumberConvert.h"

namespace mvn::SDF {
namespace {

Obj* FindValue(Obj* dict, const Name& key)
{
    if (dict == nullptr) return nullptr;
    Obj* value = dict->FindObj(key);
    return value && !value->IsNull() ? value : nullptr;
}

}  // namespace

double GetNumberOr(Obj* dict, const Name& key, double absent)
{
    Obj* value = FindValue(dict, key);
    return value ? value->GetNumber() : absent;
}

// DocImpl reads Length with a default of 40, so an Encrypt dictionary without that entry gives 40.
std::int32_t GetIntOr(Obj* dict, const Name& key, std::int32_t absent)
{
    Obj* value = FindValue(dict, key);
    return value ? Common::TruncToInt32(value->GetNumber()) : absent;
}

bool GetBoolOr(Obj* dict, const Name& key, bool absent)
{
    Obj* value = FindValue(dict, key);
    return value ? value->GetBool() : absent;
}

}  // namespace mvn::SDF
