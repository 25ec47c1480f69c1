#pragma once
// mvn::Platform::RasterDevice: an output device that receives finished pages as pixel rows,
// as a screen or a printer does: it reports its resolution and what it can take, fills
// rectangles with one colour, and stretches blocks of rows into a rectangle of its own pixels.
// Rows arrive top-down as 32-bit B, G, R, x, 24-bit B, G, R, 8-bit palette indices (with a
// 256-entry palette) or run-length encoded 8-bit data (the BMP RLE8 encoding).
//
// RecordingRasterDevice keeps every call for inspection.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
namespace Platform {

class RasterDevice {
public:
    // Row formats of StretchBlit.
    enum Format { e_bgrx32 = 0, e_bgr24 = 1, e_index8 = 2, e_rle8 = 3 };

    struct Caps {
        int dpi_x = 96;            // pixels per inch across
        int dpi_y = 96;            // pixels per inch down
        bool stretch_blit = true;  // takes StretchBlit at all
        bool rle = false;          // takes run-length encoded rows
        int colors = 0;            // colours of a palette device (2 for monochrome), else 0
        int planes = 1;
        int bits_per_pixel = 32;
    };

    virtual ~RasterDevice();

    virtual Caps GetCaps() const = 0;
    // Fills the rectangle (device pixels, right and bottom excluded) with one colour.
    virtual void FillRect(int left, int top, int right, int bottom, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b) = 0;
    // Stretches `height` rows of `width` pixels into the rectangle at (x, y) of size w x h.
    // `data` holds `size` bytes: rows `stride` bytes apart (RLE8 data is one stream);
    // `palette` holds 256 entries of R, G, B for the 8-bit formats. Returns the number of rows
    // taken, or 0 when the device failed.
    virtual int StretchBlit(int x, int y, int w, int h, const std::uint8_t* data, std::size_t size,
                            int width, int height, int stride, Format format,
                            const std::uint8_t* palette) = 0;
};

// A device that keeps what it receives; its capabilities and its answers are set by the
// caller.
class RecordingRasterDevice : public RasterDevice {
public:
    struct Fill {
        int left, top, right, bottom;
        std::uint8_t r, g, b;
    };
    struct Blit {
        int x, y, w, h;
        int width, height, stride;
        Format format;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> palette;  // empty without a palette
    };

    Caps GetCaps() const override { return caps; }
    void FillRect(int left, int top, int right, int bottom, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b) override;
    int StretchBlit(int x, int y, int w, int h, const std::uint8_t* data, std::size_t size,
                    int width, int height, int stride, Format format,
                    const std::uint8_t* palette) override;

    Caps caps;
    // StretchBlit answers this many rows (-1: the rows it was given).
    int rows_answer = -1;
    std::vector<Fill> fills;
    std::vector<Blit> blits;
};

// Encodes 8-bit rows (top-down, `stride` bytes apart) as BMP RLE8 data of a bottom-up bitmap:
// runs of up to 255 equal bytes, literal groups of 3 to 255 bytes padded to an even length,
// an end-of-line marker after each row and an end-of-bitmap marker.
std::vector<std::uint8_t> EncodeRle8(const std::uint8_t* rows, int width, int height, int stride);
// Decodes RLE8 data into `height` bottom-up rows of `width` bytes (top row first in the
// result); false for malformed data.
bool DecodeRle8(const std::uint8_t* data, std::size_t size, int width, int height,
                std::vector<std::uint8_t>& rows);

}  // namespace Platform
}  // namespace mvn
