#include "Filters/PNGCompress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Common/LargeAllocator.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Platform/Processors.h"

namespace mvn {
namespace Filters {
namespace PNG {

namespace {

constexpr const char* kFunction = "mvn::Filters::PNG::PNGCompress";

// The largest width and height written, as libpng's default limits.
constexpr std::uint32_t kMaxSide = 1000000;
// Filtered bytes deflated by one worker at a time (one block of rows).
constexpr std::size_t kBlockBytes = 64 * 1024;
// The deflate window: the bytes before a block that its worker uses as dictionary.
constexpr std::size_t kWindow = 32 * 1024;
// Filtered bytes deflated by libdeflate as one stream of their own (one segment of rows): a
// segment starts without the window before it, so segments are larger than zlib's blocks.
constexpr std::size_t kSegmentBytes = 512 * 1024;
// The level at which a segment's two filterings are compared: the fastest levels find too few
// of the repeated glyphs that keep rows of text unfiltered, level 6 ranks the two as level 9
// does on rendered pages, at a fraction of its time.
constexpr int kTrialLevel = 6;
// The sample of a segment the two are compared on: groups of kTrialRows rows, one group in
// kTrialEvery (neighbouring rows kept together for the filters and matches between them).
constexpr std::size_t kTrialRows = 8;
constexpr std::size_t kTrialEvery = 32;
// Images with fewer filtered bytes are deflated on the calling thread alone.
constexpr std::size_t kThreadedBytes = 256 * 1024;
// Bytes of one IDAT chunk written from the libdeflate stream.
constexpr std::size_t kChunkBytes = 1 << 20;

[[noreturn]] void ModuleError()
{
    MVN_ASSERT(false, kFunction, "Error in PNG module");
    std::abort();  // not reached
}

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    int bit_depth;
    int color_type;     // PNG colour type
    int channels;       // samples per pixel
    std::size_t row;    // bytes of one unfiltered row
    std::size_t pixel;  // bytes of one pixel for the filters (at least 1)
    bool adaptive;      // rows filtered with the best of the five filters
};

// The PNG colour type of a pixel format and its number of samples.
void ColorType(int pixel_format, int& color_type, int& channels)
{
    switch (pixel_format) {
    case e_gray_alpha: color_type = 4, channels = 2; return;
    case e_rgb: color_type = 2, channels = 3; return;
    case e_rgb_alpha: color_type = 6, channels = 4; return;
    case e_palette: color_type = 3, channels = 1; return;
    default: color_type = 0, channels = 1; return;
    }
}

bool ValidDepth(int color_type, int depth)
{
    switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
    }
}

// The image header, checked as libpng checks it; anything it would refuse is a module error
// before a row is read.
Header MakeHeader(int height, int width, int bit_depth, const std::uint8_t* palette,
                  int palette_count, int pixel_format)
{
    Header h{};
    ColorType(pixel_format, h.color_type, h.channels);
    if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > kMaxSide ||
        static_cast<std::uint32_t>(height) > kMaxSide || !ValidDepth(h.color_type, bit_depth))
        ModuleError();
    if (h.color_type == 3 &&
        (palette == nullptr || palette_count < 1 || palette_count > (1 << bit_depth)))
        ModuleError();
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.bit_depth = bit_depth;
    const std::size_t bits = static_cast<std::size_t>(h.channels) * bit_depth;
    h.row = (static_cast<std::size_t>(width) * bits + 7) / 8;
    h.pixel = std::max<std::size_t>(1, bits / 8);
    // As libpng: palette images and images of less than 8 bits are not filtered.
    h.adaptive = h.color_type != 3 && bit_depth >= 8;
    return h;
}

void PutBE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
void WriteChunk(FilterWriter& writer, const char* type, const std::uint8_t* data, std::size_t n)
{
    std::uint8_t head[8];
    PutBE(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n > 0) crc = crc32_z(crc, data, n);
    std::uint8_t tail[4];
    PutBE(tail, static_cast<std::uint32_t>(crc));
    writer.WriteBuffer(head, 8);
    if (n > 0) writer.WriteBuffer(data, n);
    writer.WriteBuffer(tail, 4);
}

// Signature, IHDR, pHYs and PLTE.
void WriteHead(FilterWriter& writer, const Header& h, const std::uint8_t* palette,
               int palette_count, double resolution)
{
    static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    writer.WriteBuffer(kSignature, 8);
    std::uint8_t ihdr[13];
    PutBE(ihdr, h.width);
    PutBE(ihdr + 4, h.height);
    ihdr[8] = static_cast<std::uint8_t>(h.bit_depth);
    ihdr[9] = static_cast<std::uint8_t>(h.color_type);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    WriteChunk(writer, "IHDR", ihdr, sizeof ihdr);
    std::uint8_t phys[9] = {};
    if (resolution > 0) {
        // Pixels per metre; PNG allows at most 2^31 - 1.
        const double ppm = std::floor(resolution * 39.37 + 0.5);
        const std::uint32_t v = ppm >= 2147483647.0 ? 2147483647u : static_cast<std::uint32_t>(ppm);
        PutBE(phys, v);
        PutBE(phys + 4, v);
        phys[8] = 1;  // metre
    }
    WriteChunk(writer, "pHYs", phys, sizeof phys);
    if (h.color_type == 3)
        WriteChunk(writer, "PLTE", palette, static_cast<std::size_t>(palette_count) * 3);
}

// The filter cost of a row as libpng counts it: each byte as a signed value, its magnitude.
inline std::uint32_t Cost(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t Paeth(int a, int b, int c)
{
    // The predictor nearest to a + b - c, without branches so that the loops vectorise.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// A row is filtered only when its filter makes the sum of magnitudes this many times smaller
// than the row's own bytes give. Rendered pages are mostly flat paint and text, where rows
// left as they are compress best (a glyph repeats along its line, which the differences to
// the row above or the pixel before hide), while photographs and gradients shrink tenfold
// and more under their best filter.
constexpr std::uint64_t kFilterGain = 10;

// The sums of magnitudes of a row under the five filters (None, Sub, Up, Average, Paeth).
void FilterCosts(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                 std::uint32_t cost[5])
{
    std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    const std::size_t lead = std::min(bpp, n);
    for (std::size_t i = 0; i < lead; ++i) {
        const int x = cur[i], b = prev[i];
        c0 += Cost(static_cast<std::uint8_t>(x));
        c1 += Cost(static_cast<std::uint8_t>(x));
        c2 += Cost(static_cast<std::uint8_t>(x - b));
        c3 += Cost(static_cast<std::uint8_t>(x - (b >> 1)));
        c4 += Cost(static_cast<std::uint8_t>(x - b));
    }
    for (std::size_t i = lead; i < n; ++i) {
        const int x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        c0 += Cost(static_cast<std::uint8_t>(x));
        c1 += Cost(static_cast<std::uint8_t>(x - a));
        c2 += Cost(static_cast<std::uint8_t>(x - b));
        c3 += Cost(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
        c4 += Cost(static_cast<std::uint8_t>(x - Paeth(a, b, c)));
    }
    cost[0] = c0;
    cost[1] = c1;
    cost[2] = c2;
    cost[3] = c3;
    cost[4] = c4;
}

// Writes the row filtered by `filter` into out[0..n].
void ApplyFilter(int filter, const std::uint8_t* cur, const std::uint8_t* prev, std::uint8_t* out,
                 std::size_t n, std::size_t bpp)
{
    const std::size_t lead = std::min(bpp, n);
    switch (filter) {
    case 0: std::memcpy(out, cur, n); break;
    case 1:
        std::memcpy(out, cur, lead);
        for (std::size_t i = lead; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < lead; ++i)
            out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
        for (std::size_t i = lead; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        for (std::size_t i = lead; i < n; ++i)
            out[i] =
                static_cast<std::uint8_t>(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

// The filters of one row: `libpng` is libpng's choice among the five (the smallest sum of the
// bytes' magnitudes, the earlier filter on a tie), `own` keeps filter None unless that choice's
// sum is below a kFilterGain-th of None's. `prev` is the row above (zeros for the first row).
void ChooseFilters(const Header& h, const std::uint8_t* cur, const std::uint8_t* prev, int& own,
                   int& libpng)
{
    const std::size_t n = h.row;
    int best = 0;
    if (!h.adaptive) {
        best = 0;
    } else if (std::memcmp(cur, prev, n) == 0) {
        // A row repeating the one above: Up makes it zeros (sum 0), and only a row of zeros
        // (for which None and Sub cost 0 too, None first) chooses otherwise.
        best = std::all_of(cur, cur + n, [](std::uint8_t v) { return v == 0; }) ? 0 : 2;
    } else {
        std::uint32_t cost[5];
        FilterCosts(cur, prev, n, h.pixel, cost);
        for (int f = 1; f < 5; ++f) {
            if (cost[f] < cost[best]) best = f;
        }
        libpng = best;
        own = static_cast<std::uint64_t>(cost[best]) * kFilterGain >= cost[0] ? 0 : best;
        return;
    }
    own = libpng = best;
}

// Filters one row into out[0..row] (the filter byte first).
void FilterRow(const Header& h, int filter, const std::uint8_t* cur, const std::uint8_t* prev,
               std::uint8_t* out)
{
    out[0] = static_cast<std::uint8_t>(filter);
    ApplyFilter(filter, cur, prev, out + 1, h.row, h.pixel);
}

// Filters rows [first, last) of `rows` (each `stride` bytes apart) into `out` by our own
// choice and, when `libpng` is given, into it by libpng's choice too; true when the two choices
// differ in some row.
bool FilterRows(const Header& h, const std::uint8_t* rows, std::size_t stride, std::size_t first,
                std::size_t last, std::uint8_t* out, std::uint8_t* libpng = nullptr)
{
    const std::vector<std::uint8_t> zeros(first == 0 ? h.row : 0, 0);
    const std::size_t line = h.row + 1;
    bool differ = false;
    for (std::size_t y = first; y < last; ++y, out += line) {
        const std::uint8_t* prev = y == 0 ? zeros.data() : rows + (y - 1) * stride;
        const std::uint8_t* cur = rows + y * stride;
        int own = 0, theirs = 0;
        ChooseFilters(h, cur, prev, own, theirs);
        FilterRow(h, own, cur, prev, out);
        if (!libpng) continue;
        if (theirs == own) {
            std::memcpy(libpng, out, line);
        } else {
            FilterRow(h, theirs, cur, prev, libpng);
            differ = true;
        }
        libpng += line;
    }
    return differ;
}

// Writes a zlib stream as IDAT chunks, one piece at a time.
class IdatWriter {
public:
    explicit IdatWriter(FilterWriter& writer) : m_writer(writer) {}
    void Put(const std::uint8_t* data, std::size_t n)
    {
        while (n > 0) {
            const std::size_t piece = std::min(n, kChunkBytes);
            WriteChunk(m_writer, "IDAT", data, piece);
            data += piece;
            n -= piece;
        }
    }

private:
    FilterWriter& m_writer;
};

// One block of rows of the threaded deflater and what its worker made of it.
struct Block {
    std::size_t first = 0;  // rows [first, last)
    std::size_t last = 0;
    std::vector<std::uint8_t> out;  // raw deflate data, ending on a byte boundary
    uLong adler = 1;                // of the block's filtered bytes
    std::size_t length = 0;         // filtered bytes
    bool done = false;
    bool failed = false;
};

// Deflates the rows of one block at level 9 with the window before it as dictionary: the
// blocks joined in order make one deflate stream (each but the last ends with a sync flush).
void DeflateBlock(const Header& h, const std::uint8_t* rows, std::size_t stride, Block& block,
                  bool last)
{
    const std::size_t line = h.row + 1;
    // The window before the block: enough rows above it, filtered again.
    const std::size_t window_rows = std::min(block.first, (kWindow + line - 1) / line);
    const std::size_t from = block.first - window_rows;
    std::vector<std::uint8_t> filtered((block.last - from) * line);
    FilterRows(h, rows, stride, from, block.last, filtered.data());
    const std::size_t dictionary = std::min(window_rows * line, kWindow);
    const std::uint8_t* data = filtered.data() + window_rows * line;
    block.length = (block.last - block.first) * line;
    block.adler = adler32_z(1, data, block.length);

    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        block.failed = true;
        return;
    }
    if (dictionary > 0) deflateSetDictionary(&z, data - dictionary, static_cast<uInt>(dictionary));
    block.out.resize(deflateBound(&z, block.length) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(block.length);
    z.next_out = block.out.data();
    z.avail_out = static_cast<uInt>(block.out.size());
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    block.failed = last ? result != Z_STREAM_END : result != Z_OK || z.avail_in != 0;
    block.out.resize(block.out.size() - z.avail_out);
    deflateEnd(&z);
}

// Makes the raw deflate stream in `out` one that another can follow: the final-block bit of
// its last block is cleared and, unless the last block ends on a byte boundary, an empty stored
// block takes the stream to one. The blocks are found by inflating the stream (zlib stops at
// each block boundary with Z_BLOCK and tells where it is to the bit); false when the stream
// does not inflate.
bool MakeJoinable(std::vector<std::uint8_t>& out)
{
    z_stream z{};
    if (out.empty() || inflateInit2(&z, -15) != Z_OK) return false;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::uint8_t sink[16384];  // the inflated bytes are not wanted
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(out.size());
    // The first block's header starts at the first bit.
    bool last = out[0] & 1;
    out[0] &= 0xFE;
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int result = inflate(&z, Z_BLOCK);
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        if (result == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out != 0) return false;
        if (!(z.data_type & 128)) continue;  // not at a block boundary yet
        if (last) break;                     // the end of the block that was last
        if (z.avail_in == 0 && (z.data_type & 7) == 0) return false;  // no next block
        // The next block's header begins at the first unused bit of the last byte read, or
        // at the next byte when every bit of it was used.
        const int unused = z.data_type & 7;
        std::uint8_t& byte = unused ? z.next_in[-1] : z.next_in[0];
        const std::uint8_t bit = static_cast<std::uint8_t>(unused ? 0x100 >> unused : 1);
        last = byte & bit;
        byte = static_cast<std::uint8_t>(byte & ~bit);
    }
    // Bytes after the last block are not part of the stream.
    const int unused = z.data_type & 7;
    out.resize(static_cast<std::size_t>(z.next_in - out.data()));
    if (unused == 0) return true;
    out.back() = static_cast<std::uint8_t>(out.back() & ((0x100 >> unused) - 1));
    // An empty stored block: three header bits of zero, zero bits to the byte boundary, then
    // LEN 0 and NLEN 0xFFFF. The header spills into a further byte when fewer than three bits
    // are left.
    if (unused < 3) out.push_back(0);
    for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(b);
    return true;
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// This thread's libdeflate compressor at level 9, or at kTrialLevel for `trial` (each kept for
// the thread's next segments); null when there is no memory for it.
libdeflate_compressor* ThreadCompressor(bool trial)
{
    thread_local Compressor best(nullptr, &libdeflate_free_compressor);
    thread_local Compressor fast(nullptr, &libdeflate_free_compressor);
    Compressor& c = trial ? fast : best;
    if (!c) c.reset(libdeflate_alloc_compressor(trial ? kTrialLevel : 9));
    return c.get();
}

// Filters the rows of a segment into `filtered`. Photographs and gradients beside white (rows
// through pictures on a page) shrink most under libpng's own filter choice, while rows of text
// keep their bytes unfiltered (kFilterGain): a segment whose rows the two choices filter
// differently is filtered both ways and keeps the way whose sample libdeflate makes smaller at
// kTrialLevel. False when there is no memory for the trial's compressor.
bool FilterSegment(const Header& h, const std::uint8_t* rows, std::size_t stride,
                   const Block& block, std::vector<std::uint8_t>& filtered)
{
    if (!h.adaptive) {
        FilterRows(h, rows, stride, block.first, block.last, filtered.data());
        return true;
    }
    std::vector<std::uint8_t> other(filtered.size());
    if (!FilterRows(h, rows, stride, block.first, block.last, filtered.data(), other.data()))
        return true;
    libdeflate_compressor* fast = ThreadCompressor(true);
    if (!fast) return false;
    // The two are compared on a sample: every kTrialEvery-th group of kTrialRows rows.
    const std::size_t line = h.row + 1;
    const std::size_t count = block.last - block.first;
    std::vector<std::uint8_t> sample[2];
    for (std::size_t y = 0; y < count; y += kTrialRows * kTrialEvery) {
        const std::size_t n = std::min(kTrialRows, count - y) * line;
        for (int i = 0; i < 2; ++i) {
            const std::uint8_t* from = (i ? other : filtered).data() + y * line;
            sample[i].insert(sample[i].end(), from, from + n);
        }
    }
    std::vector<std::uint8_t> trial(libdeflate_deflate_compress_bound(fast, sample[0].size()));
    std::size_t size[2];
    for (int i = 0; i < 2; ++i)
        size[i] = libdeflate_deflate_compress(fast, sample[i].data(), sample[i].size(),
                                              trial.data(), trial.size());
    if (size[1] < size[0]) filtered.swap(other);
    return true;
}

// Deflates the rows of one segment by libdeflate at level 9, as a stream of its own (no
// dictionary) made joinable unless it is the last.
void DeflateSegment(const Header& h, const std::uint8_t* rows, std::size_t stride, Block& block,
                    bool last)
{
    const std::size_t line = h.row + 1;
    block.length = (block.last - block.first) * line;
    std::vector<std::uint8_t> filtered(block.length);
    libdeflate_compressor* compressor = ThreadCompressor(false);
    if (!compressor || !FilterSegment(h, rows, stride, block, filtered)) {
        block.failed = true;
        return;
    }
    block.adler = adler32_z(1, filtered.data(), block.length);
    block.out.resize(libdeflate_deflate_compress_bound(compressor, block.length));
    const std::size_t n = libdeflate_deflate_compress(compressor, filtered.data(), block.length,
                                                      block.out.data(), block.out.size());
    block.out.resize(n);
    block.failed = n == 0 || (!last && !MakeJoinable(block.out));
}

// Row blocks deflated on worker threads and joined into one zlib stream, written out in order
// as the blocks are done (pigz's way of deflating in parallel). The blocks are of a fixed size
// for either deflater, so that the file does not depend on the number of threads.
void DeflateBlocks(const Header& h, const std::uint8_t* rows, std::size_t stride, int threads,
                   Deflater deflater, IdatWriter& idat)
{
    const std::size_t line = h.row + 1;
    const bool segments = deflater == e_libdeflate;
    const std::size_t rows_per_block =
        std::max<std::size_t>(1, (segments ? kSegmentBytes : kBlockBytes) / line);
    std::vector<Block> blocks((h.height + rows_per_block - 1) / rows_per_block);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blocks[b].first = b * rows_per_block;
        blocks[b].last = std::min<std::size_t>(blocks[b].first + rows_per_block, h.height);
    }
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // Takes the next block and deflates it; false when none is left.
    auto take = [&] {
        const std::size_t b = stop ? blocks.size() : next++;
        if (b >= blocks.size()) return false;
        try {
            if (segments)
                DeflateSegment(h, rows, stride, blocks[b], b + 1 == blocks.size());
            else
                DeflateBlock(h, rows, stride, blocks[b], b + 1 == blocks.size());
        } catch (...) {
            blocks[b].failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        blocks[b].done = true;
        done.notify_all();
        return true;
    };
    const bool small = blocks.size() * rows_per_block * line < kThreadedBytes;
    const int count = small ? 0 : std::min<int>(threads - 1, static_cast<int>(blocks.size()) - 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&] {
            while (take()) {
            }
        });
    // Joins the workers on every way out, an error of the output chain included.
    struct Join {
        std::vector<std::thread>& workers;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop = true;
            for (std::thread& t : workers) t.join();
        }
    } join{workers, stop};

    static const std::uint8_t kZlibHeader[2] = {0x78, 0xDA};  // deflate, 32K window, level 9
    idat.Put(kZlibHeader, 2);
    uLong adler = 1;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // The calling thread deflates blocks too while the one to write next is not done.
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (blocks[b].done) break;
                if (next >= blocks.size()) {
                    done.wait(lock, [&] { return blocks[b].done; });
                    break;
                }
            }
            take();
        }
        Block& block = blocks[b];
        if (block.failed) ModuleError();
        idat.Put(block.out.data(), block.out.size());
        adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.length));
        std::vector<std::uint8_t>().swap(block.out);
    }
    std::uint8_t tail[4];
    PutBE(tail, static_cast<std::uint32_t>(adler));
    idat.Put(tail, 4);
}

int DefaultThreads()
{
    static const int threads = std::clamp(Platform::UsableProcessorCount(), 1, kMaxThreads);
    return threads;
}

}  // namespace

