/*
 * Evaluates a shading whose colour depends on two coordinates; the functions are read once at
 * construction, Domain and Matrix on each request.
 */
#include "PDF/Shading/FunctionShading.h"

#include "PDF/GetMatrixFromArray.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

FunctionShading::FunctionShading(SDF::Obj* shading_obj) : ShadingImpl(shading_obj)
{
    // The base constructor has already run, so m_base_cs can supply the component count the
    // functions must match.
    m_functions.ReadRequired(shading_obj, 2, m_base_cs.GetComponentNum(), 1);
}

FunctionShading::Type FunctionShading::GetType() { return Shading::e_function_shading; }

void FunctionShading::GetColor(double x, double y, Common::ColorValue& out)
{
    m_point[0] = x;
    m_point[1] = y;
    m_functions.Eval(m_point, out);
}

void FunctionShading::GetDomain(double& x0, double& x1, double& y0, double& y1)
{
    SDF::Obj* domain = GetSDFObj()->FindObj("Domain");
    if (domain == nullptr) {
        x0 = 0;
        x1 = 1;
        y0 = 0;
        y1 = 1;
        return;
    }
    // Both x limits come before the y limits: [0 2 0 1] means x from 0 to 2, y from 0 to 1.
    x0 = domain->GetAt(0)->GetNumber();
    x1 = domain->GetAt(1)->GetNumber();
    y0 = domain->GetAt(2)->GetNumber();
    y1 = domain->GetAt(3)->GetNumber();
}

Common::Matrix2D FunctionShading::GetMatrix()
{
    return GetMatrixFromArray(GetSDFObj()->FindObj("Matrix"));
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
