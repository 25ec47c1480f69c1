#pragma once
// The source vertices of a stroke: each vertex keeps its distance to the next one, and
// vertices closer than 1e-14 to their predecessor are merged, so that no segment of the
// sequence has zero length.

#include "PDF/Render/BlockVector.h"

#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

struct VertexDist {
    double x;
    double y;
    double dist;  // to the next vertex of the sequence

    static constexpr double kEpsilon = 1e-14;

    // Stores the distance to v; true when the two are distinct.
    bool Measure(const VertexDist& v)
    {
        dist = std::sqrt((v.x - x) * (v.x - x) + (v.y - y) * (v.y - y));
        const bool distinct = dist > kEpsilon;
        if (!distinct) dist = 1.0 / kEpsilon;
        return distinct;
    }
};

struct PointD {
    double x;
    double y;
};

class VertexSequence {
public:
    unsigned Size() const { return m_size; }
    void RemoveAll() { m_size = 0; }
    VertexDist& operator[](unsigned i) { return m_v[i]; }
    const VertexDist& operator[](unsigned i) const { return m_v[i]; }
    VertexDist& Last() { return m_v[m_size - 1]; }

    // Cyclic neighbours.
    const VertexDist& Prev(unsigned i) const { return m_v[(i + Size() - 1) % Size()]; }
    const VertexDist& Curr(unsigned i) const { return m_v[i]; }
    const VertexDist& Next(unsigned i) const { return m_v[(i + 1) % Size()]; }

    // Appends; first drops the last vertex when it coincides with the one before it.
    void Add(const VertexDist& v)
    {
        if (Size() > 1 && !m_v[Size() - 2].Measure(m_v[Size() - 1])) RemoveLast();
        // The block array keeps its elements; slots below its size are reused.
        if (m_size < m_v.Size())
            m_v[m_size] = v;
        else
            m_v.PushBack(v);
        ++m_size;
    }

    void ModifyLast(const VertexDist& v)
    {
        RemoveLast();
        Add(v);
    }

    void RemoveLast()
    {
        if (m_size) --m_size;
    }

    // Merges coincident trailing vertices (the last replaces its predecessor) and, for a closed
    // sequence, drops trailing vertices that coincide with the first; measures the distances.
    void Close(bool closed)
    {
        while (Size() > 1) {
            if (m_v[Size() - 2].Measure(m_v[Size() - 1])) break;
            const VertexDist t = m_v[Size() - 1];
            RemoveLast();
            ModifyLast(t);
        }
        if (closed) {
            while (Size() > 1) {
                if (m_v[Size() - 1].Measure(m_v[0])) break;
                RemoveLast();
            }
        }
    }

private:
    BlockVector<VertexDist, 6> m_v{64};
    unsigned m_size = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
