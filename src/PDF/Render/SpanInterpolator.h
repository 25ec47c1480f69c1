#pragma once
// Linear interpolator of pixel positions along a span: the two ends of a run are transformed
// exactly by an affine matrix (device pixels to the generator's space) and the positions
// between them are stepped in integers, in 1/256 pixel. Span generators begin it at the centre
// of the first pixel of every run and advance it once per pixel.
//
// Positions are limited to +-kMaxPosition (about 2 million pixels), and a matrix that yields a
// non-finite position gives 0, so that no integer conversion overflows whatever the matrix.

#include "Common/Matrix2D.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class SpanInterpolator {
public:
    static constexpr int kSubpixelShift = 8;
    static constexpr int kSubpixelScale = 1 << kSubpixelShift;
    static constexpr int kSubpixelMask = kSubpixelScale - 1;
    static constexpr int kMaxPosition = 1 << 29;

    // The matrix must outlive the interpolator.
    explicit SpanInterpolator(const Common::Matrix2D& matrix) : mp_matrix(&matrix) {}

    const Common::Matrix2D& GetMatrix() const { return *mp_matrix; }
    void SetMatrix(const Common::Matrix2D& matrix) { mp_matrix = &matrix; }

    // Starts a run of len pixels at (x, y) (device pixels, usually a pixel centre).
    void Begin(double x, double y, unsigned len)
    {
        double tx = x;
        double ty = y;
        mp_matrix->Mult(tx, ty);
        const int x1 = ToSubpixel(tx);
        const int y1 = ToSubpixel(ty);
        tx = x + len;
        ty = y;
        mp_matrix->Mult(tx, ty);
        m_x.Init(x1, ToSubpixel(tx), static_cast<int>(len));
        m_y.Init(y1, ToSubpixel(ty), static_cast<int>(len));
    }

    // The position of the current pixel in 1/256 pixel.
    int GetX() const { return m_x.m_y; }
    int GetY() const { return m_y.m_y; }

    // On to the next pixel.
    void Next()
    {
        m_x.Step();
        m_y.Step();
    }
    // On to the next pixel for generators that read only x (GetY is then stale).
    void NextX() { m_x.Step(); }

    // A coordinate in 1/256 pixel, rounded half away from zero and limited.
    static int ToSubpixel(double v)
    {
        double p = v * kSubpixelScale;
        if (!(p == p)) return 0;
        if (p >= kMaxPosition) return kMaxPosition;
        if (p <= -kMaxPosition) return -kMaxPosition;
        return static_cast<int>(p < 0 ? p - 0.5 : p + 0.5);
    }

private:
    // Steps from y1 toward y2 in count equal integer steps, spreading the remainder (the
    // forward-adjusted line of a digital differential analyser).
    struct Line {
        void Init(int y1, int y2, int count)
        {
            m_cnt = count <= 0 ? 1 : count;
            m_lft = (y2 - y1) / m_cnt;
            m_rem = (y2 - y1) % m_cnt;
            m_mod = m_rem;
            m_y = y1;
            if (m_mod <= 0) {
                m_mod += count;
                m_rem += count;
                --m_lft;
            }
            m_mod -= count;
        }
        void Step()
        {
            m_mod += m_rem;
            m_y += m_lft;
            if (m_mod > 0) {
                m_mod -= m_cnt;
                ++m_y;
            }
        }
        int m_cnt = 1;
        int m_lft = 0;
        int m_rem = 0;
        int m_mod = 0;
        int m_y = 0;
    };

    const Common::Matrix2D* mp_matrix;
    Line m_x;
    Line m_y;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
