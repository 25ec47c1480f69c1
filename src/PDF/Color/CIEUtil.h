#pragma once
// What the CIE-based spaces (CalGray, CalRGB, Lab) share: the readers of their dictionary
// entries and the step from CIE XYZ to display RGB.

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace Color {

// "WhitePoint" (required) into xyz, and per RGB channel the factor that maps the white point
// to 1.
void ReadWhitePoint(SDF::Obj* dict, double xyz[3], double factors[3]);
// An optional entry into `out`: a number when `count` is 1, else an array of `count` numbers;
// false (and `out` unchanged) when absent.
bool ReadNumbers(SDF::Obj* dict, const char* key, int count, double* out);
// Per channel: the white-point factor times the matrix row applied to (X, Y, Z), clamped to
// 0..1, square root.
void XYZToRGB(double x, double y, double z, const double factors[3], double rgb[3]);

}  // namespace Color
}  // namespace PDF
}  // namespace mvn
