/*
 * Turns CIE XYZ into display RGB by a fixed matrix scaled per channel, so that the space's own
 * white point comes out as (1, 1, 1).
 */
#include "PDF/Color/CIEUtil.h"

#include <cmath>

#include "PDF/Color/ColorUtil.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

namespace {

// XYZ to RGB; the rows give R, G and B.
constexpr double k_xyz_to_rgb[3][3] = {
    {3.240449, -1.537136, -0.498531},
    {-0.969265, 1.876011, 0.041556},
    {0.055643, -0.204026, 1.057229},
};

}  // namespace

void ReadWhitePoint(SDF::Obj* dict, double xyz[3], double factors[3])
{
    SDF::Obj* arr = dict->Get("WhitePoint").Value();
    for (int i = 0; i < 3; ++i) xyz[i] = arr->GetAt(i)->GetNumber();
    for (int i = 0; i < 3; ++i) {
        const double* m = k_xyz_to_rgb[i];
        // For white (0.9642, 1, 0.8249) the red row gives about 1.176, so the red factor is about
        // 0.850.
        factors[i] = 1.0 / (m[0] * xyz[0] + m[1] * xyz[1] + m[2] * xyz[2]);
    }
}

bool ReadNumbers(SDF::Obj* dict, const char* key, int count, double* out)
{
    SDF::Obj* value = dict->FindObj(key);
    if (value == nullptr) return false;
    if (count == 1) {
        out[0] = value->GetNumber();
        return true;
    }
    for (int i = 0; i < count; ++i) out[i] = value->GetAt(i)->GetNumber();
    return true;
}

void XYZToRGB(double x, double y, double z, const double factors[3], double rgb[3])
{
    for (int i = 0; i < 3; ++i) {
        const double* m = k_xyz_to_rgb[i];
        // Clamping comes before the root, since a colour outside the display's range can give a
        // negative value, whose root is NaN. A linear 0.25 becomes 0.5.
        rgb[i] = std::sqrt(Clamp01(factors[i] * (m[0] * x + m[1] * y + m[2] * z)));
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
