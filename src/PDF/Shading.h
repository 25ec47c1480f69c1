#pragma once
// mvn::PDF::Shading: the handle through which the content reader, pattern colours and the
// renderer reach a shading. Copies share one implementation (mvn::PDF::Shd::ShadingImpl); a
// shading object of a document yields one implementation for the whole document (through the
// document's resource cache), so SetColorSpace through one handle is seen through all.
//
// Every method but GetSDFObj, IsNull and IsNotNull requires a non-empty handle. Operations of
// another shading type throw "<Operation>() can't be applied to this shading type".

#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Rect.h"
#include "PDF/Shading/GouraudMesh.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

namespace Shd {
class ShadingImpl;
}

class Shading {
public:
    // ShadingType minus 1; e_null for any other ShadingType.
    enum Type {
        e_function_shading = 0,
        e_axial_shading = 1,
        e_radial_shading = 2,
        e_free_gouraud_shading = 3,
        e_lattice_gouraud_shading = 4,
        e_coons_shading = 5,
        e_tensor_shading = 6,
        e_null = 7
    };

    // An empty handle.
    Shading() = default;
    // The shading of a shading dictionary or stream: the document's cached one when there is
    // one, else a new one. A null object gives an empty handle. Throws "Unknown shading type."
    // for a ShadingType outside 1..7 and "Corrupt SH" when another kind of resource is cached
    // for the object.
    explicit Shading(SDF::Obj* shading_obj);

    // The type of a shading object without building it.
    static Type GetShadingType(SDF::Obj* shading_obj);

    // The shading object; null for an empty handle.
    SDF::Obj* GetSDFObj() const;
    Type GetType() const;

    bool HasBBox() const;
    // BBox; zeros when absent.
    Rect GetBBox() const;
    bool HasBackground() const;
    // Background; four zeros when absent. Throws "Invalid background color in shading
    // dictionary" when its length is not the colour space's component count.
    Common::ColorValue GetBackground() const;
    // AntiAlias; false when absent.
    bool GetAntiAlias() const;

    // Axial and radial shadings.
    double GetParamStart() const;
    double GetParamEnd() const;
    bool IsExtendStart() const;
    bool IsExtendEnd() const;
    // The colour at parameter t, in the shading's colour space.
    void GetColor(double t, Common::ColorValue& out) const;
    // Radial: the circles (x0, y0, r0) and (x1, y1, r1).
    void GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1) const;
    // Axial: the axis from (x0, y0) to (x1, y1).
    void GetCoords(double& x0, double& y0, double& x1, double& y1) const;

    // Function-based shadings: the colour at a point of the shading's space, the Domain and
    // the Matrix from shading space to the target space.
    void GetColor(double x, double y, Common::ColorValue& out) const;
    void GetDomain(double& x0, double& x1, double& y0, double& y1) const;
    Common::Matrix2D GetMatrix() const;

    // Free-form and lattice-form shadings: the triangle mesh (read on the first request).
    Shd::GouraudMesh GetGouraudMesh() const;
    // Coons and tensor-product shadings: one mesh per patch visible in `clip` (device space)
    // under `device_mtx`, straight to within `flatness` device pixels, folded patches resolved.
    // `meshes` is emptied first; the meshes stay valid until the next request.
    void GetGouraudMeshes(std::vector<Shd::GouraudMesh>& meshes, const Common::Matrix2D& device_mtx,
                          const Rect& clip, double flatness) const;

    ColorSpace GetColorSpace() const;
    // Replaces the colour space of the shared implementation.
    void SetColorSpace(const ColorSpace& cs) const;

    bool IsNull() const { return m_ptr.IsNull(); }
    bool IsNotNull() const { return m_ptr.IsNotNull(); }
    Shd::ShadingImpl* GetImpl() const;

    bool operator==(const Shading& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const Shading& other) const { return m_ptr != other.m_ptr; }

private:
    SDF::SharedResourcePtr m_ptr;
};

}  // namespace PDF
}  // namespace mvn
