#pragma once
// mvn::Common::Vector3: a vector of three doubles, with the origin and the unit axes as
// constants.

namespace mvn {
namespace Common {

class Vector3 {
public:
    constexpr Vector3() = default;
    constexpr Vector3(double px, double py, double pz) : x(px), y(py), z(pz) {}

    constexpr void Set(double px, double py, double pz)
    {
        x = px;
        y = py;
        z = pz;
    }

    static const Vector3 Origin;  // (0, 0, 0)
    static const Vector3 XAxis;   // (1, 0, 0)
    static const Vector3 YAxis;   // (0, 1, 0)
    static const Vector3 ZAxis;   // (0, 0, 1)

    double x = 0;
    double y = 0;
    double z = 0;
};

inline constexpr Vector3 Vector3::Origin{0, 0, 0};
inline constexpr Vector3 Vector3::XAxis{1, 0, 0};
inline constexpr Vector3 Vector3::YAxis{0, 1, 0};
inline constexpr Vector3 Vector3::ZAxis{0, 0, 1};

}  // namespace Common
}  // namespace mvn
