#pragma once
// The JBIG2 (ITU-T T.88) decoder: decodes one page at a time from a byte buffer that holds a
// standalone JBIG2 file or an embedded stream as found in PDF.
//
// The decoder keeps its state in one process-wide instance and is not re-entrant: callers
// serialise whole decodes (Init ... Release) with a lock of their own.
//
//   Jbig2DecodeRecord rec;
//   Jbig2Init(rec);
//   Jbig2SetInput(data, length, rec);
//   Jbig2CheckFileHeader(rec);
//   int more = Jbig2DecodeNextPage(rec);   // rec.page_bitmap is the page, or null
//   ...
//   Jbig2Release(rec);

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Filters {
namespace JBIG2 {

struct Jbig2Bitmap;

// The page record exchanged between the caller and the decoder.
struct Jbig2DecodeRecord {
    int mode = 0;                   // 1 standalone file, 2 embedded stream
    bool random_access = true;      // file organisation (standalone files only)
    std::uint32_t page_count = 1;   // 0 when the file header leaves it unknown
    std::uint32_t page_number = 0;  // number of the page returned
    std::uint32_t page_width = 0;
    std::uint32_t page_height = 0;
    std::uint32_t x_resolution = 0;
    std::uint32_t y_resolution = 0;
    // The returned page: rows top to bottom, packed most significant bit first, 1 = black.
    // Owned by the decoder; valid until Jbig2Release.
    const Jbig2Bitmap* page_bitmap = nullptr;
    const std::uint8_t* input = nullptr;
    std::size_t input_length = 0;
    bool started = false;  // segment headers have been read
    // The rows of the page the caller shows (a PDF image's Height), 0 when not known; set after
    // Jbig2Init. A region whose height is left open takes no rows below them.
    std::uint32_t shown_rows = 0;
};

// Resets the decoder and the record. Returns 0.
int Jbig2Init(Jbig2DecodeRecord& record);
// The data to decode; nothing is copied, the buffer must outlive the decode.
void Jbig2SetInput(const std::uint8_t* data, std::size_t length, Jbig2DecodeRecord& record);
// True when the input starts with the standalone-file identification (mode 1, the file header
// is consumed); otherwise the input is an embedded stream (mode 2) and nothing is consumed.
bool Jbig2CheckFileHeader(Jbig2DecodeRecord& record);
// Processes segments up to the next end of page. Returns 1 when a page was returned and
// segments follow, 0 otherwise (record.page_bitmap tells whether a page was returned).
// Malformed or truncated data throws (a standard-library exception or mvn::Common::Exception).
int Jbig2DecodeNextPage(Jbig2DecodeRecord& record);
// Frees everything the decoder holds.
void Jbig2Release(Jbig2DecodeRecord& record);

// Access to a bitmap returned in the record.
const std::uint8_t* Jbig2BitmapData(const Jbig2Bitmap& bitmap);
std::uint32_t Jbig2BitmapStride(const Jbig2Bitmap& bitmap);

// Bounds on what one decode may allocate and compute, against hostile data. Every bitmap
// (page, region, symbol, pattern) holds at most `max_bitmap_pixels` pixels. One decode spends
// at most `work_budget` units: a unit per bitmap pixel allocated, per pixel decoded and per 8
// pixels drawn, and the memory of segment records, symbol lists and kept contexts in bits.
// The defaults take pages of about a billion pixels (and some 512 MB); decodes beyond fail.
// Process-wide; tests and fuzzing set smaller ones.
struct Jbig2Limits {
    std::uint64_t max_bitmap_pixels = std::uint64_t(1) << 31;
    std::uint64_t work_budget = std::uint64_t(1) << 32;
};
void Jbig2SetLimits(const Jbig2Limits& limits);
Jbig2Limits Jbig2GetLimits();

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
