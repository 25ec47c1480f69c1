/*
 * Computes the size of packed image rows, saturating instead of wrapping, and gives the interface
 * its destructor.
 */
#include "PDF/ImageBase.h"

#include <limits>

namespace mvn::PDF {

ImageBase::~ImageBase() = default;

std::int64_t ImageDataSize(std::int64_t components, std::int64_t bits, std::int64_t width,
                           std::int64_t height)
{
    if (components < 1 || bits < 1 || width < 1 || height < 1) return 0;
    constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
    std::int64_t row_bits = 0;
    std::int64_t size = 0;
    // Rows round up to whole bytes before multiplying: 3 x 1 bit x 5 columns is 15 bits, 2 bytes.
    if (__builtin_mul_overflow(components, bits, &row_bits) ||
        __builtin_mul_overflow(row_bits, width, &row_bits) || row_bits > k_max - 7 ||
        __builtin_mul_overflow((row_bits + 7) / 8, height, &size))
        return k_max;
    return size;
}

}  // namespace mvn::PDF
