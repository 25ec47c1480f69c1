#pragma once
// Vertex source over path data: an array of segment codes with a parallel array of
// coordinates. Codes: 1 move-to (x, y), 2 line-to (x, y), 3 cubic curve (three points, each
// given as an e_cmd_curve4 vertex), 5 rectangle (x, y, width, height: a closed four-point
// polygon), 6 close. Code 7 is passed over with two coordinates; 0, 4 and any other code end
// the path, and so does a segment whose coordinates would reach past the coordinate array.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class PathDataSource {
public:
    PathDataSource() = default;

    // Binds the source to path data (not copied) and rewinds it.
    void Attach(const std::uint8_t* ops, std::size_t op_count, const double* coords,
                std::size_t coord_count);

    // Binds the source to a path element's data through its four path accessors.
    template <class PathElement>
    void Attach(PathElement& e)
    {
        Attach(reinterpret_cast<const std::uint8_t*>(e.GetPathTypes()),
               static_cast<std::size_t>(e.GetPathTypesCount()), e.GetPathPoints(),
               static_cast<std::size_t>(e.GetPathPointsCount()));
    }

    void rewind(unsigned path_id = 0);
    unsigned vertex(double* x, double* y);

private:
    // Takes count coordinates when they are there.
    bool Take(std::size_t count, const double*& at);
    unsigned Stop();

    const std::uint8_t* m_ops_begin = nullptr;
    const std::uint8_t* m_ops_end = nullptr;
    const double* m_coords_begin = nullptr;
    const double* m_coords_end = nullptr;
    const std::uint8_t* m_op = nullptr;
    const double* m_coord = nullptr;
    // A segment of several vertices in progress: the vertices still to come and its data.
    unsigned m_pending = 0;
    std::uint8_t m_pending_code = 0;
    double m_rect[4] = {};
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
