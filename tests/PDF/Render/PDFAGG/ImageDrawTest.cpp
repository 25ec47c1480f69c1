// Image drawing of the render context: the sample layouts and readers, the span generators by
// layout and sampling mode, stencil masks, SMask and Mask images, colour keys, banded decoding
// and the image sample cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Common/Limits.h"
#include "Filters/Filter.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementReader.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/CacheLockList.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/ImageBands.h"
#include "PDF/Render/PDFAGG/ImageCache.h"
#include "PDF/Render/PDFAGG/ImageSamples.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "SDF/SDFDoc.h"
#include "Support/PdfBuilder.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::ColorSpace;
using mvn::PDF::ImageCache;
using mvn::PDF::RenderPage;

std::string Stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// An image XObject whose samples are given in hex.
std::string HexImage(const std::string& entries, const std::string& hex)
{
    return Stream("/Type /XObject /Subtype /Image /Filter /ASCIIHexDecode " + entries, hex + ">");
}

// A 100 x 100 point page drawn at 72 dpi (row 0 is the top of the page): content object 4,
// the objects `extra` from 5 on, named /Im5, /Im6, ... as XObjects.
struct ImagePage {
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    mvn::PDF::Page page;
    int channels;
    std::vector<std::uint8_t> out;
    BuiltInRasterizer rasterizer;
    std::vector<std::string> errors;

    ImagePage(const std::string& content, const std::vector<std::string>& extra, int ch = 4)
        : channels(ch), out(static_cast<std::size_t>(100) * 100 * ch, 255)
    {
        mvn::test::PdfBuilder b;
        std::string xobjects;
        for (std::size_t i = 0; i < extra.size(); ++i) {
            const std::string n = std::to_string(5 + i);
            xobjects += " /Im" + n + " " + n + " 0 R";
        }
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources "
              "<< /XObject <<" +
                  xobjects + " >> >> >>");
        b.Obj(4, Stream("", content));
        for (std::size_t i = 0; i < extra.size(); ++i) b.Obj(static_cast<int>(5 + i), extra[i]);
        doc = mvn::test::OpenPdf(b.Build());
        page = *doc->GetPageIterator(1);
        rasterizer.SetErrorReportProc(&Collect, &errors);
    }
    static void Collect(const char* message, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }
    RenderPage& Context() { return rasterizer.GetRenderPage(); }
    void Draw()
    {
        std::fill(out.begin(), out.end(), 255);
        mvn::PDF::ElementReader reader;
        rasterizer.Rasterize(reader, page, nullptr, -1, out.data(), 100, 100, 100 * channels,
                             channels, false, Matrix2D(1, 0, 0, -1, 0, 100), nullptr, nullptr,
                             nullptr, nullptr, false);
    }
    // The output pixel at page point (x, y): B, G, R, A (or the gray byte).
    std::vector<int> Px(int x, int y) const
    {
        const std::uint8_t* p = out.data() + ((99 - y) * 100 + x) * channels;
        return std::vector<int>(p, p + channels);
    }
    std::vector<int> Rgb(int x, int y) const
    {
        const std::vector<int> p = Px(x, y);
        return {p[2], p[1], p[0]};
    }
};

using Rgb = std::vector<int>;
const Rgb kWhite{255, 255, 255};

// ---- Sample layouts and readers ----

TEST(ImageSamples, LayoutChoice)
{
    struct Case {
        ColorSpace cs;
        int bpc;
        bool keyed;
        int t;
        mvn::PDF::ImageLayout layout;
        int row_bytes;  // of a 10-sample row
    };
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
    const Case cases[] = {
        {gray, 1, false, 3, mvn::PDF::e_layout_bits, 2},
        {gray, 4, false, 3, mvn::PDF::e_layout_gray, 10},
        {gray, 8, false, 4, mvn::PDF::e_layout_gray, 10},
        {gray, 8, true, 3, mvn::PDF::e_layout_keyed, 40},
        {rgb, 8, false, 3, mvn::PDF::e_layout_device, 30},
        {rgb, 8, false, 4, mvn::PDF::e_layout_device, 40},
        {rgb, 8, false, 1, mvn::PDF::e_layout_device, 10},
        {cmyk, 8, true, 4, mvn::PDF::e_layout_keyed, 50},
        {rgb, 1, false, 3, mvn::PDF::e_layout_device, 30},
    };
    for (const Case& c : cases) {
        const mvn::PDF::ImageLayoutChoice l =
            mvn::PDF::ChooseImageLayout(c.cs, c.bpc, c.keyed, 0, c.t, 10, 3);
        EXPECT_EQ(l.layout, c.layout) << c.cs.GetType() << " " << c.bpc << " " << c.t;
        EXPECT_EQ(l.row_bytes, static_cast<std::uint64_t>(c.row_bytes)) << c.cs.GetType();
        EXPECT_EQ(l.total_bytes, static_cast<std::uint64_t>(c.row_bytes) * 3);
    }
    // Sizes are 64-bit: 2^24 x 2^24 RGB does not wrap.
    const auto big = mvn::PDF::ChooseImageLayout(rgb, 8, false, 0, 3, std::int64_t(1) << 24,
                                                 std::int64_t(1) << 24);
    EXPECT_EQ(big.total_bytes, (std::uint64_t(3) << 48));
}

TEST(ImageSamples, Readers)
{
    RenderPage rp;
    // Samples: a short stream leaves 0; rows: a short stream leaves 255.
    {
        std::unique_ptr<mvn::Filters::Filter> f(mvn::test::MemoryInput("\x01\x02"));
        std::vector<std::uint8_t> d(5, 9);
        rp.ReadImageSamples(*f, d.data(), d.size(), false);
        EXPECT_EQ(d, (std::vector<std::uint8_t>{1, 2, 0, 0, 0}));
    }
    {
        std::unique_ptr<mvn::Filters::Filter> f(mvn::test::MemoryInput("\x0F\xF0"));
        std::vector<std::uint8_t> d(4, 9);
        rp.ReadImageRows(*f, 2, 2, d.data(), false);
        EXPECT_EQ(d, (std::vector<std::uint8_t>{0x0F, 0xF0, 255, 255}));
    }
    // Gray samples with Decode arrays, depths and inversion.
    auto doc = mvn::test::OpenPdf(mvn::test::PdfBuilder()
                                      .Obj(1, "<< /Type /Catalog >>")
                                      .Obj(2, "[1 0]")
                                      .Obj(3, "[0.2 0.8]")
                                      .Build());
    struct Case {
        std::string bytes;
        int bpc;
        int decode;  // 0 none, else the object number
        bool invert;
        std::vector<std::uint8_t> want;
    };
    const Case cases[] = {
        {std::string("\x00\x40\xFF", 3), 8, 2, false, {255, 191, 0}},
        {std::string("\x00\xFF", 2), 8, 3, false, {51, 204}},
        {std::string("\x01\x23\x4F", 3), 4, 0, false, {0, 17, 34, 51, 68, 255}},
        {std::string("\x00\x40", 2), 8, 0, true, {255, 191}},
        {std::string("\xA0", 1), 1, 0, false, {255, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<mvn::Filters::Filter> f(mvn::test::MemoryInput(c.bytes));
        std::vector<std::uint8_t> d(c.want.size(), 7);
        mvn::SDF::Obj* decode = c.decode ? doc->GetSDFDoc()->GetObj(c.decode) : nullptr;
        rp.ReadGraySamples(decode, f, d.data(), static_cast<std::int64_t>(d.size()), d.size(),
                           c.bpc, c.invert, false);
        EXPECT_EQ(d, c.want) << c.bpc << " " << c.decode;
    }
}

TEST(ImageSamples, MaskReductionChoice)
{
    struct Case {
        std::int64_t w, h;
        double dx, dy;
        int x, y;
        bool limited = false;
    };
    const Case cases[] = {
        {4200, 2000, 100, 100, 10, 5},         // 1,050,000 bytes; four samples a pixel kept
        {4200, 2000, 500, 100, 2, 5},          // each side on its own
        {4200, 2000, 1000, 1000, 1, 1},        // drawn at a quarter of its size: as it is
        {4200, 2000, 1e-6, 1e-6, 2047, 2047},  // the largest factor
        {4200, 2000, 0, 100, 1, 5},            // no extent along a side: not reduced there
        {4200, 2000, NAN, INFINITY, 1, 1},     // nor for a matrix without a size
        {4000, 2096, 10, 10, 1, 1},            // under 1 MiB of bits: always read as it is
        {100000, 84, 10, 10, 2047, 2},         // 1,050,000 bytes
        {4000, 2096, 10, 10, 100, 52, true},   // smaller, but resampling could not average it
        {4000, 2096, 500, 100, 2, 5, true},
    };
    for (const Case& c : cases) {
        const mvn::PDF::MaskReduction r =
            mvn::PDF::ChooseMaskReduction(c.w, c.h, c.dx, c.dy, c.limited);
        EXPECT_EQ(r.x, c.x) << c.w << " x " << c.h << " over " << c.dx << " x " << c.dy;
        EXPECT_EQ(r.y, c.y) << c.w << " x " << c.h << " over " << c.dx << " x " << c.dy;
    }
}

// Each reduced byte is the mean level of its block, blocks at the right and bottom edges
// holding the samples that remain, padding bits left out and a short stream read as set bits.
TEST(ImageSamples, ReducedBitsAreBlockMeans)
{
    const int w = 21, h = 11;  // 3 bytes a row, 3 padding bits
    std::string bytes;
    std::vector<int> bit(w * h);
    unsigned seed = 7;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Padding bits are set: they must not count.
            unsigned char c = static_cast<unsigned char>((seed >> 16) | (i == 2 ? 0x07 : 0));
            if (y >= 9)
                c = 0;  // rows 9 and 10 are missing from the stream (set bits)
            else
                bytes += static_cast<char>(c);
            for (int b = 0; b < 8 && i * 8 + b < w; ++b)
                bit[y * w + i * 8 + b] = y >= 9 ? 1 : (c >> (7 - b)) & 1;
        }
    }
    struct Case {
        int fx, fy;
        std::uint8_t set, clear;
    };
    const Case cases[] = {{4, 3, 255, 0}, {8, 2, 0, 255}, {5, 11, 200, 40}, {21, 1, 255, 0}};
    RenderPage rp;
    for (const Case& c : cases) {
        const int ow = (w + c.fx - 1) / c.fx, oh = (h + c.fy - 1) / c.fy;
        std::unique_ptr<mvn::Filters::Filter> f(mvn::test::MemoryInput(bytes));
        std::vector<std::uint8_t> got(static_cast<std::size_t>(ow * oh), 7);
        rp.ReadReducedBits(*f, w, h, mvn::PDF::MaskReduction{c.fx, c.fy}, c.set, c.clear,
                           got.data());
        for (int by = 0; by < oh; ++by) {
            for (int bx = 0; bx < ow; ++bx) {
                double sum = 0;
                int n = 0;
                for (int y = by * c.fy; y < std::min(h, (by + 1) * c.fy); ++y)
                    for (int x = bx * c.fx; x < std::min(w, (bx + 1) * c.fx); ++x, ++n)
                        sum += bit[y * w + x] ? c.set : c.clear;
                EXPECT_EQ(got[by * ow + bx], static_cast<int>(sum / n + 0.5))
                    << c.fx << "x" << c.fy << " block " << bx << "," << by;
            }
        }
    }
}

