#pragma once
// Span generator of function-based shadings: every pixel centre is mapped by the matrix into the
// shading's domain space; inside the domain rectangle (borders included) the shading's
// two-parameter colour is evaluated and converted by the page's fill-colour conversion, outside
// it the pixel gets the background colour. The function is evaluated at every covered pixel.
//
// Conversion: as for ShadingColorCache.

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Shading.h"

namespace mvn {
namespace PDF {
namespace Raster {

template <class Conversion>
class ShadingColorSource {
public:
    // The matrix (device pixels to the domain space), the conversion and the shading must
    // outlive the generator. The domain is x_min..x_min + width, y_min..y_min + height.
    ShadingColorSource(const Common::Matrix2D& matrix, const DeviceColor& background,
                       Conversion& conversion, bool overprint, int conversion_mode,
                       const Shading& shading, double x_min, double width, double y_min,
                       double height)
        : mp_matrix(&matrix),
          m_shading(shading),
          m_value(0, 0, 0, 0),
          m_color_space(shading.GetColorSpace()),
          m_background(background),
          m_x_min(x_min),
          m_x_max(x_min + width),
          m_y_min(y_min),
          m_y_max(y_min + height),
          m_width(width),
          m_height(height),
          mp_conversion(&conversion),
          m_overprint(overprint),
          m_conversion_mode(conversion_mode)
    {
    }

    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }

    void Prepare() {}

    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        for (unsigned i = 0; i < len; ++i) {
            double u = x + static_cast<int>(i) + 0.5;
            double v = y + 0.5;
            mp_matrix->Mult(u, v);
            // Outside (or not a number): the background.
            if (!(u >= m_x_min && u <= m_x_max && v >= m_y_min && v <= m_y_max)) {
                colours[i] = m_background;
                continue;
            }
            m_shading.GetColor(u, v, m_value);
            m_colour = DeviceColor{};
            (*mp_conversion)(m_color_space, m_value, 1.0, m_overprint, m_conversion_mode, m_colour);
            colours[i] = m_colour;
        }
    }

private:
    const Common::Matrix2D* mp_matrix;
    Shading m_shading;
    Common::ColorValue m_value;
    ColorSpace m_color_space;
    DeviceColor m_colour{};
    DeviceColor m_background;
    double m_x_min;
    double m_x_max;
    double m_y_min;
    double m_y_max;
    double m_width;
    double m_height;
    Conversion* mp_conversion;
    bool m_overprint;
    int m_conversion_mode;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
