#pragma once
// One way to turn a PDF number into an integer.

#include <cmath>
#include <cstdint>
#include <limits>

namespace mvn::Common {

// A PDF number as a 32-bit integer: truncated toward zero, the nearest end of the range beyond
// it, 0 for NaN.
inline std::int32_t TruncToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

}  // namespace mvn::Common
