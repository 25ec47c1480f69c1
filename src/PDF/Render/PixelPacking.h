#pragma once
// Four-byte B G R A pixels packed into three-byte ones, the alpha byte dropped; runs of
// transparent or opaque pixels and of zero bytes found many at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mvn {
namespace PDF {
namespace Raster {

// Packs n pixels from s into d as R G B (rgb) or B G R. d may be s itself or lie before it (rows
// shrinking in place); other overlaps are not allowed.
void PackBGRA(const std::uint8_t* s, std::uint8_t* d, std::size_t n, bool rgb);

// The number of pixels from `s` on, at most `n`, whose alpha (the fourth byte) is kAlpha (255
// or 0); sixteen pixels are tested at a time where SSE2 is there (the empty parts of a page are
// most of its pixels), then two.
template <unsigned kAlpha>
inline int AlphaRun(const std::uint8_t* s, int n)
{
    static_assert(kAlpha == 0 || kAlpha == 255);
    constexpr std::uint64_t kAlphas =
        std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;
    constexpr std::uint64_t kWanted = kAlpha ? kAlphas : 0;
    int i = 0;
#ifdef __SSE2__
    {
        const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i wanted = kAlpha ? alphas : _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const auto* p = reinterpret_cast<const __m128i*>(s + 4 * i);
            // The alpha bytes of all sixteen: AND (all 255) or OR (all 0) of four loads.
            __m128i v = _mm_loadu_si128(p);
            for (int k = 1; k < 4; ++k) {
                const __m128i w = _mm_loadu_si128(p + k);
                v = kAlpha ? _mm_and_si128(v, w) : _mm_or_si128(v, w);
            }
            v = _mm_and_si128(v, alphas);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)) != 0xFFFF) break;
        }
    }
#endif
    for (; i + 2 <= n; i += 2) {
        std::uint64_t pair;
        std::memcpy(&pair, s + 4 * i, 8);
        if ((pair & kAlphas) != kWanted) break;
    }
    while (i < n && s[4 * i + 3] == kAlpha) ++i;
    return i;
}

// The number of zero bytes from `s` on, at most `n`; sixteen are tested at a time where SSE2
// is there, then eight.
inline int ZeroRun(const std::uint8_t* s, int n)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0xFFFF) break;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (word != 0) break;
    }
    while (i < n && s[i] == 0) ++i;
    return i;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn
