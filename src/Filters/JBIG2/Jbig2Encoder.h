#pragma once
// JBIG2 encoding of 1-bit pages for embedding in PDF (the JBIG2Decode filter's data): the
// operations the save-time re-encoding drives (create a context, add pages, complete the pages
// into the shared globals data, produce each page's data, destroy the context), and the
// lossless encoder behind them.
//
//   std::unique_ptr<Jbig2Encoder> enc = Jbig2Encoder::Create(params);
//   enc->AddPage(page0);
//   enc->AddPage(page1);
//   std::vector<std::uint8_t> globals = enc->PagesComplete();
//   std::vector<std::uint8_t> data0 = enc->ProducePage(0, 0, 0);

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvn {
namespace Filters {
namespace JBIG2 {

// A 1-bit page handed to the encoder: rows top to bottom, each `stride` bytes (a multiple of
// 4: rows padded to 32-bit words), pixels packed most significant bit first, 1 = black. Bits
// past the width are ignored (read as 0).
struct Jbig2PageBits {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> bits;

    // A white page of the given size with 32-bit padded rows.
    static Jbig2PageBits Make(std::uint32_t width, std::uint32_t height);
    std::uint8_t* Row(std::uint32_t y) { return bits.data() + std::size_t(y) * stride; }
    const std::uint8_t* Row(std::uint32_t y) const { return bits.data() + std::size_t(y) * stride; }
};

// Parameters of an encoding context. The classification parameters (threshold, weight) steer
// the grouping of similar shapes into a shared symbol dictionary; an encoder that codes every
// page as one lossless generic region keeps them but does not use them.
struct Jbig2EncodeParams {
    float threshold = 0.85f;
    float weight = 0.5f;
    int x_resolution = 0;
    int y_resolution = 0;
    bool full_headers = false;  // standalone file form; false: the embedded stream form
    bool refine = false;
};

class Jbig2Encoder {
public:
    virtual ~Jbig2Encoder();
    // A new context: from the installed factory, else the lossless generic-region encoder.
    static std::unique_ptr<Jbig2Encoder> Create(const Jbig2EncodeParams& params);
    // Installs another encoder (null: the built-in one); process-wide.
    using Factory = std::unique_ptr<Jbig2Encoder> (*)(const Jbig2EncodeParams& params);
    static void SetFactory(Factory factory);

    // Adds the next page (copied).
    virtual void AddPage(const Jbig2PageBits& page) = 0;
    // Ends the adding of pages and answers the data shared by all pages (the globals stream's
    // bytes; may be empty).
    virtual std::vector<std::uint8_t> PagesComplete() = 0;
    // The segment data of page `index` (from 0 in the order added). A resolution of 0 leaves
    // the page's resolution unknown.
    virtual std::vector<std::uint8_t> ProducePage(std::size_t index, int x_resolution,
                                                  int y_resolution) = 0;
};

// The segment data of one embedded-stream page holding `page` as a lossless generic region
// (template 0 with the standard adaptive pixels, typical prediction on): a page information
// segment and an immediate lossless generic region segment, numbered from `first_segment`.
std::vector<std::uint8_t> Jbig2EncodeGenericPage(const Jbig2PageBits& page,
                                                 std::uint32_t first_segment, int x_resolution,
                                                 int y_resolution);

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
