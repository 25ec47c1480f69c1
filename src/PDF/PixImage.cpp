#include "PDF/PixImage.h"

#include <leptonica/allheaders.h>

namespace mvn {
namespace PDF {

namespace {

// A Leptonica image described over the caller's rows, without a copy. The rows are detached
// again before the description is destroyed, so Leptonica never frees them.
class BorrowedPix {
public:
    BorrowedPix(int width, int height, int depth, std::uint8_t* buffer, int stride)
        : mp_pix(pixCreateHeader(width, height, depth))
    {
        if (mp_pix == nullptr) return;
        pixSetWpl(mp_pix, stride / 4);
        pixSetData(mp_pix, reinterpret_cast<l_uint32*>(buffer));
    }
    ~BorrowedPix()
    {
        if (mp_pix == nullptr) return;
        pixSetData(mp_pix, nullptr);
        pixDestroy(&mp_pix);
    }
    BorrowedPix(const BorrowedPix&) = delete;
    BorrowedPix& operator=(const BorrowedPix&) = delete;

    Pix* Get() const { return mp_pix; }

private:
    Pix* mp_pix;
};

// Leptonica keeps pixels in 32-bit words, the first pixel in the most significant byte; the
// buffers of the renderer and the image writers keep them in byte order. On a little-endian
// machine every word is swapped between the two.
void SwapWords(Pix* pix) { pixEndianByteSwap(pix); }

}  // namespace

void PixImage::CreateQuantized(int width, int height, PixImage& holder, std::uint8_t* buffer,
                               int stride, bool dither)
{
    holder.Destroy();
    BorrowedPix source(width, height, 32, buffer, stride);
    if (source.Get() == nullptr) return;
    SwapWords(source.Get());
    // Octree quantisation by population at level 4: at most 256 colours.
    holder.mp_pix = pixOctreeQuantByPopulation(source.Get(), 4, dither ? 1 : 0);
    SwapWords(source.Get());
    if (holder.mp_pix != nullptr && pixGetDepth(holder.mp_pix) != 8) {
        // Images of few colours come back with 2 or 4 bits per index; the writers take one
        // index per byte.
        Pix* wide = pixConvertTo8(holder.mp_pix, 1);
        holder.Destroy();
        holder.mp_pix = wide;
    }
    if (holder.mp_pix != nullptr) SwapWords(holder.mp_pix);
}

void PixImage::CreateBinary(int width, int height, PixImage& holder, std::uint8_t* buffer,
                            int stride, bool dither)
{
    holder.Destroy();
    BorrowedPix source(width, height, 8, buffer, stride);
    if (source.Get() == nullptr) return;
    SwapWords(source.Get());
    // Without dithering, grey values below 127 become set (black) bits.
    holder.mp_pix =
        dither ? pixDitherToBinary(source.Get()) : pixThresholdToBinary(source.Get(), 127);
    SwapWords(source.Get());
    if (holder.mp_pix == nullptr) return;
    SwapWords(holder.mp_pix);
    // A set bit is white in a one-bit grey image.
    auto* data = reinterpret_cast<std::uint8_t*>(pixGetData(holder.mp_pix));
    const std::size_t size = holder.GetDataSize();
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(~data[i]);
}

int PixImage::GetWidth() const { return mp_pix ? pixGetWidth(mp_pix) : 0; }

int PixImage::GetHeight() const { return mp_pix ? pixGetHeight(mp_pix) : 0; }

int PixImage::GetDepth() const { return mp_pix ? pixGetDepth(mp_pix) : 0; }

int PixImage::GetBytesPerLine() const { return mp_pix ? pixGetWpl(mp_pix) * 4 : 0; }

std::size_t PixImage::GetDataSize() const
{
    return mp_pix ? static_cast<std::size_t>(pixGetWpl(mp_pix)) * pixGetHeight(mp_pix) * 4 : 0;
}

const std::uint8_t* PixImage::GetData() const
{
    return mp_pix ? reinterpret_cast<const std::uint8_t*>(pixGetData(mp_pix)) : nullptr;
}

int PixImage::GetPaletteSize() const
{
    PIXCMAP* map = mp_pix ? pixGetColormap(mp_pix) : nullptr;
    return map ? pixcmapGetCount(map) : 0;
}

void PixImage::GetPaletteColor(int index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const
{
    r = g = b = 0;
    PIXCMAP* map = mp_pix ? pixGetColormap(mp_pix) : nullptr;
    if (map == nullptr || index < 0 || index >= pixcmapGetCount(map)) return;
    l_int32 rv = 0, gv = 0, bv = 0;
    if (pixcmapGetColor(map, index, &rv, &gv, &bv) != 0) return;
    r = static_cast<std::uint8_t>(rv);
    g = static_cast<std::uint8_t>(gv);
    b = static_cast<std::uint8_t>(bv);
}

void PixImage::Destroy()
{
    if (mp_pix != nullptr) pixDestroy(&mp_pix);
    mp_pix = nullptr;
}

}  // namespace PDF
}  // namespace mvn
