#pragma once
// mvn::PDF::PixImage: the holder through which a rendered pixel buffer is handed to Leptonica
// and the result read back: a palettised 8-bit image made by octree colour quantisation of a
// 32-bit R, G, B, A buffer, or a one-bit image made from an 8-bit grey buffer by threshold or
// dithering. Export uses it for palettised and one-bit PNG and TIFF, the converter for the pages
// of a multi-page TIFF.
//
// The holder owns the image it holds and destroys it with itself. The image's rows are in byte
// order left to right (one index per byte at depth 8, most significant bit first at depth 1),
// GetBytesPerLine bytes apart; a set bit of a one-bit image is white.

#include <cstddef>
#include <cstdint>

struct Pix;

namespace mvn {
namespace PDF {

class PixImage {
public:
    PixImage() = default;
    ~PixImage() { Destroy(); }
    PixImage(const PixImage&) = delete;
    PixImage& operator=(const PixImage&) = delete;

    // Quantises `height` rows of `width` pixels of 4 bytes R, G, B, A, `stride` bytes apart (a
    // multiple of 4), into an 8-bit image with a colour map of at most 256 entries, dithered
    // when asked. The buffer is read in place, without a copy, and left as it was. The previous
    // image of the holder is destroyed first. When Leptonica makes no image the holder stays
    // empty.
    static void CreateQuantized(int width, int height, PixImage& holder, std::uint8_t* buffer,
                                int stride, bool dither);
    // Turns `height` rows of `width` grey bytes, `stride` bytes apart (a multiple of 4), into a
    // one-bit image: by dithering, or else grey values below 127 become black.
    static void CreateBinary(int width, int height, PixImage& holder, std::uint8_t* buffer,
                             int stride, bool dither);

    // 0 or null for an empty holder.
    int GetWidth() const;
    int GetHeight() const;
    int GetDepth() const;
    int GetBytesPerLine() const;
    std::size_t GetDataSize() const;
    const std::uint8_t* GetData() const;
    // Entries of the colour map; 0 without one.
    int GetPaletteSize() const;
    // Entry `index` of the colour map; 0, 0, 0 without a colour map or outside it.
    void GetPaletteColor(int index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const;

    // Forgets the image without destroying it.
    void Reset() { mp_pix = nullptr; }
    // Destroys the image.
    void Destroy();

private:
    Pix* mp_pix = nullptr;
};

}  // namespace PDF
}  // namespace mvn