// A part of an image reduced holds the block means of the whole reduction there: pixels of
// several bytes each byte apart (with an alpha byte, a transparent pixel's bytes before it
// counting 255), one-bit samples as levels, the last column and row of blocks holding the
// samples that remain.
TEST(ImageSamples, ReducedPartsAreBlockMeans)
{
    const int w = 23, h = 13, pixel = 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * pixel));
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((w + 7) / 8 * h));
    unsigned seed = 11;
    for (auto* v : {&px, &bits})
        for (std::uint8_t& b : *v) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
    for (int i = 0; i < w * h; i += 4) px[static_cast<std::size_t>(i * pixel + 2)] = 0;
    const auto bit = [&](int x, int y) {
        return (bits[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    };
    struct Case {
        int fx, fy;
        int x, y, pw, ph;  // the part, in blocks
        int alpha;
    };
    const Case cases[] = {
        {4, 3, 0, 0, 6, 5, -1},  {4, 3, 2, 1, 4, 4, 2},
        {5, 2, 1, 2, 3, 5, -1},  {23, 13, 0, 0, 1, 1, 2},
        {1, 4, 7, 1, 16, 2, -1}, {4, 300, 0, 0, 6, 1, 2}};  // sums of more rows than 16 bits hold
    for (const Case& c : cases) {
        const mvn::PDF::MaskReduction r{c.fx, c.fy};
        const mvn::PDF::ReducedPart part{c.x, c.y, c.pw, c.ph};
        const std::size_t n = static_cast<std::size_t>(c.pw * c.ph);
        std::vector<std::uint8_t> got(n * pixel, 7), levels(n, 7);
        mvn::PDF::ReducePixels(px.data(), w * pixel, pixel, w, h, r, part, c.alpha, got.data());
        mvn::PDF::ReduceBits(bits.data(), (w + 7) / 8, w, h, r, part, 200, 40, levels.data());
        for (int by = 0; by < c.ph; ++by) {
            for (int bx = 0; bx < c.pw; ++bx) {
                double sum[pixel] = {}, level = 0;
                int count = 0;
                for (int y = (c.y + by) * c.fy; y < std::min(h, (c.y + by + 1) * c.fy); ++y)
                    for (int x = (c.x + bx) * c.fx; x < std::min(w, (c.x + bx + 1) * c.fx);
                         ++x, ++count) {
                        const std::uint8_t* q = px.data() + (y * w + x) * pixel;
                        for (int k = 0; k < pixel; ++k)
                            sum[k] += c.alpha >= 0 && k < c.alpha && q[c.alpha] == 0 ? 255 : q[k];
                        level += bit(x, y) ? 200 : 40;
                    }
                const std::size_t i = static_cast<std::size_t>(by * c.pw + bx);
                for (int k = 0; k < pixel; ++k)
                    EXPECT_EQ(got[i * pixel + k], static_cast<int>(sum[k] / count + 0.5))
                        << c.fx << "x" << c.fy << " block " << bx << "," << by << " byte " << k;
                EXPECT_EQ(levels[i], static_cast<int>(level / count + 0.5))
                    << c.fx << "x" << c.fy << " block " << bx << "," << by;
            }
        }
    }
}

// Fills the buffers, one after the other, with the bytes of a linear congruential sequence.
void FillNoise(std::initializer_list<std::vector<std::uint8_t>*> buffers, unsigned seed)
{
    for (auto* v : buffers)
        for (std::uint8_t& b : *v) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
}

// Block means made row by row as samples are read are those of the samples held whole, rows
// added many times over (the rows past the data's end) as those rows repeated: pixels of several
// bytes (with an alpha byte), one-bit samples as levels, parts of the columns.
TEST(ImageSamples, RowReductionGivesTheMeansOfTheHeldSamples)
{
    const int w = 29, h = 17;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3));
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((w + 7) / 8 * h));
    FillNoise({&px, &bits}, 5u);
    for (int i = 0; i < w * h; i += 3) px[static_cast<std::size_t>(i * 3 + 2)] = 0;
    // The last rows repeat row 12, as rows past a data's end do.
    for (int y = 13; y < h; ++y) {
        std::copy_n(px.begin() + 12 * w * 3, w * 3, px.begin() + y * w * 3);
        std::copy_n(bits.begin() + 12 * ((w + 7) / 8), (w + 7) / 8,
                    bits.begin() + y * ((w + 7) / 8));
    }
    struct Case {
        int fx, fy;
        int x, pw;  // the blocks made
        int pixel;  // 0: one-bit
        int alpha;
    };
    const Case cases[] = {{4, 3, 0, 8, 3, -1}, {5, 4, 1, 4, 3, 2},  {29, 17, 0, 1, 3, 2},
                          {3, 5, 2, 5, 0, -1}, {8, 2, 0, 4, 0, -1}, {1, 6, 7, 20, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fx) + " x " + std::to_string(c.fy) + ", pixel " +
                     std::to_string(c.pixel));
        const mvn::PDF::MaskReduction r{c.fx, c.fy};
        const int rh = (h + c.fy - 1) / c.fy;
        const int bytes = std::max(c.pixel, 1);
        // One-byte pixels read the first byte of each three (rows stay 3 w bytes apart).
        const std::size_t stride = c.pixel == 0 ? (w + 7) / 8 : static_cast<std::size_t>(w * 3);
        const std::uint8_t* src = c.pixel == 0 ? bits.data() : px.data();
        std::vector<std::uint8_t> want(static_cast<std::size_t>(c.pw * bytes * rh));
        const mvn::PDF::ReducedPart part{c.x, 0, c.pw, rh};
        if (c.pixel == 0)
            mvn::PDF::ReduceBits(src, stride, w, h, r, part, 200, 40, want.data());
        else
            mvn::PDF::ReducePixels(src, stride, c.pixel, w, h, r, part, c.alpha, want.data());
        mvn::PDF::RowReduction rows(r, w, c.x, c.pw, c.pixel, c.alpha, 200, 40);
        std::vector<std::uint8_t> got(want.size(), 7);
        std::uint8_t* out = got.data();
        for (int y = 0; y < h;) {
            // Row 12 stands for the rest: added once for all its block's remaining rows.
            const int block_end = std::min(h, (y / c.fy + 1) * c.fy);
            const int times = y >= 12 ? block_end - y : 1;
            rows.Add(src + static_cast<std::size_t>(y) * stride, times);
            y += times;
            if (y == block_end) {
                EXPECT_EQ(rows.GetRows(), block_end - (block_end - 1) / c.fy * c.fy);
                rows.Write(out);
                out += c.pw * bytes;
            }
        }
        EXPECT_EQ(got, want);
    }
}

// Rows of `row` bytes held in memory, given in order; from row `end` on the data is missing and
// every row is `fill`.
class HeldRows : public mvn::PDF::RowSource {
public:
    HeldRows(const std::vector<std::uint8_t>& data, std::size_t row, std::int64_t end,
             std::uint8_t fill)
        : m_data(data), m_row(row), m_end(end), m_fill(fill)
    {
    }
    void Read(std::int64_t n, std::uint8_t* dest) override
    {
        for (std::int64_t i = 0; i < n; ++i, ++m_next, dest += m_row) {
            if (m_next < m_end)
                std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_next * m_row), m_row,
                            dest);
            else
                std::fill_n(dest, m_row, m_fill);
        }
    }
    bool Ended() const override { return m_next >= m_end; }

private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_row;
    std::int64_t m_end;
    std::uint8_t m_fill;
    std::int64_t m_next = 0;
};

// The block means of a reduction made from the block totals of a finer one whose blocks evenly
// nest in its own (or of the same one) are those its own reading makes, byte for byte: pixels of
// one and several bytes (with an alpha byte), one-bit samples as levels, blocks cut short at the
// right and bottom edges, rows past the data's end. Means of the finer means would be off by
// their rounding.
TEST(ImageSamples, MeansOfNestedBlockTotalsAreTheReductionsOwn)
{
    const int w = 53, h = 41;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((w + 7) / 8 * h));
    FillNoise({&px, &bits}, 9u);
    for (int i = 0; i < w * h; i += 5) px[static_cast<std::size_t>(i * 4 + 3)] = 0;
    struct Case {
        int pixel;  // 0: one-bit
        int alpha;
        mvn::PDF::MaskReduction fine, coarse;
        std::int64_t end;  // rows of data
    };
    const Case cases[] = {
        {1, -1, {3, 2}, {3, 2}, h},   {1, -1, {3, 2}, {6, 4}, h},   {1, -1, {3, 2}, {9, 2}, 29},
        {3, -1, {1, 1}, {5, 3}, h},   {4, 3, {4, 3}, {8, 9}, h},    {4, 3, {2, 5}, {26, 5}, 17},
        {0, -1, {3, 2}, {6, 8}, h},   {0, -1, {8, 1}, {16, 7}, 30}, {0, -1, {53, 41}, {53, 41}, 3},
        {1, -1, {7, 7}, {49, 35}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel " + std::to_string(c.pixel) + ", " + std::to_string(c.fine.x) + " x " +
                     std::to_string(c.fine.y) + " in " + std::to_string(c.coarse.x) + " x " +
                     std::to_string(c.coarse.y) + ", " + std::to_string(c.end) + " rows");
        mvn::PDF::GridShape shape;
        shape.width = w;
        shape.height = h;
        shape.pixel = c.pixel;
        shape.alpha_index = c.alpha;
        shape.level_set = 200;
        shape.level_clear = 40;
        shape.row_bytes = c.pixel == 0
                              ? (w + 7) / 8
                              : static_cast<std::size_t>(w) * static_cast<std::size_t>(c.pixel);
        const std::vector<std::uint8_t>& data = c.pixel == 0 ? bits : px;
        // The coarse reduction's own reading.
        shape.reduction = c.coarse;
        HeldRows own_rows(data, shape.row_bytes, c.end, 77);
        mvn::PDF::GridWindow own(own_rows, shape, 0, shape.GridWidth());
        own.Hold(0, shape.GridHeight());
        const std::size_t bytes = static_cast<std::size_t>(std::max(c.pixel, 1));
        const std::size_t row = static_cast<std::size_t>(shape.GridWidth()) * bytes;
        ASSERT_EQ(own.GetStride(), row);
        const std::vector<std::uint8_t> want(own.GetData(),
                                             own.GetData() + row * shape.GridHeight());
        // The same from the totals of the fine one.
        mvn::PDF::GridShape fine = shape;
        fine.reduction = c.fine;
        const std::int64_t fw = fine.GridWidth();
        const std::int64_t fh = fine.GridHeight();
        std::vector<std::uint32_t> totals(static_cast<std::size_t>(fw * fh) * bytes);
        HeldRows fine_rows(data, shape.row_bytes, c.end, 77);
        ASSERT_TRUE(mvn::PDF::ReadBlockTotals(fine_rows, fine, mvn::PDF::ReducedPart{0, 0, fw, fh},
                                              totals.data(), nullptr));
        const std::int64_t gw = shape.GridWidth();
        const std::int64_t gh = shape.GridHeight();
        mvn::PDF::TotalRows from_totals(totals.data(), c.fine, mvn::PDF::ReducedPart{0, 0, fw, fh},
                                        shape, mvn::PDF::ReducedPart{0, 0, gw, gh});
        std::vector<std::uint8_t> got(want.size(), 7);
        from_totals.Read(gh, got.data());
        EXPECT_EQ(got, want);
        // A part of the columns from the third row on, from the totals of the fine columns it
        // takes (and one more either side) in half the fine rows: the rows that reach no
        // further, the others zeros.
        const mvn::PDF::ReducedPart part{gw / 3, 2, gw - gw / 3 - gw / 4, gh - 2};
        const std::int64_t kx = c.coarse.x / c.fine.x;
        const std::int64_t ky = c.coarse.y / c.fine.y;
        mvn::PDF::ReducedPart held{std::max<std::int64_t>(0, part.x * kx - 1), 0, 0, fh / 2};
        held.w = std::min(fw, (part.x + part.w) * kx + 1) - held.x;
        std::vector<std::uint32_t> some_totals(static_cast<std::size_t>(held.w * held.h) * bytes);
        HeldRows again(data, shape.row_bytes, c.end, 77);
        ASSERT_TRUE(mvn::PDF::ReadBlockTotals(again, fine, held, some_totals.data(), nullptr));
        mvn::PDF::TotalRows some(some_totals.data(), c.fine, held, shape, part);
        const std::size_t part_row = static_cast<std::size_t>(part.w) * bytes;
        std::vector<std::uint8_t> first(part_row * static_cast<std::size_t>(gh), 7);
        some.Read(gh, first.data());
        for (std::int64_t y = 0; y < gh; ++y) {
            const bool drawn = y >= part.y && std::min((y + 1) * ky, fh) <= held.h;
            const auto w_at = want.begin() + static_cast<std::ptrdiff_t>(y * row + part.x * bytes);
            const auto g_at = first.begin() + static_cast<std::ptrdiff_t>(y * part_row);
            EXPECT_EQ(std::vector<std::uint8_t>(g_at, g_at + part_row),
                      drawn ? std::vector<std::uint8_t>(w_at, w_at + part_row)
                            : std::vector<std::uint8_t>(part_row, 0))
                << y;
        }
    }
}

