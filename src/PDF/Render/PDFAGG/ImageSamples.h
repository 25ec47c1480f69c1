#pragma once
// The sample layouts the page renderer decodes sampled images into before its span generators
// read them, and the choice of layout for an image:
//
// | layout      | used for                                                  | bytes per pixel |
// |-------------|-----------------------------------------------------------|-----------------|
// | keyed       | images with a colour key                                  | C + 1 (alpha)   |
// | packed bits | 1-bit gray, Separation and Indexed images without key     | 1 bit           |
// | gray byte   | gray images of more bits (and spot-plane Separation ones) | 1               |
// | device      | all others                                                | C               |
//
// C is the spot-plane count K when the image's colorants go to spot planes, else the target's
// colour channel count T (3 blue, green, red; 4 inks as complements; 1 gray).
//
// Also the reduction of images and masks drawn many times smaller than their samples: the
// factors chosen and the block means computed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {

class ColorSpace;

enum ImageLayout : std::uint8_t {
    e_layout_keyed = 0,
    e_layout_bits = 1,
    e_layout_gray = 2,
    e_layout_device = 3
};

struct ImageLayoutChoice {
    ImageLayout layout = e_layout_device;
    int k = 0;                      // spot planes the samples carry
    int c = 0;                      // colour bytes per pixel (k, or else the target's T)
    int pixel_bytes = 0;            // bytes per pixel (0 for packed bits)
    std::uint64_t row_bytes = 0;    // R
    std::uint64_t total_bytes = 0;  // N = R x h
};

// Integer factors by which an image or mask drawn much smaller is reduced before it is
// resampled: each block of x by y samples becomes one sample, their mean (a one-bit mask's one
// byte of coverage).
struct MaskReduction {
    int x = 1;
    int y = 1;
    bool IsNone() const { return x == 1 && y == 1; }
};

// The reduction of a w x h image whose unit square spans device_x and device_y pixels along
// its two sides: along each side where at least four samples per device pixel remain, by at
// most max_factor, so that resampling still averages several reduced samples into each pixel.
MaskReduction ChooseSampleReduction(std::int64_t w, std::int64_t h, double device_x,
                                    double device_y, std::int64_t max_factor);

// The reduction of a w x h one-bit mask drawn as for ChooseSampleReduction (factors of at most
// 2047). Masks of less than 1 MiB of packed samples are read as they are unless `limited` (the
// resampling filter could not reach over each pixel's whole footprint in the full samples); a
// larger one is always reduced, so that the coverage held stays small and close to that of the
// full samples.
MaskReduction ChooseMaskReduction(std::int64_t w, std::int64_t h, double device_x, double device_y,
                                  bool limited = false);

// A part of an image reduced by integer factors: the reduced columns [x, x + w) and rows
// [y, y + h).
struct ReducedPart {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
};

// Writes the block means of `part` of a width x rows image of `pixel` bytes a pixel (rows
// `stride` bytes apart) reduced by r, each byte of a pixel apart, rounded: part.w pixels a row
// into `dest`. The blocks of the last column and row hold the samples that remain. With
// alpha_index >= 0 a pixel whose byte there is 0 counts 255 for each byte before it (its
// colours read as complements add nothing).
void ReducePixels(const std::uint8_t* src, std::size_t stride, int pixel, std::int64_t width,
                  std::int64_t rows, const MaskReduction& r, const ReducedPart& part,
                  int alpha_index, std::uint8_t* dest);

// The mean level of n one-bit samples, `set` of them set bits, a set bit counting as level_set
// and a clear one as level_clear, rounded.
std::uint8_t MeanLevel(std::uint64_t set, std::uint64_t n, std::uint8_t level_set,
                       std::uint8_t level_clear);

// The same for one-bit samples (rows padded to whole bytes): one byte per block, the mean of
// its levels, a set bit counting as level_set and a clear one as level_clear.
void ReduceBits(const std::uint8_t* src, std::size_t stride, std::int64_t width, std::int64_t rows,
                const MaskReduction& r, const ReducedPart& part, std::uint8_t level_set,
                std::uint8_t level_clear, std::uint8_t* dest);

// The block means of ReducePixels and ReduceBits made row by row as an image's samples are read,
// without holding them: the blocks [first_block, first_block + blocks) of each block row of
// width-sample rows, samples of `pixel` bytes (0: one-bit samples, rows padded to whole bytes,
// read as levels). The means are those the two functions give.
class RowReduction {
public:
    // alpha_index as for ReducePixels, the levels as for ReduceBits.
    RowReduction(const MaskReduction& r, std::int64_t width, std::int64_t first_block,
                 std::int64_t blocks, int pixel, int alpha_index = -1, std::uint8_t level_set = 255,
                 std::uint8_t level_clear = 0);

    // Adds a row of samples (the whole row), `times` times over, to the block row under way.
    void Add(const std::uint8_t* row, std::int64_t times = 1);
    // The rows added to the block row under way.
    std::int64_t GetRows() const { return m_rows; }
    // Writes the means of the block row under way (blocks x max(pixel, 1) bytes), its last
    // block holding the samples that remain, and starts the next one.
    void Write(std::uint8_t* dest);
    // The same with the totals the means are made of: the sum of each byte of a block's
    // samples (as the means count them), or its set bits (one-bit samples).
    void WriteTotals(std::uint32_t* dest);

private:
    // Calls put(block, set bits) for each block of the block row under way (one-bit samples),
    // or put(byte, total, samples) for each byte of its blocks, and starts the next block row.
    template <class Put>
    void PutBits(Put&& put);
    template <class Put>
    void PutSums(Put&& put);

    MaskReduction m_r;
    std::int64_t m_width;
    std::int64_t m_first_block;
    std::int64_t m_blocks;
    int m_pixel;
    int m_alpha_index;
    std::uint8_t m_level_set;
    std::uint8_t m_level_clear;
    std::int64_t m_x_begin;
    std::int64_t m_x_end;
    std::int64_t m_rows = 0;
    // The sums of each byte of the columns read (pixels): 16 bits while a block holds at most
    // 257 rows, else 32.
    std::vector<std::uint16_t> m_sums16;
    std::vector<std::uint32_t> m_sums;
    std::vector<std::uint64_t> m_set;  // set bits of each block (one-bit samples)
};

// The layout of a w x h image in `cs` with bits per component `bpc`, a colour key or not, and
// `spot_planes` (S) planes the colour space is drawn into, for a target of t channels. Without
// raw_samples (JPEG 2000 images, whose decoded stream may carry channels of the codestream's
// own, an alpha channel for one) the packed-bit and gray-byte layouts, which read the stream
// as it is, give way to the device layout, which goes through the colour converters.
ImageLayoutChoice ChooseImageLayout(const ColorSpace& cs, int bpc, bool keyed, int spot_planes,
                                    int t, std::int64_t w, std::int64_t h, bool raw_samples = true);

}  // namespace PDF
}  // namespace mvn
