#pragma once
// What the shading drawer computes before it builds a gradient or mesh generator: the sample
// count n and the device-to-gradient matrix of axial and radial shadings, the average scale of
// a matrix, and unit normals of mesh edges.
//
// Sample counts follow the device size of the gradient, at least 50 and at most
// Limits::kMaxShadingSamples (more samples than device pixels add nothing, and the generators
// keep n and 16 n in 32 bits).

#include "Common/Matrix2D.h"

namespace mvn {
namespace PDF {
namespace Raster {

// The length of the image of (0.707106781, 0.707106781) under the matrix without its
// translation.
double MatrixAverageScale(const Common::Matrix2D& m);

// Divides the vector by its length, unless that length is 0 (then it is left unchanged).
void NormalizeVector(double v[2]);

struct GradientSetup {
    int n;                    // colour samples 0..n
    Common::Matrix2D matrix;  // device pixels to gradient space
};

// Axial shading along (x0, y0)-(x1, y1) in shading space drawn with the shading-to-device
// matrix: n = the device length of the axis rounded up, at least 50; gradient space runs along
// its x axis from 0 to n.
GradientSetup AxialGradient(double x0, double y0, double x1, double y1,
                            const Common::Matrix2D& shading_to_device);

// Radial shading from the circle (x0, y0, r0) to (x1, y1, r1): n = the device distance of the
// centres rounded up, plus |r1 - r0| times the matrix's average scale, truncated, at least 50;
// gradient space has the start centre at its origin and n units per shading unit.
GradientSetup RadialGradient(double x0, double y0, double r0, double x1, double y1, double r1,
                             const Common::Matrix2D& shading_to_device);

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