// The bands of an image's rows share out the device pixels: each pixel lies in the band of the
// row its centre falls on (the first band also taking the pixels before the first row, the last
// those after the last), whatever the matrix: upright, turned, flipped, skewed, far away.
TEST(ImageSamples, BandPixelsShareOutTheDevice)
{
    const Matrix2D maps[] = {
        Matrix2D(0.5, 0, 0, 0.25, -3, -7),         Matrix2D(0.8, 0.6, -0.6, 0.8, 10, -40),
        Matrix2D(-1, 0, 0, -1.5, 90, 120),         Matrix2D(1, 0.37, 0.11, 1, -2, 3),
        Matrix2D(0.001, -0.2, 0.3, 0.0007, 5, 60), Matrix2D(2, 1e-9, 0, 3, 1e7, -1e8),
        Matrix2D(0.1, 0.1, 0.1, 0.1, 0, 0),        Matrix2D(0.01, 0, 0, 1e-6, 0, 5)};
    const double cuts[] = {-HUGE_VAL, 3, 7.5, 20, 21, 50, HUGE_VAL};
    for (const Matrix2D& m : maps) {
        std::vector<mvn::PDF::BandPixels> bands;
        for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
            bands.emplace_back(m, cuts[i], cuts[i + 1]);
        for (int y = -5; y < 80; ++y) {
            std::vector<int> owner(100, -1);
            for (std::size_t b = 0; b < bands.size(); ++b) {
                int x1 = 0, x2 = 0;
                bands[b].Columns(y, x1, x2);
                for (int x = std::max(x1, -10); x < std::min(x2, 90); ++x) {
                    EXPECT_EQ(owner[x + 10], -1) << "pixel " << x << ", " << y << " in two bands";
                    owner[x + 10] = static_cast<int>(b);
                }
            }
            for (int x = -10; x < 90; ++x) {
                const double row = m.m_b * (x + 0.5) + (m.m_d * (y + 0.5) + m.m_v);
                int want = 0;
                while (want + 1 < static_cast<int>(bands.size()) && row >= cuts[want + 1]) ++want;
                EXPECT_EQ(owner[x + 10], want) << "pixel " << x << ", " << y << ", row " << row;
            }
        }
    }
}

// A band advances by at least the rows its sampling reaches beyond it, while those fit the
// limit: a 6500-row grey image sheared flat (`200 0 5000 0.5 -2500 50 cm`) at 600 dpi reaches
// about 1560 rows either side of each band, which left room for bands of one row, each moving
// the whole window along (4.2 s where the image held whole took 0.05 s).
TEST(ImageSamples, BandsAdvanceByTheirReachAtLeast)
{
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    struct Case {
        std::size_t budget;
        std::size_t row;
        std::int64_t margin;
        std::size_t limit;
        std::int64_t want;
    } cases[] = {
        {4 * kMiB, 6500, 1560, 256 * kMiB, 1560},  // the sheared image: one row before
        {4 * kMiB, 6500, 2, 256 * kMiB, 641},      // the budget's rows less the margins
        {4 * kMiB, 6500, 300, 256 * kMiB, 300},    // the margins take most of the budget
        {60, 10, 0, 256 * kMiB, 6},                // no margin
        {1, 10, 3, 256 * kMiB, 3},                 // a budget below a row
        {1000, 1000, 100, 1100 * 1000, 100},       // the limit holds the band and margins
        {1000, 1000, 500, 1100 * 1000, 100},       // the limit cuts the band short
        {1000, 1000, 600, 1100 * 1000, 1},         // the margins alone pass the limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(mvn::PDF::BandStep(c.budget, c.row, c.margin, c.limit), c.want)
            << c.budget << " " << c.row << " " << c.margin << " " << c.limit;
}

// ---- The cache ----

TEST(ImageCacheTest, BudgetEvictionAndRecency)
{
    int objs[8];
    auto key = [&](int i, std::uint32_t form = 1) {
        return ImageCache::Key{reinterpret_cast<mvn::SDF::Obj*>(&objs[i]), form};
    };
    ImageCache cache;
    std::uint32_t id = 0;
    // Exactly the budget is cached; one byte more is not.
    EXPECT_NE(cache.Store(key(0), nullptr, ImageCache::kDefaultBudget, id), nullptr);
    cache.Release(id);
    cache.Clear();
    EXPECT_EQ(cache.Store(key(0), nullptr, ImageCache::kDefaultBudget + 1, id), nullptr);
    EXPECT_EQ(cache.GetEntryCount(), 0u);

    // Budget 100: four entries of 25, the oldest in use.
    cache.SetBudget(100);
    std::uint32_t ids[4];
    for (int i = 0; i < 4; ++i) ASSERT_NE(cache.Store(key(i), nullptr, 25, ids[i]), nullptr);
    for (int i = 1; i < 4; ++i) cache.Release(ids[i]);
    // A lookup makes entry 1 the most recent.
    std::size_t size = 0;
    std::uint32_t lid = 0;
    ASSERT_NE(cache.Lookup(key(1), size, lid), nullptr);
    EXPECT_EQ(size, 25u);
    cache.Release(lid);
    // 10 more bytes: shortfall 10, a quarter more is 12: one entry not in use goes, the oldest
    // such (2), not 0 (in use) nor 1 (recent).
    ASSERT_NE(cache.Store(key(4), nullptr, 10, id), nullptr);
    EXPECT_TRUE(cache.Contains(key(0)));
    EXPECT_TRUE(cache.Contains(key(1)));
    EXPECT_FALSE(cache.Contains(key(2)));
    EXPECT_TRUE(cache.Contains(key(3)));
    EXPECT_EQ(cache.GetBytesInUse(), 85u);
    // 60 bytes: shortfall 45, a quarter more is 56: entries 3 and 1 go (0 and 4 are in use),
    // which leaves room.
    ASSERT_NE(cache.Store(key(5), nullptr, 60, id), nullptr);
    EXPECT_TRUE(cache.Contains(key(0)));
    EXPECT_FALSE(cache.Contains(key(1)));
    EXPECT_FALSE(cache.Contains(key(3)));
    EXPECT_EQ(cache.GetBytesInUse(), 95u);
    // Nothing evictable left: no room.
    EXPECT_EQ(cache.Store(key(6), nullptr, 10, id), nullptr);

    // Storing under a cached key returns its block unchanged.
    cache.Clear();
    cache.SetBudget(100);
    const std::uint8_t a[3] = {1, 2, 3}, b[3] = {7, 8, 9};
    std::uint8_t* first = cache.Store(key(0), a, 3, id);
    std::uint8_t* again = cache.Store(key(0), b, 3, id);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again[0], 1);
    // The same object in another sample form is another entry.
    EXPECT_NE(cache.Store(key(0, 2), b, 3, id), first);
    EXPECT_EQ(cache.GetEntryCount(), 2u);
}

TEST(ImageCacheTest, LockListReleasesAndCachingSwitch)
{
    int obj[2];
    const ImageCache::Key k0{reinterpret_cast<mvn::SDF::Obj*>(&obj[0]), 1};
    const ImageCache::Key k1{reinterpret_cast<mvn::SDF::Obj*>(&obj[1]), 1};
    ImageCache cache;
    cache.SetBudget(10);
    std::uint32_t id = 0;
    {
        mvn::PDF::Raster::CacheLockList<ImageCache> locks(&cache);
        ASSERT_NE(cache.Store(k0, nullptr, 10, id), nullptr);
        locks.Add(id);
        // Held by the draw: not evicted.
        EXPECT_EQ(cache.Store(k1, nullptr, 5, id), nullptr);
    }
    // Released at the end of the draw: evictable.
    EXPECT_NE(cache.Store(k1, nullptr, 5, id), nullptr);
    EXPECT_FALSE(cache.Contains(k0));

    RenderPage rp;
    rp.m_image_cache.SetBudget(5);
    ASSERT_NE(rp.m_image_cache.Store(k0, nullptr, 5, id), nullptr);
    rp.SetCaching(false);
    EXPECT_EQ(rp.m_image_cache.GetEntryCount(), 0u);
    rp.SetCaching(true);
    EXPECT_EQ(rp.m_image_cache.GetBudget(), ImageCache::kDefaultBudget);
}

// ---- Drawing ----

// 2 x 1 RGB image red | blue over the square (20, 20)-(80, 80).
const std::string kRedBlue =
    HexImage("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "ff0000 0000ff");
const std::string kDrawSquare = "q 60 0 0 60 20 20 cm /Im5 Do Q";

TEST(ImageDraw, SampledImagesByColourSpace)
{
    struct Case {
        const char* name;
        std::string image;
        Rgb left, right;  // at (30, 50) and (70, 50)
    };
    const Case cases[] = {
        {"rgb", kRedBlue, {255, 0, 0}, {0, 0, 255}},
        {"gray 8",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "40c0"),
         {64, 64, 64},
         {192, 192, 192}},
        {"gray 4 decode",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]",
                  "0f"),
         {255, 255, 255},
         {0, 0, 0}},
        {"gray 1",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "80"),
         {255, 255, 255},
         {0, 0, 0}},
        {"gray 1 decode",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
                  "80"),
         {0, 0, 0},
         {255, 255, 255}},
        {"indexed 1",
         HexImage("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <00ff00 ff00ff>] "
                  "/BitsPerComponent 1",
                  "40"),
         {0, 255, 0},
         {255, 0, 255}},
        {"indexed 8",
         HexImage("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <00ff00 ff00ff>] "
                  "/BitsPerComponent 8",
                  "0100"),
         {255, 0, 255},
         {0, 255, 0}},
        {"cmyk",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  "00ff0000 00000000"),
         {236, 0, 140},
         {255, 255, 255}},
        {"separation none",
         HexImage("/Width 2 /Height 1 /ColorSpace [/Separation /None /DeviceGray << /FunctionType "
                  "2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] /BitsPerComponent 8",
                  "ffff"),
         kWhite, kWhite},
    };
    for (const Case& c : cases) {
        ImagePage p(kDrawSquare, {c.image});
        p.rasterizer.SetImageSmoothing(false);
        p.Draw();
        const Rgb l = p.Rgb(30, 50), r = p.Rgb(70, 50);
        if (std::string(c.name) == "cmyk") {
            // Magenta through the colour conversion: red high, green low.
            EXPECT_GT(l[0], 200) << c.name;
            EXPECT_LT(l[1], 80) << c.name;
        } else {
            EXPECT_EQ(l, c.left) << c.name;
        }
        EXPECT_EQ(r, c.right) << c.name;
        EXPECT_EQ(p.Rgb(10, 50), kWhite) << c.name;  // outside the image
        EXPECT_TRUE(p.errors.empty()) << c.name << ": " << (p.errors.empty() ? "" : p.errors[0]);
    }
}

TEST(ImageDraw, SamplingModes)
{
    // 1-bit indexed black | white image, 2 samples over 60 points: nearest gives only the
    // two colours; bilinear (Interpolate, magnified) blends between them.
    const std::string two =
        "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <00ff>] "
        "/BitsPerComponent 1";
    for (bool interpolate : {false, true}) {
        ImagePage p(kDrawSquare, {HexImage(two + (interpolate ? " /Interpolate true" : ""), "40")});
        p.Draw();
        int between = 0;
        for (int x = 20; x < 80; ++x) {
            const int v = p.Rgb(x, 50)[0];
            between += v > 10 && v < 245;
        }
        if (interpolate)
            EXPECT_GT(between, 10);
        else
            EXPECT_EQ(between, 0);
    }
    // A 64 x 64 checker drawn at 8 x 8 with smoothing on averages to mid-grey; without
    // smoothing single samples are picked.
    std::string checker;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) checker += ((x + y) % 2) ? "ff" : "00";
    const std::string image =
        HexImage("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8", checker);
    for (bool smoothing : {true, false}) {
        ImagePage p("q 8 0 0 8 40 40 cm /Im5 Do Q", {image});
        p.rasterizer.SetImageSmoothing(smoothing);
        p.Draw();
        for (int y = 41; y < 47; ++y)
            for (int x = 41; x < 47; ++x) {
                const int v = p.Rgb(x, y)[0];
                if (smoothing)
                    EXPECT_NEAR(v, 128, 16) << x << "," << y;
                else
                    EXPECT_TRUE(v == 0 || v == 255) << x << "," << y;
            }
    }
}

