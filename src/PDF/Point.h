#pragma once
// mvn::PDF::Point: a point or vector of two doubles.

namespace mvn {
namespace PDF {

class Point {
public:
    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}

    double x = 0;
    double y = 0;
};

}  // namespace PDF
}  // namespace mvn
