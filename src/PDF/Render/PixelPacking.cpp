#include "PDF/Render/PixelPacking.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define MVN_PACK_SSSE3 1
#endif

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

template <bool kRGB>
void PackScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
        // Every byte of the pixel is read before any is written (d may be s).
        const std::uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = kRGB ? r : b;
        d[1] = g;
        d[2] = kRGB ? b : r;
    }
}

#ifdef MVN_PACK_SSSE3
// Four pixels a step, one shuffle each: 16 bytes are loaded and 16 stored, of which the last 4
// are the next pixels' bytes, written properly by the next step. A step is taken only while two
// more pixels follow it, so that nothing past the n pixels' 3 n bytes is written. With d at or
// before s, a step's store never reaches bytes a later step loads.
template <bool kRGB>
__attribute__((target("ssse3"))) void PackSSSE3(const std::uint8_t* s, std::uint8_t* d,
                                                std::size_t n)
{
    const __m128i order =
        kRGB ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
             : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(px, order));
    }
    PackScalar<kRGB>(s + 4 * i, d + 3 * i, n - i);
}

// One CPUID query, on first use. The compiler's own feature test (__builtin_cpu_supports)
// links a start-up routine that asks the processor a dozen questions in every process, and
// under virtualisation each question is a trip to the hypervisor.
bool HasSSSE3()
{
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
    }();
    return has;
}
#endif

}  // namespace

void PackBGRA(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool rgb)
{
#ifdef MVN_PACK_SSSE3
    if (HasSSSE3()) {
        rgb ? PackSSSE3<true>(s, d, n) : PackSSSE3<false>(s, d, n);
        return;
    }
#endif
    rgb ? PackScalar<true>(s, d, n) : PackScalar<false>(s, d, n);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