TEST(ImageDraw, ColourKeyLeavesKeyedOutPixels)
{
    // Gray samples 0x10 and 0x80; the key 0..0x20 masks the first: as an XObject and inline.
    const std::string image = HexImage(
        "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 32]", "1080");
    const std::string inline_image =
        "q 60 0 0 60 20 20 cm BI /W 2 /H 1 /CS /G /BPC 8 /Mask [0 32] /F /AHx ID 1080> EI Q";
    for (const bool xobject : {true, false}) {
        ImagePage p("0 0 1 rg 0 0 100 100 re f " + (xobject ? kDrawSquare : inline_image), {image});
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(std::string(xobject ? "XObject" : "inline") +
                         (smoothing ? ", smoothing" : ""));
            p.rasterizer.SetImageSmoothing(smoothing);
            p.Draw();
            EXPECT_TRUE(p.errors.empty());
            EXPECT_EQ(p.Rgb(25, 50), (Rgb{0, 0, 255}));  // the blue page shows
            EXPECT_EQ(p.Rgb(75, 50), (Rgb{128, 128, 128}));
        }
    }
}

TEST(ImageDraw, ColourKeyedImagesKeepTheirColours)
{
    // Images of 2 x 4 samples, one sample value a row, drawn with a colour key over a grey page
    // and without it: the rows the key matches show the page, the others draw exactly as the
    // unkeyed image does (keyed Indexed and Separation images are looked up, and were drawn
    // with red and blue exchanged: red rows blue, a red-green-blue image seemingly upside down).
    const std::string rgb_palette = "[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF 800000>]";
    struct Case {
        const char* name;
        std::string entries;  // colour space, bits and Decode
        std::string hex;
        std::string mask;
        const char* keyed;  // per row from the top: 'x' keyed out
    };
    const Case cases[] = {
        {"indexed 8", "/ColorSpace " + rgb_palette + " /BitsPerComponent 8", "0000010102020303",
         "[1 1]", "-x--"},
        {"indexed 8 decode", "/ColorSpace " + rgb_palette + " /BitsPerComponent 8 /Decode [0 255]",
         "0000010102020303", "[1 1]", "-x--"},
        {"indexed 8 key matching none", "/ColorSpace " + rgb_palette + " /BitsPerComponent 8",
         "0000010102020303", "[200 200]", "----"},
        {"indexed 4", "/ColorSpace " + rgb_palette + " /BitsPerComponent 4", "00112233", "[2 2]",
         "--x-"},
        {"indexed 4 decode", "/ColorSpace " + rgb_palette + " /BitsPerComponent 4 /Decode [0 15]",
         "00112233", "[2 2]", "--x-"},
        {"indexed 2", "/ColorSpace " + rgb_palette + " /BitsPerComponent 2", "0050A0F0", "[3 3]",
         "---x"},
        {"indexed 1", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 1",
         "00C000C0", "[1 1]", "-x-x"},
        {"indexed cmyk",
         "/ColorSpace [/Indexed /DeviceCMYK 3 <00FFFF00 FF00FF00 FFFF0000 00FFFF80>] "
         "/BitsPerComponent 8",
         "0000010102020303", "[0 0]", "x---"},
        {"separation",
         "/ColorSpace [/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
         "/C1 [1 0 0] /N 1 >>] /BitsPerComponent 8",
         "FFFF808000004040", "[0 0]", "--x-"},
        {"indexed gray", "/ColorSpace [/Indexed /DeviceGray 3 <204080C0>] /BitsPerComponent 8",
         "0000010102020303", "[1 1]", "-x--"},
        {"rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         "FF0000FF0000 00FF0000FF00 0000FF0000FF 800000800000", "[0 0 255 255 0 0]", "-x--"},
    };
    const Rgb page{128, 128, 128};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string entries = "/Width 2 /Height 4 " + c.entries;
        ImagePage keyed("0.5 g 0 0 100 100 re f " + kDrawSquare,
                        {HexImage(entries + " /Mask " + c.mask, c.hex)});
        ImagePage plain("0.5 g 0 0 100 100 re f " + kDrawSquare, {HexImage(entries, c.hex)});
        keyed.Draw();
        plain.Draw();
        EXPECT_TRUE(keyed.errors.empty());
        for (int row = 0; row < 4; ++row) {
            const int y = 72 - 15 * row;
            for (const int x : {30, 70}) {
                if (c.keyed[row] == 'x')
                    EXPECT_EQ(keyed.Rgb(x, y), page) << "row " << row;
                else
                    EXPECT_EQ(keyed.Rgb(x, y), plain.Rgb(x, y)) << "row " << row;
            }
        }
    }
}

TEST(ImageDraw, OneChannelTarget)
{
    // Drawn straight into a grey-and-alpha buffer (one colour channel): colours become their
    // luminance, gray samples stay as they are, keyed-out samples and clear stencil bits leave
    // the page, and the coverage becomes the alpha.
    const std::string rgb =
        HexImage("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "ff000000ff00");
    const std::string gray = HexImage(
        "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 32]", "1080");
    const std::string cmyk =
        HexImage("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", "000000ff");
    const std::string stencil = HexImage("/Width 2 /Height 1 /ImageMask true", "80");
    ImagePage p(
        "0.5 g 0 0 100 100 re f "
        "q 40 0 0 40 0 0 cm /Im5 Do Q q 40 0 0 40 50 0 cm /Im6 Do Q "
        "q 40 0 0 40 0 50 cm /Im7 Do Q q 1 0 0 rg 40 0 0 40 50 50 cm /Im8 Do Q",
        {rgb, gray, cmyk, stencil});
    for (bool smoothing : {false, true}) {
        SCOPED_TRACE(smoothing ? "smoothing" : "nearest");
        std::vector<std::uint8_t> out(100 * 100 * 2, 0);
        mvn::PDF::ElementReader reader;
        reader.Begin(p.page);
        RenderPage& rp = p.Context();
        rp.m_image_smoothing = smoothing;
        rp.DrawPage(out.data(), 100, 100, 200, 2, 2, 0, false, &reader,
                    Matrix2D(1, 0, 0, -1, 0, 100), mvn::PDF::Rect(-1e6, -1e6, 1e6, 1e6), nullptr,
                    nullptr, nullptr, false);
        reader.End();
        EXPECT_TRUE(p.errors.empty());
        // Grey and alpha at page point (x, y).
        auto at = [&](int x, int y) {
            const std::uint8_t* q = out.data() + ((99 - y) * 100 + x) * 2;
            return std::vector<int>{q[0], q[1]};
        };
        const std::vector<int> page{128, 255};
        // Luminance weights each part on its own, so grey levels may lose one.
        auto near = [&](int x, int y, int grey) {
            const std::vector<int> v = at(x, y);
            return std::abs(v[0] - grey) <= 1 && v[1] == 255;
        };
        EXPECT_TRUE(near(10, 20, 76)) << "red";
        EXPECT_TRUE(near(30, 20, 150)) << "green";
        EXPECT_EQ(at(60, 20), page) << "keyed out";
        EXPECT_TRUE(near(80, 20, 128)) << "gray sample 0x80";
        EXPECT_LT(at(20, 70)[0], 40) << "black ink";
        EXPECT_EQ(at(60, 70), page) << "set stencil bit: not painted";
        EXPECT_TRUE(near(80, 70, 76)) << "clear stencil bit: the red fill";
        EXPECT_EQ(at(45, 45), page) << "between the images";
    }
}

TEST(ImageDraw, StencilMasks)
{
    // 2 x 1 stencil, samples 0 | 1, in red.
    struct Case {
        const char* decode;
        Rgb left, right;
    };
    const Case cases[] = {
        {"", {255, 0, 0}, kWhite},
        {"/Decode [1 0]", kWhite, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string stencil = HexImage(
            std::string("/Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 ") + c.decode,
            "40");
        ImagePage p("1 0 0 rg " + kDrawSquare, {stencil});
        p.Draw();
        EXPECT_EQ(p.Rgb(30, 50), c.left) << c.decode;
        EXPECT_EQ(p.Rgb(70, 50), c.right) << c.decode;
        EXPECT_EQ(p.Rgb(50, 90), kWhite);
    }
    // Partly outside the clip: only the clipped part is painted.
    const std::string all = HexImage("/Width 1 /Height 1 /ImageMask true", "00");
    ImagePage p("q 0 0 50 100 re W n 0 0 1 rg " + kDrawSquare + " Q", {all});
    p.Draw();
    EXPECT_EQ(p.Rgb(30, 50), (Rgb{0, 0, 255}));
    EXPECT_EQ(p.Rgb(60, 50), kWhite);
}

TEST(ImageDraw, StencilMasksPaintTheFillPattern)
{
    // An 8 x 8 checker stencil over 80 x 80 points (cells of 10), its top left cell painting,
    // under an axial shading from red (x 0) to blue (x 80) and under a tiling pattern of one
    // cell, green below y 40 and orange above: the painting cells show the pattern, the others
    // stay white.
    const std::string checker = HexImage("/Width 8 /Height 8 /ImageMask true", "55aa55aa55aa55aa");
    const std::string axial =
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 80 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
    const std::string tiling = Stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 80 80] /XStep 80 /YStep 80 "
        "/Resources << >>",
        "0 0.6 0 rg 0 0 80 40 re f 1 0.5 0 rg 0 40 80 40 re f");
    for (const bool shading : {true, false}) {
        SCOPED_TRACE(shading ? "axial shading" : "tiling pattern");
        mvn::test::DocPage p("/Pattern cs /P scn 80 0 0 80 0 0 cm /I Do",
                             "/Resources << /XObject << /I 5 0 R >> /Pattern << /P 6 0 R >> >>",
                             {checker, shading ? axial : tiling}, 80, 80);
        p.Draw();
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                const int x = col * 10 + 5;
                const int y = 80 - (row * 10 + 5);
                const Rgb got = p.Rgb(x, y);
                if ((row + col) % 2 != 0) {
                    EXPECT_EQ(got, kWhite) << row << " " << col;
                } else if (shading) {
                    const double t = (x + 0.5) / 80;  // at the pixel's centre
                    EXPECT_NEAR(got[0], 255 * (1 - t), 3) << row << " " << col;
                    EXPECT_EQ(got[1], 0) << row << " " << col;
                    EXPECT_NEAR(got[2], 255 * t, 3) << row << " " << col;
                } else {
                    EXPECT_EQ(got, y < 40 ? (Rgb{0, 153, 0}) : (Rgb{255, 128, 0}))
                        << row << " " << col;
                }
            }
        }
        EXPECT_TRUE(p.errors.empty());
    }
}

TEST(ImageDraw, OwnMasks)
{
    // A 4 x 4 black image; a 16 x 16 SMask whose left half is 0 and right half 255.
    std::string smask;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) smask += x < 8 ? "00" : "ff";
    const std::string black = "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::string zeros(32, '0');
    const std::string mask_obj =
        HexImage("/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8", smask);
    // 1-bit explicit mask 2 x 1, samples 1 | 0: with the default Decode 1 hides.
    const std::string bits_mask = HexImage("/Width 2 /Height 1 /ImageMask true", "80");
    // The same samples in a mask that is no stencil: read as an SMask, 1 shows the image.
    const std::string gray_bits =
        HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "80");
    struct Case {
        const char* name;
        std::string image;
        std::string mask;
        Rgb left, right;
    };
    const Case cases[] = {
        {"smask", HexImage(black + " /SMask 6 0 R", zeros), mask_obj, kWhite, {0, 0, 0}},
        {"explicit mask", HexImage(black + " /Mask 6 0 R", zeros), bits_mask, kWhite, {0, 0, 0}},
        {"gray mask of bits",
         HexImage(black + " /Mask 6 0 R", zeros),
         gray_bits,
         {0, 0, 0},
         kWhite},
        {"gray mask of bits with Decode [1 0]",
         HexImage(black + " /Mask 6 0 R", zeros),
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
                  "80"),
         kWhite,
         {0, 0, 0}},
        {"gray mask of bytes",
         HexImage(black + " /Mask 6 0 R", zeros),
         mask_obj,
         kWhite,
         {0, 0, 0}},
        {"smask not a stream",
         HexImage(black + " /SMask 6 0 R /Mask 7 0 R", zeros),
         "<< >>",
         {0, 0, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ImagePage p(kDrawSquare, {c.image, c.mask, bits_mask});
        p.Draw();
        EXPECT_EQ(p.Rgb(30, 50), c.left) << c.name;
        EXPECT_EQ(p.Rgb(70, 50), c.right) << c.name;
        EXPECT_EQ(p.Rgb(10, 50), kWhite) << c.name;
        EXPECT_TRUE(p.errors.empty()) << c.name;
    }
}

