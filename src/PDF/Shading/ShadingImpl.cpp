/*
 * Implements what all shading types share and creates the right type for a shading object. The
 * common entries are read from the dictionary on each call, while the colour space is built once
 * in the constructor. Operations that belong to particular types end here in an exception unless
 * the subclass overrides them, so a caller should look at GetType() first. Create() picks the
 * subclass from GetShadingType(), and the two must agree on the order of the type enumeration.
 */
#include "PDF/Shading/ShadingImpl.h"

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Shading/AxialShading.h"
#include "PDF/Shading/CoonsShading.h"
#include "PDF/Shading/FunctionShading.h"
#include "PDF/Shading/GouraudShading.h"
#include "PDF/Shading/RadialShading.h"
#include "PDF/Shading/TensorShading.h"
#include "SDF/DictRead.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

// The refusal of an operation of another shading type.
[[noreturn]] void Refuse(const char* message, const char* function, int line)
{
    // The condition text is a fixed "false": the refusal is unconditional, and the message and
    // function name tell the operations apart.
    throw Common::Exception(message, "false", line, __FILE__, function);
}

}  // namespace

// The colour space is built from the parameter and not from mp_shading_obj, because m_base_cs is
// declared first, in the base part of the class, and so is initialised before the pointer.
ShadingImpl::ShadingImpl(SDF::Obj* shading_obj)
    : m_base_cs(shading_obj->Get("ColorSpace").Value()), mp_shading_obj(shading_obj)
{
}

ShadingImpl::~ShadingImpl() = default;

SDF::Obj* ShadingImpl::GetSDFObj() { return mp_shading_obj; }

bool ShadingImpl::HasBBox() { return mp_shading_obj->Find("BBox") != mp_shading_obj->DictEnd(); }

Rect ShadingImpl::GetBBox() { return Rect(mp_shading_obj->FindObj("BBox")); }

bool ShadingImpl::HasBackground()
{
    return mp_shading_obj->Find("Background") != mp_shading_obj->DictEnd();
}

Common::ColorValue ShadingImpl::GetBackground()
{
    Common::ColorValue color(0, 0, 0, 0);
    SDF::Obj* arr = mp_shading_obj->FindObj("Background");
    if (arr == nullptr) return color;
    const std::size_t n = arr->Size();
    // The length is compared with the current colour space, so after SetColorSpace() with another
    // component count a Background that was accepted before can be refused.
    if (n != static_cast<std::size_t>(m_base_cs.GetComponentNum()))
        throw Common::Exception("Invalid background color in shading dictionary",
                                "arr->Size() == m_base_cs.GetComponentNum()", __LINE__, __FILE__,
                                "mvn::PDF::Shd::ShadingImpl::GetBackground");
    // The colour starts with four components; it is resized to the entry's length before the
    // values go in, so that one or five components fit as well.
    color.SetColorantCount(static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) color.Set(static_cast<int>(i), arr->GetAt(i)->GetNumber());
    return color;
}

bool ShadingImpl::GetAntiAlias() { return SDF::GetBoolOr(mp_shading_obj, "AntiAlias", false); }

double ShadingImpl::GetParamStart()
{
    // Refuse() never returns, which is why this method and the ones like it need no return
    // statement despite their result types.
    Refuse("GetParamStart() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetParamStart", __LINE__);
}

double ShadingImpl::GetParamEnd()
{
    Refuse("GetParamEnd() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetParamEnd", __LINE__);
}

bool ShadingImpl::IsExtendStart()
{
    Refuse("IsExtendStart() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::IsExtendStart", __LINE__);
}

bool ShadingImpl::IsExtendEnd()
{
    Refuse("IsExtendEnd() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::IsExtendEnd", __LINE__);
}

void ShadingImpl::GetColor(double, double, Common::ColorValue&)
{
    Refuse("GetColor() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetColor", __LINE__);
}

void ShadingImpl::GetColor(double, Common::ColorValue&)
{
    Refuse("GetColor() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetColor", __LINE__);
}

void ShadingImpl::GetCoords(double&, double&, double&, double&, double&, double&)
{
    Refuse("GetCoords() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetCoords", __LINE__);
}

void ShadingImpl::GetCoords(double&, double&, double&, double&)
{
    Refuse("GetCoords() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetCoords", __LINE__);
}

void ShadingImpl::GetDomain(double&, double&, double&, double&)
{
    Refuse("GetDomain() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetDomain", __LINE__);
}

Common::Matrix2D ShadingImpl::GetMatrix()
{
    Refuse("GetMatrix() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetMatrix", __LINE__);
}

GouraudMesh ShadingImpl::GetGouraudMesh()
{
    Refuse("GetGouraudMesh() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetGouraudMesh", __LINE__);
}

void ShadingImpl::GetGouraudMeshes(std::vector<GouraudMesh>&, const Common::Matrix2D&, const Rect&,
                                   double, bool)
{
    Refuse("GetGouraudMeshes() can't be applied to this shading type",
           "mvn::PDF::Shd::ShadingImpl::GetGouraudMeshes", __LINE__);
}

ShadingImpl::Type ShadingImpl::GetShadingType(SDF::Obj* shading_obj)
{
    // Damage that leaves the object unreadable (a mesh stream whose dictionary is broken) makes
    // it no dictionary at all.
    MVN_ASSERT(shading_obj->IsDict() || shading_obj->IsStream(),
               "mvn::PDF::Shd::ShadingImpl::GetShadingType",
               "Damaged shading: its dictionary or stream cannot be read");
    // The number is truncated before the range check, so 3.7 counts as type 3 and 0.9 becomes 0,
    // which is outside the range.
    const std::int32_t type =
        Common::TruncToInt32(shading_obj->Get("ShadingType").Value()->GetNumber());
    // The cast relies on the enumerators following the ShadingType numbers from 0: ShadingType 3
    // gives 2, which has to be e_radial_shading.
    return type >= 1 && type <= 7 ? static_cast<Type>(type - 1) : Shading::e_null;
}

ShadingImpl* ShadingImpl::Create(SDF::Obj* shading_obj)
{
    // The switch has no default, so a compiler that checks enumerations can point out a new type
    // that is not handled here.
    switch (GetShadingType(shading_obj)) {
    case Shading::e_function_shading: return new FunctionShading(shading_obj);
    case Shading::e_axial_shading: return new AxialShading(shading_obj);
    case Shading::e_radial_shading: return new RadialShading(shading_obj);
    // Both Gouraud forms share one class; the flag is true for the lattice form.
    case Shading::e_free_gouraud_shading: return new GouraudShading(shading_obj, false);
    case Shading::e_lattice_gouraud_shading: return new GouraudShading(shading_obj, true);
    case Shading::e_coons_shading: return new CoonsShading(shading_obj);
    case Shading::e_tensor_shading: return new TensorShading(shading_obj);
    case Shading::e_null: break;
    }
    MVN_ASSERT(false, "mvn::PDF::Shd::ShadingImpl::Create", "Unknown shading type.");
    // Reached by no valid type: the assertion above throws for e_null, and the return satisfies
    // compilers that cannot see that.
    return nullptr;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