void PNGCompressRows(FilterWriter& writer, const std::uint8_t* rows, int height, int width,
                     int stride, int bit_depth, const std::uint8_t* palette, int palette_count,
                     double resolution, int pixel_format, const Encoding& encoding)
{
    const Header h = MakeHeader(height, width, bit_depth, palette, palette_count, pixel_format);
    MVN_ASSERT(stride >= 0 && static_cast<std::size_t>(stride) >= h.row, kFunction,
               "Error in PNG module");
    try {
        WriteHead(writer, h, palette, palette_count, resolution);
    } catch (...) {
        ModuleError();
    }
    const int threads = encoding.threads > 0 ? encoding.threads : DefaultThreads();
    IdatWriter idat(writer);
    DeflateBlocks(h, rows, static_cast<std::size_t>(stride), threads, encoding.deflater, idat);
    WriteChunk(writer, "IEND", nullptr, 0);
    writer.FlushAll();
}

void PNGCompress(FilterWriter& writer, int height, int width, int stride, int bit_depth,
                 const std::uint8_t* palette, int palette_count, double resolution,
                 FilterReader& reader, int pixel_format)
{
    const Header h = MakeHeader(height, width, bit_depth, palette, palette_count, pixel_format);
    // The rows as the reader gives them, each padded with zeros to the PNG row; bytes the
    // reader cannot deliver stay zero.
    const std::size_t given = stride > 0 ? static_cast<std::size_t>(stride) : 0;
    const std::size_t pitch = std::max(given, h.row);
    thread_local std::vector<std::uint8_t> rows;
    rows.resize(pitch * h.height);
    std::size_t got = 0;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        std::uint8_t* row = rows.data() + y * pitch;
        const std::size_t n = got == y * given ? reader.Read(row, given) : 0;
        got += n;
        std::memset(row + n, 0, pitch - n);
    }
    PNGCompressRows(writer, rows.data(), height, width, static_cast<int>(pitch), bit_depth, palette,
                    palette_count, resolution, pixel_format);
}

}  // namespace PNG
}  // namespace Filters
}  // namespace mvn