TEST(ImageDraw, CachedSecondDrawDecodesNothing)
{
    // The same image and its SMask drawn twice on the page, and the page drawn twice.
    std::string smask =
        HexImage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "ff");
    ImagePage p(
        kDrawSquare + " " + kDrawSquare,
        {HexImage("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                  "ff0000 0000ff"),
         smask});
    p.Draw();
    EXPECT_EQ(p.Context().m_images_decoded, 2u);  // the image and its mask, once each
    p.Draw();
    EXPECT_EQ(p.Context().m_images_decoded, 2u);
    EXPECT_EQ(p.Rgb(30, 50), (Rgb{255, 0, 0}));
    // Without caching every draw decodes.
    p.rasterizer.SetCaching(false);
    p.Draw();
    EXPECT_EQ(p.Context().m_images_decoded, 6u);
}

TEST(ImageDraw, DecodedIntoTheCacheDrawsAsFromTheBuffer)
{
    // Samples kept in the cache are decoded straight into its entry; without caching, or when
    // the entry does not fit the budget, they go through the context's buffer. All three, and
    // the second draw from the cache, give the same pixels; a failed decode keeps no entry.
    std::string rgb, gray;
    for (int i = 0; i < 35; ++i) {
        const char* hex = "0123456789abcdef";
        rgb += std::string{hex[i % 16], hex[(i * 7) % 16], hex[(i * 3) % 16], '0', 'f', 'f'};
        gray += std::string{hex[(i * 5) % 16], hex[i % 16]};
    }
    struct Case {
        const char* name;
        std::string image;
        bool fails;
    };
    const Case cases[] = {
        {"rgb", HexImage("/Width 5 /Height 7 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb),
         false},
        {"gray 8 decode",
         HexImage("/Width 5 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                  gray),
         false},
        {"gray 4",
         HexImage("/Width 10 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 4", gray), false},
        {"gray 1", HexImage("/Width 8 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 1", gray),
         false},
        {"indexed 1",
         HexImage("/Width 8 /Height 7 /ColorSpace [/Indexed /DeviceRGB 1 <00ff00 ff00ff>] "
                  "/BitsPerComponent 1",
                  gray),
         false},
        {"keyed",
         HexImage("/Width 5 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  "/Mask [0 64]",
                  gray),
         false},
        {"cmyk",
         HexImage("/Width 5 /Height 7 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  rgb + gray.substr(0, 70)),
         false},
        {"bad decode",
         HexImage("/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000 ffffff>] "
                  "/BitsPerComponent 8 /Decode [0 300]",
                  "0001"),
         true},
    };
    const std::string content = "0 0 1 rg 0 0 100 100 re f q 50 0 0 70 23.3 13.7 cm /Im5 Do Q";
    for (const Case& c : cases) {
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (smoothing ? ", smoothing" : ""));
            ImagePage buffered(content, {c.image});
            buffered.rasterizer.SetImageSmoothing(smoothing);
            buffered.rasterizer.SetCaching(false);
            buffered.Draw();

            ImagePage cached(content, {c.image});
            cached.rasterizer.SetImageSmoothing(smoothing);
            cached.Draw();
            EXPECT_EQ(cached.out, buffered.out);
            EXPECT_EQ(cached.Context().m_image_cache.GetEntryCount(), c.fails ? 0u : 1u);
            cached.Draw();
            EXPECT_EQ(cached.out, buffered.out);
            // A failure is read (and reported) again; samples that were kept are not.
            if (!c.fails) {
                EXPECT_EQ(cached.Context().m_images_decoded, 1u);
            }
            EXPECT_EQ(cached.errors.size(), c.fails ? 2u : 0u);

            ImagePage over_budget(content, {c.image});
            over_budget.rasterizer.SetImageSmoothing(smoothing);
            over_budget.Context().m_image_cache.SetBudget(4);
            over_budget.Draw();
            EXPECT_EQ(over_budget.out, buffered.out);
            EXPECT_EQ(over_budget.Context().m_image_cache.GetEntryCount(), 0u);
        }
    }
}

// A large SMask drawn many times is decoded once and held once: the cache keeps the decoded
// samples themselves, not a copy beside the decode buffer.
TEST(ImageDraw, CachedMaskIsHeldOnce)
{
    // A 2 x 2 image whose 1-bit SMask is 800 x 100 (10,000 bytes), drawn three times.
    std::string mask_hex;
    for (int i = 0; i < 100 * 100; ++i) mask_hex += "ff";
    const std::string mask =
        HexImage("/Width 800 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1", mask_hex);
    ImagePage p(
        kDrawSquare + " " + kDrawSquare + " " + kDrawSquare,
        {HexImage("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R",
                  "00000000"),
         mask});
    p.Draw();
    EXPECT_EQ(p.Context().m_images_decoded, 2u);
    EXPECT_EQ(p.Context().m_mask_samples.capacity(), 0u);
    EXPECT_EQ(p.Context().m_image_cache.GetEntryCount(), 2u);
    EXPECT_LT(p.Context().m_image_cache.GetBytesInUse(), 10000u + 10000u / 4 + 64);
    EXPECT_EQ(p.Rgb(50, 50), (Rgb{0, 0, 0}));
    EXPECT_TRUE(p.errors.empty());
}

// A large one-bit stencil, SMask or Mask drawn much smaller than its samples is decoded
// reduced, and the cache holds the reduced bytes. Drawn at 12 samples a pixel (reduced by 3,
// the filter's footprint under its cap both ways, so that both draws filter alike) the page
// stays within a few levels of the full decode; drawn at a size where four samples a pixel are
// not left, the mask is read as it is and the page is the same byte for byte.
TEST(ImageDraw, LargeMasksDrawnSmallAreReduced)
{
    // 2904 x 2900 samples (1,052,700 bytes): a disc with a ragged rim and fine stripes inside,
    // the last block row holding two rows.
    const int w = 2904, h = 2900;
    std::string bits(static_cast<std::size_t>(w / 8) * h, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - 1452.0) / 1400, dy = (y - 1450.0) / 1400;
            const double r = dx * dx + dy * dy + 0.01 * ((x * 7 + y * 3) % 5);
            const bool on = r < 1 && !(r < 0.3 && (x / 3) % 2 == 0);
            if (on) bits[static_cast<std::size_t>(y) * (w / 8) + x / 8] |= char(0x80 >> (x % 8));
        }
    }
    const std::string entries = "/Width 2904 /Height 2900 /BitsPerComponent 1 /Filter /FlateDecode";
    const std::string flate = mvn::test::Deflate(bits);
    const std::string stencil =
        Stream("/Type /XObject /Subtype /Image /ImageMask true " + entries, flate);
    const std::string smask =
        Stream("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray " + entries, flate);
    const std::string red = HexImage(
        "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", "ff0000");
    const std::string masked = HexImage(
        "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 6 0 R", "0000ff");
    const std::string small = "q 240 0 0 240 -70 -70 cm /Im5 Do Q";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
        bool reduced;
    };
    const Case cases[] = {
        {"stencil", "0 0 1 rg " + small, {stencil}, true},
        {"smask", small, {red, smask}, true},
        {"mask", small, {masked, stencil}, true},
        // 1000 x 1000 pixels: three samples a pixel, read as they are.
        {"smask at size", "q 1000 0 0 1000 -450 -450 cm /Im5 Do Q", {red, smask}, false},
    };
    for (const Case& c : cases) {
        ImagePage full(c.content, c.objects);
        full.Context().m_reduce_masks = false;
        full.Draw();
        ImagePage reduced(c.content, c.objects);
        reduced.Draw();
        EXPECT_TRUE(reduced.errors.empty()) << c.name;
        const std::size_t held = reduced.Context().m_image_cache.GetBytesInUse();
        if (!c.reduced) {
            EXPECT_EQ(reduced.out, full.out) << c.name;
            EXPECT_GE(held, bits.size()) << c.name;
            continue;
        }
        // 968 x 967 bytes of coverage instead of 1,052,700 of bits (and the image's 3 bytes).
        EXPECT_GE(held, 968u * 967u) << c.name;
        EXPECT_LE(held, 968u * 967u + 3u) << c.name;
        int worst = 0;
        double total = 0;
        for (std::size_t i = 0; i < full.out.size(); ++i) {
            const int d = std::abs(int(full.out[i]) - int(reduced.out[i]));
            worst = std::max(worst, d);
            total += d;
        }
        EXPECT_LE(worst, 2) << c.name;
        EXPECT_LT(total / static_cast<double>(full.out.size()), 0.05) << c.name;
        // Something is drawn: the rim crosses the page.
        EXPECT_NE(reduced.out, std::vector<std::uint8_t>(reduced.out.size(), 255)) << c.name;
    }
}

// Images and masks drawn many times smaller than their samples show the mean of each pixel's
// footprint: 1600 x 1600 samples of two-sample black lines every 25 (8% black) drawn over 50
// points, 32 samples a pixel, are an even gray of 234.6 in every source the resampling reads.
// The filter, whose scale is limited, averaged only part of each footprint, and the lines
// showed as a coarse pattern of stripes. Drawn through a clip, the pixels inside are those of
// the whole draw.
TEST(ImageDraw, ImagesDrawnManyTimesSmallerAverageEachPixel)
{
    const int w = 1600;
    const auto line = [](int x) { return x % 25 < 2; };
    std::string gray, shown, rgb, bits, lines;
    for (int x = 0; x < w; ++x) {
        gray += static_cast<char>(line(x) ? 0 : 255);
        shown += static_cast<char>(line(x) ? 255 : 0);
        rgb += std::string(3, static_cast<char>(line(x) ? 0 : 255));
    }
    bits.assign(w / 8, '\0');
    lines.assign(w / 8, '\0');
    for (int x = 0; x < w; ++x) {
        if (!line(x)) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        if (line(x)) lines[x / 8] = static_cast<char>(lines[x / 8] | (0x80 >> (x % 8)));
    }
    const auto image = [&](const std::string& entries, const std::string& row) {
        std::string all;
        for (int y = 0; y < w; ++y) all += row;
        return Stream(
            "/Type /XObject /Subtype /Image /Width 1600 /Height 1600 /Filter "
            "/FlateDecode " +
                entries,
            mvn::test::Deflate(all));
    };
    const std::string gray8 = image("/ColorSpace /DeviceGray /BitsPerComponent 8", gray);
    const std::string black = HexImage(
        "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R", "00");
    const std::string stencil = image("/ImageMask true /BitsPerComponent 1", bits);
    const std::string draw = "q 50 0 0 50 25 25 cm /Im5 Do Q";
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        std::size_t cap;  // sample bytes held at once (0: as the context has it)
    };
    const Case cases[] = {
        {"gray 8", {gray8}, 0},
        {"rgb", {image("/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)}, 0},
        {"rgb in bands", {image("/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)}, 1000000},
        {"gray 1", {image("/ColorSpace /DeviceGray /BitsPerComponent 1", bits)}, 0},
        {"separation 1",
         {image("/ColorSpace [/Separation /Ink /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 "
                "[1] /C1 [0] /N 1 >>] /BitsPerComponent 1",
                lines)},
         0},
        {"colour key",
         {image("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [255 255]", gray)},
         0},
        {"stencil", {stencil}, 0},
        {"smask 8", {black, image("/ColorSpace /DeviceGray /BitsPerComponent 8", shown)}, 0},
        {"smask 1", {black, image("/ColorSpace /DeviceGray /BitsPerComponent 1", lines)}, 0},
        {"mask",
         {HexImage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R",
                   "00"),
          stencil},
         0},
    };
    for (const Case& c : cases) {
        ImagePage p("0 g " + draw, c.objects);
        if (c.cap) p.Context().m_image_buffer_cap = c.cap;
        p.Draw();
        EXPECT_TRUE(p.errors.empty()) << c.name;
        int worst = 0;
        for (int y = 27; y < 73; ++y)
            for (int x = 27; x < 73; ++x)
                for (const int v : p.Rgb(x, y))
                    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(v - 234.6))));
        EXPECT_LE(worst, 6) << c.name;
        ImagePage clipped("0 g q 38.3 41.7 17 13 re W n " + draw + " Q", c.objects);
        if (c.cap) clipped.Context().m_image_buffer_cap = c.cap;
        clipped.Draw();
        for (int y = 43; y < 54; ++y)
            for (int x = 40; x < 55; ++x) EXPECT_EQ(clipped.Rgb(x, y), p.Rgb(x, y)) << c.name;
    }
}

TEST(ImageDraw, BandsMeetWithoutSeams)
{
    // 7 rows of distinct grays, drawn whole and in bands of 2 rows (a cap of 60 bytes).
    std::string rows;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) rows += std::string(1, "0123456"[y]) + "0" + "4080c0";
    const std::string image =
        HexImage("/Width 5 /Height 7 /ColorSpace /DeviceRGB /BitsPerComponent 8", rows);
    for (bool smoothing : {false, true}) {
        ImagePage whole("q 50 0 0 70 23.3 13.7 cm /Im5 Do Q", {image});
        whole.rasterizer.SetImageSmoothing(smoothing);
        whole.Draw();
        ImagePage banded("q 50 0 0 70 23.3 13.7 cm /Im5 Do Q", {image});
        banded.rasterizer.SetImageSmoothing(smoothing);
        banded.Context().m_image_buffer_cap = 60;
        banded.Draw();
        EXPECT_EQ(banded.out, whole.out) << smoothing;
        // Banded images are not cached.
        EXPECT_EQ(banded.Context().m_image_cache.GetEntryCount(), 0u);
    }
}

