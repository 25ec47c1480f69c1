/*
 * Answers colour and range queries for shadings driven by one parameter. The functions are read
 * once in the constructor, while Domain and Extend are looked up in the dictionary on each call,
 * with defaults when they are absent.
 */
#include "PDF/Shading/ParametricShading.h"

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

// Element i of the array entry `key` as a number, or `absent` without the entry.
double ArrayNumberOr(SDF::Obj* dict, const char* key, std::size_t i, double absent)
{
    SDF::Obj* arr = dict->FindObj(key);
    // Only a missing entry yields the default; an array that is present is indexed without a look
    // at its size.
    return arr == nullptr ? absent : arr->GetAt(i)->GetNumber();
}

bool ArrayBoolOr(SDF::Obj* dict, const char* key, std::size_t i, bool absent)
{
    SDF::Obj* arr = dict->FindObj(key);
    return arr == nullptr ? absent : arr->GetAt(i)->GetBool();
}

}  // namespace

ParametricShading::ParametricShading(SDF::Obj* shading_obj, int shading_type)
    : ShadingImpl(shading_obj)
{
    // One input matches GetColor, which passes the address of its single parameter.
    m_functions.ReadRequired(shading_obj, 1, m_base_cs.GetComponentNum(), shading_type);
}

double ParametricShading::GetParamStart() { return ArrayNumberOr(GetSDFObj(), "Domain", 0, 0); }

double ParametricShading::GetParamEnd() { return ArrayNumberOr(GetSDFObj(), "Domain", 1, 1); }

bool ParametricShading::IsExtendStart() { return ArrayBoolOr(GetSDFObj(), "Extend", 0, false); }

bool ParametricShading::IsExtendEnd() { return ArrayBoolOr(GetSDFObj(), "Extend", 1, false); }

void ParametricShading::GetColor(double t, Common::ColorValue& out) { m_functions.Eval(&t, out); }

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
