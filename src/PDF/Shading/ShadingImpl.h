#pragma once
// mvn::PDF::Shd::ShadingImpl: the shading of a PDF shading dictionary or stream (ShadingType 1
// to 7). The base holds the colour space, answers the entries every type shares (BBox,
// Background, AntiAlias) and refuses the operations of the other types with "<Operation>()
// can't be applied to this shading type"; each type overrides what it answers:
//
//   FunctionShading (type 1)   GetColor at a point, GetDomain, GetMatrix
//   AxialShading (2)           GetParamStart/End, IsExtendStart/End, GetColor at t, 4 coords
//   RadialShading (3)          the same with 6 coords
//   GouraudShading (4 and 5)   GetGouraudMesh
//   CoonsShading, TensorShading (6 and 7)   GetGouraudMeshes
//
// Shadings are document resources shared through mvn::PDF::Shading. A shading evaluates
// colours into scratch state and builds its meshes lazily: one thread uses it at a time.

#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Rect.h"
#include "PDF/Shading.h"
#include "PDF/Shading/GouraudMesh.h"
#include "SDF/SharedResource.h"

namespace mvn {
namespace PDF {
namespace Shd {

class ShadingImpl : public SDF::SharedResource {
public:
    using Type = Shading::Type;

    ~ShadingImpl() override;

    // The shading dictionary or stream.
    SDF::Obj* GetSDFObj() override;
    virtual Type GetType() = 0;

    bool HasBBox();
    // BBox, or a rectangle of zeros when there is none.
    Rect GetBBox();
    bool HasBackground();
    // Background, one component per entry; four zeros when there is none. Throws "Invalid
    // background color in shading dictionary" when its length differs from the colour space's
    // component count.
    Common::ColorValue GetBackground();
    // AntiAlias; false when absent.
    bool GetAntiAlias();

    // Axial and radial shadings: Domain (0 and 1 when absent) and Extend (false when absent).
    virtual double GetParamStart();
    virtual double GetParamEnd();
    virtual bool IsExtendStart();
    virtual bool IsExtendEnd();
    // Function-based shadings: the colour at a point of the shading's space.
    virtual void GetColor(double x, double y, Common::ColorValue& out);
    // Axial and radial shadings: the colour at parameter t (used as given; the functions clip
    // to their own Domain).
    virtual void GetColor(double t, Common::ColorValue& out);
    // Radial shadings: the two circles.
    virtual void GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1);
    // Axial shadings: the axis.
    virtual void GetCoords(double& x0, double& y0, double& x1, double& y1);
    // Function-based shadings: Domain (0, 1, 0, 1 when absent) and Matrix (the identity).
    virtual void GetDomain(double& x0, double& x1, double& y0, double& y1);
    virtual Common::Matrix2D GetMatrix();
    // Free-form and lattice-form shadings: the triangle mesh, read on the first request.
    virtual GouraudMesh GetGouraudMesh();
    // Patch shadings: one mesh per patch visible in `clip` (device space) under `device_mtx`,
    // cut finely enough for `flatness` device pixels; `meshes` is emptied first. The meshes
    // stay valid until the next request or the shading's destruction.
    virtual void GetGouraudMeshes(std::vector<GouraudMesh>& meshes,
                                  const Common::Matrix2D& device_mtx, const Rect& clip,
                                  double flatness, bool fold_treatment);

    // A handle sharing the colour space.
    ColorSpace GetColorSpace() const { return m_base_cs; }
    // Replaces the colour space for every user of this shading.
    void SetColorSpace(const ColorSpace& cs) { m_base_cs = cs; }

    // The type of a shading object: its required ShadingType, truncated, minus 1;
    // Shading::e_null for values outside 1..7.
    static Type GetShadingType(SDF::Obj* shading_obj);
    // A new shading of the object's type, owned by the caller. Throws "Unknown shading type."
    // for Shading::e_null.
    static ShadingImpl* Create(SDF::Obj* shading_obj);

protected:
    // Builds the colour space from the required ColorSpace entry.
    explicit ShadingImpl(SDF::Obj* shading_obj);

    ColorSpace m_base_cs;

private:
    SDF::Obj* mp_shading_obj;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
