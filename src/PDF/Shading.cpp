/*
 * Binds a handle to the implementation cached for its shading object, building and registering one
 * when the cache has none. The constructor does that work; the other methods mostly fetch the
 * implementation and pass the call on, so results and errors for a given shading type come from
 * the class behind the handle.
 */
#include "PDF/Shading.h"

#include <memory>

#include "Common/Exception.h"
#include "PDF/Shading/ShadingImpl.h"

namespace mvn {
namespace PDF {

Shading::Shading(SDF::Obj* shading_obj) : m_ptr(SDF::SharedResourcePtr::FromCache(shading_obj))
{
    if (m_ptr.IsNotNull()) {
        // The cache hands back a general resource, so its kind is tested at run time before
        // GetImpl may downcast it.
        const bool v = dynamic_cast<Shd::ShadingImpl*>(m_ptr.Get()) != nullptr;
        MVN_ASSERT(v, "mvn::PDF::Shading::Shading", "Corrupt SH");
        return;
    }
    if (shading_obj == nullptr) return;
    // The unique_ptr keeps the new implementation until the handle is seen to hold the same
    // pointer. If registration throws, or m_ptr comes back with another resource, the new one is
    // deleted on exit.
    std::unique_ptr<Shd::ShadingImpl> impl(Shd::ShadingImpl::Create(shading_obj));
    SDF::SharedResourcePtr::FromResource(impl.get(), m_ptr);
    // Unless the cache already held a resource for the object, the handles own the new one.
    if (m_ptr.Get() == impl.get()) impl.release();
}

Shading::Type Shading::GetShadingType(SDF::Obj* shading_obj)
{
    return Shd::ShadingImpl::GetShadingType(shading_obj);
}

Shd::ShadingImpl* Shading::GetImpl() const { return static_cast<Shd::ShadingImpl*>(m_ptr.Get()); }

// Tests for an empty handle itself and needs no downcast, unlike the methods that go through
// GetImpl.
SDF::Obj* Shading::GetSDFObj() const { return m_ptr.IsNull() ? nullptr : m_ptr.Get()->GetSDFObj(); }

Shading::Type Shading::GetType() const { return GetImpl()->GetType(); }

bool Shading::HasBBox() const { return GetImpl()->HasBBox(); }

Rect Shading::GetBBox() const { return GetImpl()->GetBBox(); }

bool Shading::HasBackground() const { return GetImpl()->HasBackground(); }

Common::ColorValue Shading::GetBackground() const { return GetImpl()->GetBackground(); }

bool Shading::GetAntiAlias() const { return GetImpl()->GetAntiAlias(); }

double Shading::GetParamStart() const { return GetImpl()->GetParamStart(); }

double Shading::GetParamEnd() const { return GetImpl()->GetParamEnd(); }

bool Shading::IsExtendStart() const { return GetImpl()->IsExtendStart(); }

bool Shading::IsExtendEnd() const { return GetImpl()->IsExtendEnd(); }

void Shading::GetColor(double t, Common::ColorValue& out) const { GetImpl()->GetColor(t, out); }

void Shading::GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1,
                        double& r1) const
{
    GetImpl()->GetCoords(x0, y0, r0, x1, y1, r1);
}

void Shading::GetCoords(double& x0, double& y0, double& x1, double& y1) const
{
    GetImpl()->GetCoords(x0, y0, x1, y1);
}

void Shading::GetColor(double x, double y, Common::ColorValue& out) const
{
    GetImpl()->GetColor(x, y, out);
}

void Shading::GetDomain(double& x0, double& x1, double& y0, double& y1) const
{
    GetImpl()->GetDomain(x0, x1, y0, y1);
}

Common::Matrix2D Shading::GetMatrix() const { return GetImpl()->GetMatrix(); }

Shd::GouraudMesh Shading::GetGouraudMesh() const { return GetImpl()->GetGouraudMesh(); }

void Shading::GetGouraudMeshes(std::vector<Shd::GouraudMesh>& meshes,
                               const Common::Matrix2D& device_mtx, const Rect& clip,
                               double flatness) const
{
    GetImpl()->GetGouraudMeshes(meshes, device_mtx, clip, flatness, true);
}

ColorSpace Shading::GetColorSpace() const { return GetImpl()->GetColorSpace(); }

// The const covers only the handle; the change lands in the implementation its copies share.
void Shading::SetColorSpace(const ColorSpace& cs) const { GetImpl()->SetColorSpace(cs); }

}  // namespace PDF
}  // namespace mvn
