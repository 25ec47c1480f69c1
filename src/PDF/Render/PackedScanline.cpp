#include "PDF/Render/PackedScanline.h"

#include <algorithm>

namespace mvn {
namespace PDF {
namespace Raster {

void PackedScanline::Reset(int min_x, int max_x)
{
    // One more entry than pixels for the dummy span, and some slack.
    long long n = static_cast<long long>(max_x) - min_x + 3;
    if (n < 3) n = 3;
    if (static_cast<unsigned long long>(n) > m_spans.size()) {
        m_spans.assign(static_cast<std::size_t>(n), Span{0, 0, nullptr});
        if (m_covers.size() != static_cast<std::size_t>(n))
            m_covers.assign(static_cast<std::size_t>(n), 0);
    }
    m_spans[0] = Span{0, 0, m_covers.data()};
    ResetSpans();
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