// Images, their masks and stencils held whole and read in bands of a few rows draw the same
// pixels, whatever the placement: upright, turned, flipped, skewed, clipped, mostly off the page,
// many times smaller (drawn from block means) and enlarged (nearest and bilinear sampling).
// Bands met with seams where their edges crossed pixels (each band's quadrilateral covered part
// of such a pixel, and the filter read no rows past the band); masks and stencils were held
// whole; and a 4-bit gray image read a sample normalizer over the last for each band.
TEST(ImageDraw, BandsDrawEveryPixelAsTheWholeImageDoes)
{
    // Samples of w x h pixels of n bytes from a seed, smooth enough to show a misplaced row.
    const auto samples = [](int w, int h, int n, unsigned seed) {
        std::string out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < n; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    const int v = (x * 7 + y * 13 + k * 50) % 256 + static_cast<int>(seed >> 28);
                    out += static_cast<char>(std::min(v, 255));
                }
        return out;
    };
    // One-bit rows of w x h samples: discs and stripes.
    const auto bits = [](int w, int h) {
        const int row = (w + 7) / 8;
        std::string out(static_cast<std::size_t>(row * h), '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - w / 2.0, dy = y - h / 3.0;
                if (dx * dx + dy * dy < w * h / 5.0 ? (x / 3 + y / 2) % 2 == 0 : (x + y) % 7 < 3)
                    out[static_cast<std::size_t>(y * row + x / 8)] |=
                        static_cast<char>(0x80 >> (x % 8));
            }
        return out;
    };
    const auto image = [](const std::string& entries, int w, int h, const std::string& data) {
        return Stream("/Type /XObject /Subtype /Image /Filter /FlateDecode /Width " +
                          std::to_string(w) + " /Height " + std::to_string(h) + " " + entries,
                      mvn::test::Deflate(data));
    };
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    // Each source at two sizes: small (enlarged on the page) and large (drawn smaller).
    struct Source {
        const char* name;
        std::function<std::vector<std::string>(int w, int h)> objects;
        const char* paint;  // before the draw
    };
    const Source sources[] = {
        {"rgb",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace /DeviceRGB /BitsPerComponent 8", w, h, samples(w, h, 3, 1))};
         },
         ""},
        {"gray 8",
         [&](int w, int h) {
             return std::vector<std::string>{image(gray, w, h, samples(w, h, 1, 2))};
         },
         ""},
        {"gray 4",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]", w, h,
                       samples((w + 1) / 2, h, 1, 3))};
         },
         ""},
        {"gray 1",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace /DeviceGray /BitsPerComponent 1", w, h, bits(w, h))};
         },
         ""},
        {"indexed 1",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace [/Indexed /DeviceRGB 1 <2040c0 f0a010>] /BitsPerComponent 1", w,
                       h, bits(w, h))};
         },
         ""},
        {"colour key",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 120 0 255 0 255]", w, h,
                       samples(w, h, 3, 4))};
         },
         "0 0 1 rg 0 0 100 100 re f "},
        {"smask 8 of another size",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R", w, h,
                       samples(w, h, 3, 5)),
                 image(gray, w + 9, h + 5, samples(w + 9, h + 5, 1, 6))};
         },
         "0 1 0 rg 0 0 100 100 re f "},
        {"smask 1",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image(gray + " /SMask 6 0 R", w, h, samples(w, h, 1, 7)),
                 image("/ColorSpace /DeviceGray /BitsPerComponent 1", w - 3, h + 4,
                       bits(w - 3, h + 4))};
         },
         "0 1 0 rg 0 0 100 100 re f "},
        {"mask stencil",
         [&](int w, int h) {
             return std::vector<std::string>{
                 image(gray + " /Mask 6 0 R", w, h, samples(w, h, 1, 8)),
                 image("/ImageMask true", w + 2, h - 1, bits(w + 2, h - 1))};
         },
         "1 0 0 rg 0 0 100 100 re f "},
        {"stencil",
         [&](int w, int h) {
             return std::vector<std::string>{image("/ImageMask true", w, h, bits(w, h))};
         },
         "0.2 0.5 0.9 rg "},
    };
    struct Placement {
        const char* name;
        const char* content;  // draws /Im5
        bool large;
    };
    const Placement placements[] = {
        {"upright", "q 60 0 0 61 20.3 19.6 cm /Im5 Do Q", false},
        {"turned", "q 40 30 -31 41 55 8 cm /Im5 Do Q", false},
        {"flipped", "q -60 0 0 -61 80.2 80.4 cm /Im5 Do Q", false},
        {"skewed", "q 60 3 25 50 5.5 20 cm /Im5 Do Q", false},
        {"clipped", "q 30.5 30.5 23 41 re W n 60 0 0 61 20.3 19.6 cm /Im5 Do Q", false},
        {"mostly off the page", "q 900 0 0 700 -610 -520 cm /Im5 Do Q", false},
        {"in a pattern cell", "q /Pattern cs /P scn 0 0 100 100 re f Q", false},
        {"in a soft-masked group", "q /G gs /Fm Do Q", false},
        {"much smaller", "q 14 0 0 13 40.5 50.2 cm /Im5 Do Q", true},
        {"smaller and turned", "q 9 7 -7 9 50 20 cm /Im5 Do Q", true},
        {"smaller, mostly off", "q 0 800 -820 0 900 -600 cm /Im5 Do Q", true},
        {"smaller in a soft-masked group", "q /G gs /Fm Do Q", true},
    };
    // Objects 20 on: a transparency group drawing the image, a tiling pattern whose cell draws it,
    // and the soft mask of the group's graphics state.
    const std::vector<std::string> others = {
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
               "/Resources << /XObject << /Im5 5 0 R >> >>",
               "q 60 0 0 61 20.3 19.6 cm /Im5 Do Q"),
        Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 50] /XStep 50 /YStep 50 "
               "/Resources << /XObject << /Im5 5 0 R >> >>",
               "q 40 0 0 41 5 4 cm /Im5 Do Q"),
        "<< /SMask << /S /Luminosity /G 23 0 R >> >>",
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>",
               "0.7 g 0 0 100 100 re f 0.3 g 0 0 45 100 re f")};
    const std::string resources =
        "/Resources << /XObject << /Im5 5 0 R /Fm 20 0 R >> /Pattern << /P 21 0 R >> /ExtGState "
        "<< /G 22 0 R >> >>";
    for (const Source& src : sources) {
        for (const bool large : {false, true}) {
            const std::vector<std::string> objects =
                large ? src.objects(301, 283) : src.objects(37, 23);
            for (const Placement& at : placements) {
                if (at.large != large) continue;
                for (const bool interpolate : {false, true}) {
                    std::vector<std::string> drawn = objects;
                    if (interpolate)
                        for (std::string& o : drawn)
                            o.insert(o.find("/Subtype /Image") + 15, " /Interpolate true");
                    drawn.resize(15, "<< >>");
                    drawn.insert(drawn.end(), others.begin(), others.end());
                    for (const bool smoothing : {true, false}) {
                        SCOPED_TRACE(std::string(src.name) + (large ? " large, " : ", ") + at.name +
                                     (interpolate ? ", interpolated" : "") +
                                     (smoothing ? ", smoothing" : ""));
                        const std::string content = std::string(src.paint) + at.content;
                        mvn::test::DocPage whole(content, resources, drawn, 100, 100);
                        whole.rasterizer.SetImageSmoothing(smoothing);
                        whole.Draw();
                        EXPECT_TRUE(whole.errors.empty());
                        for (const std::size_t cap : {std::size_t(1), std::size_t(700)}) {
                            mvn::test::DocPage banded(content, resources, drawn, 100, 100);
                            banded.rasterizer.SetImageSmoothing(smoothing);
                            RenderPage& rp = banded.rasterizer.GetRenderPage();
                            rp.m_image_buffer_cap = cap;
                            banded.Draw();
                            EXPECT_TRUE(banded.errors.empty());
                            // Nothing was held whole or kept.
                            if (cap == 1) {
                                EXPECT_EQ(rp.m_image_cache.GetBytesInUse(), 0u);
                            }
                            int off = 0;
                            for (int y = 0; y < 100; ++y)
                                for (int x = 0; x < 100; ++x)
                                    if (banded.Px(x, y) != whole.Px(x, y) && off++ < 3)
                                        ADD_FAILURE()
                                            << "cap " << cap << ": pixel " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

// The recipe of a soft-masked grey image over a red fill, `q 200 0 0 200 0 0 cm /Im1 Do Q` on a
// 200-point page (64 above, 192 below; the mask opaque on its left half, clear on its right), and
// of a one-bit image (black above, every other sample set below), at 3000 x 3000 samples with
// a cap of 1 MiB on the samples held at once: the page is drawn as with the samples held whole,
// and neither the mask nor the image is held whole or kept. The mask and the one-bit image were
// decoded whole whatever the cap.
TEST(ImageDraw, MasksAndOneBitImagesLargerThanTheCapAreReadInBands)
{
    const int n = 3000;
    const auto rows = [&](const std::string& top, const std::string& bottom) {
        std::string all;
        for (int y = 0; y < n; ++y) all += y < n / 2 ? top : bottom;
        return mvn::test::Deflate(all);
    };
    const std::string size = "/Width 3000 /Height 3000 /Filter /FlateDecode ";
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
    const std::string image =
        Stream("/Type /XObject /Subtype /Image " + size + gray + "/SMask 6 0 R",
               rows(std::string(n, '\x40'), std::string(n, '\xC0')));
    const std::string half = std::string(n / 2, '\xFF') + std::string(n / 2, '\0');
    const std::string smask =
        Stream("/Type /XObject /Subtype /Image " + size + gray, rows(half, half));
    const std::string bits = Stream(
        "/Type /XObject /Subtype /Image " + size + "/ColorSpace /DeviceGray /BitsPerComponent 1",
        rows(std::string(n / 8, '\0'), std::string(n / 8, '\xAA')));
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"soft mask", "1 0 0 rg 0 0 200 200 re f q 200 0 0 200 0 0 cm /I Do Q", {image, smask}},
        {"soft mask, mostly off the page",
         "1 0 0 rg 0 0 200 200 re f q 2000 0 0 2000 -1850 -900 cm /I Do Q",
         {image, smask}},
        {"one bit", "q 200 0 0 200 0 0 cm /I Do Q", {bits}},
        {"one bit, turned", "q 141 141 -141 141 100 -41 cm /I Do Q", {bits}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::DocPage whole(c.content, "/Resources << /XObject << /I 5 0 R >> >>", c.objects,
                                 200, 200);
        whole.Draw();
        mvn::test::DocPage banded(c.content, "/Resources << /XObject << /I 5 0 R >> >>", c.objects,
                                  200, 200);
        RenderPage& rp = banded.rasterizer.GetRenderPage();
        rp.m_image_buffer_cap = 1 << 20;
        banded.Draw();
        EXPECT_TRUE(banded.errors.empty());
        EXPECT_EQ(banded.out, whole.out);
        EXPECT_EQ(rp.m_image_cache.GetBytesInUse(), 0u);
        EXPECT_EQ(rp.m_mask_samples.capacity(), 0u);
        EXPECT_EQ(rp.m_image_samples.capacity(), 0u);
        if (c.objects.size() == 2 && c.content.find("2000") == std::string::npos) {
            // Grey 64 above and 192 below on the left (row 0 is the page's foot), red on the right.
            EXPECT_EQ(banded.Rgb(50, 150), (Rgb{64, 64, 64}));
            EXPECT_EQ(banded.Rgb(50, 50), (Rgb{192, 192, 192}));
            EXPECT_EQ(banded.Rgb(150, 150), (Rgb{255, 0, 0}));
            EXPECT_EQ(banded.Rgb(150, 50), (Rgb{255, 0, 0}));
        }
    }
}

// An image larger than the samples held at once, drawn much smaller in many placements, is read
// once for each reduction of its samples that no kept reduction serves: the block totals a read
// makes are kept, and serve the placements of the same reduction and of those whose blocks
// they evenly nest in, also turned, flipped and clipped, where the blocks they hold reach. Every
// placement draws as it does read alone (the page drawn without the cache), for each kind of
// samples read reduced, with a mask alongside, past the data's end; a read that fails is not
// kept (it is read, and reported, again), nor totals past the cap. Each placement read the
// whole image anew (ten reads a page).
TEST(ImageDraw, ReducedPlacementsOfALargeImageReadItOnce)
{
    const int w = 800, h = 640;
    // Smooth ramps under a fine noise, n bytes a sample.
    const auto texture = [&](int n, unsigned seed) {
        std::string out(static_cast<std::size_t>(w) * h * n, '\0');
        std::size_t i = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < n; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    out[i++] = static_cast<char>((x / 7 + y / 5 + k * 70) % 200 + (seed >> 27));
                }
        return out;
    };
    std::string bits(static_cast<std::size_t>(w / 8) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 3 + y / 2) % 5 < 2 || (x * x + y * 7) % 11 == 0)
                bits[static_cast<std::size_t>(y * (w / 8) + x / 8)] |=
                    static_cast<char>(0x80 >> (x % 8));
    const auto image = [&](const std::string& entries, const std::string& data) {
        return Stream("/Type /XObject /Subtype /Image /Width 800 /Height 640 " + entries, data);
    };
    const std::string flate = "/Filter /FlateDecode ";
    const std::string gray8 = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
    const std::string gray = texture(1, 1);
    const std::string gray_z = mvn::test::Deflate(gray);
    const std::string rgb = texture(3, 2);
    std::string palette;
    for (int i = 0; i < 256; ++i) {
        const char* hex = "0123456789abcdef";
        for (const int v : {i, 255 - i, (i * 7) % 256})
            palette += std::string{hex[v / 16], hex[v % 16]};
    }
    const std::string smask = HexImage(
        "/Width 16 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8",
        std::string(80, 'f') + std::string(80, '3') + std::string(80, 'c') + std::string(80, '0'));
    const std::string stencil = HexImage("/Width 8 /Height 4 /ImageMask true", "a5 3c f0 0f");
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int reads;  // with the cache (a decoder that cannot be made reads nothing)
        std::size_t cap = 150000;
        const char* paint = "";
    };
    const Case cases[] = {
        {"gray 8", {image(gray8 + flate, gray_z)}, 3},
        {"gray 8, Decode inverted", {image(gray8 + "/Decode [1 0] " + flate, gray_z)}, 3},
        {"gray 16, Decode inverted",
         {image("/ColorSpace /DeviceGray /BitsPerComponent 16 /Decode [1 0] " + flate,
                mvn::test::Deflate(texture(2, 3)))},
         3},
        {"rgb",
         {image("/ColorSpace /DeviceRGB /BitsPerComponent 8 " + flate, mvn::test::Deflate(rgb))},
         3},
        {"cmyk",
         {image("/ColorSpace /DeviceCMYK /BitsPerComponent 8 " + flate,
                mvn::test::Deflate(texture(4, 4)))},
         3},
        {"indexed 8",
         {image(
             "/ColorSpace [/Indexed /DeviceRGB 255 <" + palette + ">] /BitsPerComponent 8 " + flate,
             gray_z)},
         3},
        {"colour key",
         {image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 120 0 255 0 255] " + flate,
                mvn::test::Deflate(rgb))},
         3,
         150000,
         "0 0 1 rg 0 0 100 100 re f "},
        {"gray 1",
         {image("/ColorSpace /DeviceGray /BitsPerComponent 1 " + flate, mvn::test::Deflate(bits))},
         3,
         40000},
        {"indexed 1",
         {image("/ColorSpace [/Indexed /DeviceRGB 1 <2040c0 f0a010>] /BitsPerComponent 1 " + flate,
                mvn::test::Deflate(bits))},
         3,
         40000},
        {"jpeg",
         {image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                mvn::test::Jpeg(rgb, w, h))},
         3},
        {"soft mask",
         {image(gray8 + "/SMask 6 0 R " + flate, gray_z), smask},
         4,
         150000,
         "0 1 0 rg 0 0 100 100 re f "},
        {"mask stencil",
         {image(gray8 + "/Mask 6 0 R " + flate, gray_z), stencil},
         4,
         150000,
         "1 0 0 rg 0 0 100 100 re f "},
        {"data cut short", {image(gray8, gray.substr(0, gray.size() * 6 / 10))}, 3},
        {"samples failing",
         {image("/ColorSpace [/Indexed /DeviceRGB 1 <000000 ffffff>] /BitsPerComponent 8 "
                "/Decode [0 300] " +
                    flate,
                gray_z)},
         0},
        {"totals past the cap", {image(gray8 + flate, gray_z)}, 10, 1000},
    };
    // Reductions (20, 16), the first time the part of it the page shows, the next whole, then
    // served; (40, 32) and (80, 64) from them, turned, clipped and flipped placements of (20, 16)
    // too; and (13, 10), which they do not nest in, read once.
    const std::string placements =
        "q 10 0 0 10 -5 -8 cm /Im5 Do Q q 10 0 0 10 2 88 cm /Im5 Do Q "
        "q 10 0 0 10 14 88 cm /Im5 Do Q q 5 0 0 5 26 90 cm /Im5 Do Q "
        "q 15 0 0 15 40 70 cm /Im5 Do Q q 15 0 0 15 62 70 cm /Im5 Do Q "
        "q 2.5 0 0 2.5 85 95 cm /Im5 Do Q q 8.66 5 -5 8.66 20 40 cm /Im5 Do Q "
        "q 50 40 7 5 re W n 10 0 0 10 48 38 cm /Im5 Do Q q -10 0 0 -10 90 30 cm /Im5 Do Q";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = std::string(c.paint) + placements;
        ImagePage alone(content, c.objects);
        alone.Context().m_image_buffer_cap = c.cap;
        alone.rasterizer.SetCaching(false);
        alone.Draw();
        ImagePage p(content, c.objects);
        RenderPage& rp = p.Context();
        rp.m_image_buffer_cap = c.cap;
        p.Draw();
        EXPECT_EQ(rp.m_images_decoded, static_cast<std::uint64_t>(c.reads));
        EXPECT_EQ(p.errors, alone.errors);
        EXPECT_EQ(p.errors.size(), c.reads == 0 ? 10u : 0u);
        int off = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (p.Px(x, y) != alone.Px(x, y) && off++ < 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y;
        // Drawn again, the page reads nothing but what was not kept.
        const std::uint64_t before = rp.m_images_decoded;
        p.Draw();
        EXPECT_EQ(p.out, alone.out);
        if (c.reads > 0 && c.reads < 10) {
            EXPECT_EQ(rp.m_images_decoded, before);
        }
        EXPECT_EQ(p.errors.size(), c.reads == 0 ? 20u : 0u);
    }
}

