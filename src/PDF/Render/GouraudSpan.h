#pragma once
// Span generator of a Gouraud-shaded triangle: the colours of the three corners (device colour
// records with n colour channels and the alpha at index n) are interpolated linearly over the
// triangle, channel by channel, in integers. The generator is also the vertex source of the
// triangle's outline, which the rasterizer reads through AddPath.
//
// Each row is bounded by two edges: the long edge (top to bottom corner) and the upper edge (top
// to middle corner) for rows down to the middle corner's row, the lower edge (middle to bottom)
// below it. Along each edge the channels and the x position (1/16 pixel) are evaluated for the
// row; across the row the channels step from one edge to the other with 14 fraction bits, and
// pixels beyond either edge get the line's values clamped to 0..255. Colours are kept no higher
// than the alpha, so that translucent corners (whose colours and alpha are interpolated apart)
// give premultiplied colours, also where the row is extrapolated past an edge.
//
// Channel records hold up to DeviceColor::kMaxChannels values (n + 1 <= 32), so outputs with
// colorant planes interpolate all their channels; edge positions are computed in 64 bits.

#include "PDF/Render/DeviceColor.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

// One edge of the triangle, evaluated at a row.
struct GouraudEdge {
    static constexpr int kMaxValues = DeviceColor::kMaxChannels;

    double x1 = 0;      // first corner's x - 0.5
    double y1 = 0;      // first corner's y - 0.5
    double dx = 0;      // second x - first x
    double inv_dy = 0;  // 1 / (second y - first y), or 100000 below a height of 0.00001
    std::int32_t c1[kMaxValues];
    std::int32_t dc[kMaxValues];
    std::int32_t v[kMaxValues];  // channel values at the row last evaluated
    std::int64_t x = 0;          // the edge's x at that row, in 1/16 pixel
    int channels = 0;            // n: values 0..n are interpolated

    void Init(double ax, double ay, const DeviceColor& ac, double bx, double by,
              const DeviceColor& bc, int n);
    void Calc(double y);
    // Calc with the number of values fixed at compile time (0: channels + 1).
    template <int Values>
    void CalcValues(double y);
};

class GouraudSpan {
public:
    struct Vertex {
        double x;
        double y;
        DeviceColor colour;
    };

    // n colour channels (the alpha at index n); raises an exception for n outside
    // 0..kMaxChannels - 1.
    GouraudSpan(int n, const DeviceColor& colour0, const DeviceColor& colour1,
                const DeviceColor& colour2, double x0, double y0, double x1, double y1, double x2,
                double y2);

    // The corners' positions (device pixels) and the outline: move to the first corner, lines
    // to the others, stop (the rasterizer closes the triangle).
    void SetTriangle(double x0, double y0, double x1, double y1, double x2, double y2);

    int GetChannels() const { return m_channels; }
    const Vertex& GetVertex(int i) const { return m_vertices[i]; }

    // Vertex source of the outline.
    void rewind(unsigned) { m_vertex = 0; }
    unsigned vertex(double* x, double* y)
    {
        *x = m_outline_x[m_vertex];
        *y = m_outline_y[m_vertex];
        return m_outline_cmd[m_vertex++];
    }

    // Sorts the corners by y and sets up the three edges; before the first row.
    void Prepare();

    void Generate(DeviceColor* colours, int x, int y, unsigned len);

private:
    template <int Values>
    void GenerateT(DeviceColor* colours, int x, int y, unsigned len);
    template <int Values>
    void GenerateRow(DeviceColor* colours, int x, const GouraudEdge& left, const GouraudEdge& right,
                     unsigned len) const;

    Vertex m_vertices[3];
    double m_outline_x[8];
    double m_outline_y[8];
    unsigned m_outline_cmd[8];
    unsigned m_vertex = 0;
    int m_channels;
    bool m_swap = false;
    int m_y2 = 0;  // row of the middle corner, truncated toward zero
    GouraudEdge m_edge1;
    GouraudEdge m_edge2;
    GouraudEdge m_edge3;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
