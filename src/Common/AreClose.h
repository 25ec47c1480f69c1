#pragma once
// The tolerance test shared by the geometric value types.

#include <cfloat>
#include <cmath>

namespace mvn {
namespace Common {

// True when a and b differ by less than one unit in the last place of the larger magnitude:
// with max(|a|, |b|) = m * 2^e (m in [0.5, 1)), |a - b| < 2^(e - 52). Two zeros are close;
// a non-zero value is never close to zero.
inline bool AreClose(double a, double b)
{
    int e = 0;
    std::frexp(std::fmax(std::fabs(a), std::fabs(b)), &e);
    return std::fabs(a - b) < std::ldexp(DBL_EPSILON, e);
}

}  // namespace Common
}  // namespace mvn