// Images whose decoded samples pass 2 GiB are drawn in bands as smaller ones are: the recipe's
// 27000 x 27000 RGB image and a 48000 x 48000 grey one, their data holding the first hundredth of
// their rows (red, grey 64), drawn so that those rows fill the page and over the whole page,
// where the rest is missing data (0: black). They were left out ("Image too large to draw", a
// white page). Rows past the data's end cost nothing: a grey image of 2^24 x 2^24 samples and a
// stencil as large, each one byte of data, are drawn at once, and so are that stencil and a
// `/Mask` stencil as large over a 2 x 2 image without smoothing (rows past the data's end are set
// bits: nothing shows), where a band held as many rows around its own as a shrinking filter
// reads, over 80,000 rows of 2 MiB, and the draw failed. An image read through a colour
// conversion keeps the converters' bound of 2^31 pixels.
TEST(ImageDraw, ImagesOfTwoGibibytesOfSamplesAreDrawn)
{
    const auto image = [](const std::string& entries, std::int64_t w, std::int64_t h,
                          const std::string& row, std::int64_t rows) {
        std::string all;
        for (std::int64_t y = 0; y < rows; ++y) all += row;
        return Stream("/Type /XObject /Subtype /Image /Filter /FlateDecode /Width " +
                          std::to_string(w) + " /Height " + std::to_string(h) + " " + entries,
                      mvn::test::Deflate(all));
    };
    std::string red;
    for (int i = 0; i < 27000; ++i) red += std::string("\xFF\0\0", 3);
    const std::string rgb =
        image("/ColorSpace /DeviceRGB /BitsPerComponent 8", 27000, 27000, red, 270);
    const std::string grey = image("/ColorSpace /DeviceGray /BitsPerComponent 8", 48000, 48000,
                                   std::string(48000, '\x40'), 480);
    const std::string huge = "/Width 16777216 /Height 16777216 ";
    struct Case {
        const char* name;
        std::string content;
        std::string object;
        Rgb top, bottom;  // at page points (100, 199) and (100, 1)
        const char* error;
        bool smoothing = true;
        std::string mask = {};  // object 6
    };
    const Rgb black{0, 0, 0};
    const Case cases[] = {
        {"rgb, its data over the page",
         "q 200 0 0 20000 0 -19800 cm /I Do Q",
         rgb,
         {255, 0, 0},
         {255, 0, 0},
         nullptr},
        {"rgb over the page", "q 200 0 0 200 0 0 cm /I Do Q", rgb, {255, 0, 0}, black, nullptr},
        {"grey, its data over the page",
         "q 200 0 0 20000 0 -19800 cm /I Do Q",
         grey,
         {64, 64, 64},
         {64, 64, 64},
         nullptr},
        {"grey over the page", "q 200 0 0 200 0 0 cm /I Do Q", grey, {64, 64, 64}, black, nullptr},
        {"2^48 grey samples", "q 200 0 0 200 0 0 cm /I Do Q",
         HexImage(huge + "/ColorSpace /DeviceGray /BitsPerComponent 8", "ff"), black, black,
         nullptr},
        {"2^48 stencil samples", "0 0 1 rg q 200 0 0 200 0 0 cm /I Do Q",
         HexImage(huge + "/ImageMask true", "00"), kWhite, kWhite, nullptr},
        {"2^48 stencil samples without smoothing", "0 0 1 rg q 200 0 0 200 0 0 cm /I Do Q",
         HexImage(huge + "/ImageMask true", "00"), kWhite, kWhite, nullptr, false},
        {"a /Mask of 2^48 samples without smoothing", "q 200 0 0 200 0 0 cm /I Do Q",
         HexImage("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 6 0 R",
                  "40404040"),
         kWhite, kWhite, nullptr, false, HexImage(huge + "/ImageMask true", "00")},
        {"rgb of more than 2^31 pixels", "q 200 0 0 200 0 0 cm /I Do Q",
         HexImage("/Width 65536 /Height 32769 /ColorSpace /DeviceRGB /BitsPerComponent 8", "00"),
         kWhite, kWhite, "Error: Image too large to draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects{c.object};
        if (!c.mask.empty()) objects.push_back(c.mask);
        mvn::test::DocPage p(c.content, "/Resources << /XObject << /I 5 0 R >> >>", objects, 200,
                             200);
        p.rasterizer.SetImageSmoothing(c.smoothing);
        p.Draw();
        if (c.error) {
            ASSERT_EQ(p.errors.size(), 1u);
            EXPECT_EQ(p.errors[0], c.error);
        } else {
            EXPECT_TRUE(p.errors.empty()) << p.errors[0];
        }
        EXPECT_EQ(p.Rgb(100, 199), c.top);
        EXPECT_EQ(p.Rgb(100, 1), c.bottom);
    }
}

TEST(ImageDraw, ImagesOverTwoMillionSamplesLongAreDrawnToTheirEnd)
{
    // Ramps along images of 3,000,000 samples (4,200,000 one-bit samples in 8 stripes, set on
    // odd ones) drawn over the whole page: every pixel shows the samples under it. Positions in
    // the image were limited to 2^21 samples, past which the sample at 2^21 repeated (flat from
    // 70% of the way on, the right half of the stripes one colour).
    constexpr std::int64_t n = 3000000, bits_n = 4200000;
    const auto level = [](std::int64_t x, std::int64_t of) {
        return static_cast<int>(x * 256 / of);
    };
    std::string gray, rgb, deep, stripes;
    for (std::int64_t x = 0; x < n; ++x) {
        const int v = level(x, n);
        gray += static_cast<char>(v);
        rgb += {static_cast<char>(v), static_cast<char>(255 - v), '\x80'};
        const std::int64_t v16 = x * 65536 / n;
        deep += {static_cast<char>(v16 >> 8), static_cast<char>(v16 & 255)};
    }
    for (std::int64_t i = 0; i < bits_n / 8; ++i)
        stripes += static_cast<char>((i * 8 * 8 / bits_n) & 1 ? 0xFF : 0x00);
    const auto flate = [](const std::string& entries, const std::string& data) {
        return Stream("/Type /XObject /Subtype /Image /Filter /FlateDecode " + entries,
                      mvn::test::Deflate(data));
    };
    const std::string wide = "/Width " + std::to_string(n) + " /Height 1 ";
    const std::string bits_wide = "/Width " + std::to_string(bits_n) + " /Height 1 ";
    const std::string black = HexImage(
        "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R", "00");
    // The level expected at pixel i of 100 along the image, -1 where a stripe's edge is near.
    const auto ramp = [](int i) { return (2 * i + 1) * 128 / 100; };
    const auto stripe = [](int i, int odd, int even) {
        const double at = (i + 0.5) * 8 / 100;
        if (std::fabs(at - std::round(at)) < 0.1) return -1;
        return static_cast<int>(at) & 1 ? odd : even;
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
        bool tall;
        int channel;  // of Rgb
        std::function<int(int)> want;
    };
    const std::string draw = "q 100 0 0 100 0 0 cm /Im5 Do Q";
    const Case cases[] = {
        {"gray",
         draw,
         {flate(wide + "/ColorSpace /DeviceGray /BitsPerComponent 8", gray)},
         false,
         0,
         ramp},
        {"gray column",
         draw,
         {flate("/Width 1 /Height " + std::to_string(n) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                gray)},
         true,
         0,
         ramp},
        {"rgb",
         draw,
         {flate(wide + "/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)},
         false,
         0,
         ramp},
        {"16 bits",
         draw,
         {flate(wide + "/ColorSpace /DeviceGray /BitsPerComponent 16", deep)},
         false,
         0,
         ramp},
        {"one bit",
         draw,
         {flate(bits_wide + "/ColorSpace /DeviceGray /BitsPerComponent 1", stripes)},
         false,
         0,
         [&](int i) { return stripe(i, 255, 0); }},
        {"stencil",
         "1 0 0 rg " + draw,
         {flate(bits_wide + "/ImageMask true", stripes)},
         false,
         1,
         [&](int i) { return stripe(i, 255, 0); }},
        {"soft mask",
         draw,
         {black, flate(wide + "/ColorSpace /DeviceGray /BitsPerComponent 8", gray)},
         false,
         0,
         [&](int i) { return 255 - ramp(i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePage p(c.content, c.objects);
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(smoothing ? "smoothing" : "nearest");
            p.rasterizer.SetImageSmoothing(smoothing);
            p.Draw();
            EXPECT_TRUE(p.errors.empty());
            int wrong = 0;
            for (int i = 0; i < 100; ++i) {
                const int want = c.want(i);
                // A column is drawn from the page's top (its first sample) down; a Decode of
                // 1 0 makes its ramp run as the row's.
                const int got =
                    c.tall ? 255 - p.Rgb(50, 99 - i)[c.channel] : p.Rgb(i, 50)[c.channel];
                if (want >= 0 && std::abs(got - want) > 2 && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i << ": " << got << ", not " << want;
            }
        }
    }
}

// A black W x 1 image on a red 200-point page, placed `W 0 0 100 (100 - W/2) 50 cm` (one sample
// a pixel, the page showing its middle 200), under a mask of other samples whose first half
// shows it: the black ends at x = 100 however long the image. The positions of nearest sampling
// were rounded to 1/256 of a mask sample, which spans W / 2 pixels: the edge stood at 90 for
// W = 10^4, 61 for 4 x 10^4, 2 for 10^5, and from 10^6 no black was drawn. The same holds for
// a 1 x W image standing upright (the edge at y = 100), a stencil stretched as the mask, and a
// two-sample image stretched alone.
TEST(ImageDraw, MasksOverVeryLongImagesEndWhereTheirSamplesDo)
{
    const auto flate = [](const std::string& entries, const std::string& data) {
        return Stream("/Type /XObject /Subtype /Image /Filter /FlateDecode " + entries,
                      mvn::test::Deflate(data));
    };
    // n one-bit samples, the first half 0 and the rest 1, across or down.
    const auto half_bits = [](int n, bool down) {
        std::string bits;
        if (down) {
            for (int i = 0; i < n; ++i) bits += static_cast<char>(i < n / 2 ? 0 : 0x80);
            return bits;
        }
        bits.assign(static_cast<std::size_t>((n + 7) / 8), '\0');
        for (int i = n / 2; i < n; ++i)
            bits[i / 8] = static_cast<char>(bits[i / 8] | (0x80 >> (i % 8)));
        return bits;
    };
    // n 8-bit samples, the first half 255 and the rest 0.
    const auto half_levels = [](int n) {
        return std::string(static_cast<std::size_t>(n / 2), '\xFF') +
               std::string(static_cast<std::size_t>(n - n / 2), '\0');
    };
    enum Kind { e_smask, e_mask, e_stencil, e_image };
    struct Case {
        std::int64_t w;
        Kind kind;
        int samples;  // of the mask (or of the stretched image)
        bool down;
    };
    const Case cases[] = {
        {10000, e_smask, 2, false},      {40000, e_smask, 2, false},
        {100000, e_smask, 2, false},     {1000000, e_smask, 2, false},
        {16777216, e_smask, 2, false},   {10000, e_mask, 2, false},
        {100000, e_mask, 2, false},      {1000000, e_mask, 2, false},
        {4000000, e_smask, 1000, false}, {16777216, e_mask, 1000, false},
        {40000, e_smask, 2, true},       {1000000, e_mask, 2, true},
        {1000000, e_stencil, 2, false},  {40000, e_image, 2, false},
        {1000000, e_image, 2, true},     {40000, e_smask, 4, false},
    };
    for (const Case& c : cases) {
        const std::string w = std::to_string(c.w);
        const std::string n = std::to_string(c.samples);
        const std::string size =
            c.down ? "/Width 1 /Height " + w + " " : "/Width " + w + " /Height 1 ";
        const std::string mask_size =
            c.down ? "/Width 1 /Height " + n + " " : "/Width " + n + " /Height 1 ";
        const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
        std::vector<std::string> objects;
        std::string draw = "/I Do";
        switch (c.kind) {
        case e_smask:
            objects = {flate(size + gray + "/SMask 6 0 R", std::string(c.w, '\0')),
                       flate(mask_size + gray, half_levels(c.samples))};
            break;
        case e_mask:
            objects = {flate(size + gray + "/Mask 6 0 R", std::string(c.w, '\0')),
                       flate(mask_size + "/ImageMask true", half_bits(c.samples, c.down))};
            break;
        case e_stencil:
            objects = {flate(mask_size + "/ImageMask true", half_bits(c.samples, c.down))};
            draw = "0 g /I Do";
            break;
        case e_image:
            objects = {flate(
                mask_size + gray,
                std::string(static_cast<std::size_t>(c.samples / 2), '\0') +
                    std::string(static_cast<std::size_t>(c.samples - c.samples / 2), '\xFF'))};
            break;
        }
        // The unit square from 100 - W/2 to 100 + W/2 along the image, 100 points across it.
        const std::string far = std::to_string(100 - c.w / 2);
        const std::string cm = c.down ? "100 0 0 -" + w + " 50 " + std::to_string(100 + c.w / 2)
                                      : w + " 0 0 100 " + far + " 50";
        for (const bool smoothing : {true, false}) {
            SCOPED_TRACE(std::string(c.down ? "1 x " : "") + w + (c.down ? "" : " x 1") + " kind " +
                         std::to_string(c.kind) + " of " + n + (smoothing ? ", smoothing" : ""));
            mvn::test::DocPage p("1 0 0 rg 0 0 200 200 re f q " + cm + " cm " + draw + " Q",
                                 "/Resources << /XObject << /I 5 0 R >> >>", objects, 200, 200);
            p.rasterizer.SetImageSmoothing(smoothing);
            p.Draw();
            EXPECT_TRUE(p.errors.empty());
            const Rgb black{0, 0, 0};
            const Rgb past = c.kind == e_image ? kWhite : Rgb{255, 0, 0};
            int wrong = 0;
            for (int i = 0; i < 200; ++i) {
                const Rgb got = c.down ? p.Rgb(100, i) : p.Rgb(i, 100);
                if (got != (i < 100 ? black : past) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i << ": " << got[0] << " " << got[1] << " "
                                  << got[2];
            }
        }
    }
}

TEST(ImageDraw, FailuresAndLimits)
{
    // Samples that cannot be decoded (a Decode array that leaves the palette): light gray 191
    // where the band failed, one report.
    const std::string bad = HexImage(
        "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000 ffffff>] "
        "/BitsPerComponent 8 /Decode [0 300]",
        "0001");
    ImagePage p(kDrawSquare, {bad});
    p.rasterizer.SetImageSmoothing(false);
    p.Draw();
    EXPECT_EQ(p.Rgb(30, 50), (Rgb{191, 191, 191}));
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], "Error: Invalid image decode array");

    struct Case {
        const char* name;
        std::string entries;
        const char* error;  // null: none
    };
    const Case cases[] = {
        {"no colour space", "/Width 2 /Height 1 /BitsPerComponent 8", "Error: Bad cs"},
        {"too wide", "/Width 16777217 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
         "Error: Image too large to draw"},
        {"too many bytes", "/Width 65536 /Height 65536 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         "Error: Image too large to draw"},
    };
    for (const Case& c : cases) {
        ImagePage q(kDrawSquare, {HexImage(c.entries, "00")});
        q.Draw();
        ASSERT_EQ(q.errors.size(), 1u) << c.name;
        EXPECT_EQ(q.errors[0], c.error) << c.name;
        EXPECT_EQ(q.Rgb(50, 50), kWhite) << c.name;
    }
}

}  // namespace
