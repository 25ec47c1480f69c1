#pragma once
// mvn::PDF::Shd::MeshStreamFormat: how the bit-packed stream of a mesh or patch shading
// (ShadingType 4 to 7) encodes coordinates, colours and flags: BitsPerCoordinate,
// BitsPerComponent, BitsPerFlag, Decode and the optional Function entry, checked once so that
// reading can neither divide by zero nor write past a colour value.

#include <cstdint>

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Shading/ShadingFunctions.h"

namespace mvn {
namespace Filters {
class BitStreamReader;
}
namespace SDF {
class Obj;
}

namespace PDF {
namespace Shd {

class MeshStreamFormat {
public:
    // The most colour values one vertex carries (whole Decode pairs beyond these are ignored).
    static constexpr int k_max_values = 32;

    // Reads the entries of a shading of `shading_type` (4 to 7) in colour space `cs` and
    // fills `functions`. Type 5 also reads VerticesPerRow into `per_row_out`. Throws:
    // - "Invalid parameter in type N shading" for BitsPerCoordinate outside 1..32,
    //   BitsPerComponent outside 1..16, BitsPerFlag (types 4, 6, 7) other than 2, 4 or 8, and
    //   colour values that do not fit the colour: without Function as many Decode pairs as
    //   components (one for an Indexed space), with Function one value (at least one for
    //   types 4 and 5);
    // - "VerticesPerRow must be greater than 2" for fewer than 2 vertices per row (type 5);
    // - "Bad Decode array" ("Bad Decode Array" for type 6) for fewer than six numbers;
    // - the Function errors of ShadingFunctions::ReadOptional.
    void Read(SDF::Obj* shading_obj, const ColorSpace& cs, int shading_type,
              ShadingFunctions& functions, int* per_row_out = nullptr);

    int GetBitsPerFlag() const { return m_bits_per_flag; }
    // Components of a vertex colour: the colour space's, or its base space's when Indexed.
    int GetColorComponents() const { return m_color_comps; }

    // One point: two coordinates of BitsPerCoordinate bits mapped by Decode.
    void ReadPoint(Filters::BitStreamReader& reader, double& x, double& y) const;
    // One colour: the values of BitsPerComponent bits mapped by Decode, then looked up in the
    // Indexed space (the index truncated and kept within 0..hival), evaluated by the
    // functions at the first value, or stored as they are. `out` gets the vertex colour's
    // component count.
    void ReadColor(Filters::BitStreamReader& reader, const ColorSpace& cs,
                   const ShadingFunctions& functions, Common::ColorValue& out) const;

private:
    int m_bits_per_coord = 0;
    int m_bits_per_comp = 0;
    int m_bits_per_flag = 0;
    double m_x_min = 0;
    double m_x_scale = 0;
    double m_y_min = 0;
    double m_y_scale = 0;
    int m_values = 0;
    double m_value_min[k_max_values] = {};
    double m_value_scale[k_max_values] = {};
    bool m_indexed = false;
    int m_hival = 0;
    int m_color_comps = 0;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
