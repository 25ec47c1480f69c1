#pragma once
// A one-page document drawn by a rasterizer (the built-in one unless told) for the renderer's
// tests: the page's content (object 4) and resources, further objects from 5 on, drawn with
// the identity device matrix, so that page point (x, y) is pixel column x, row y. The output is
// BGRA (4 channels) or, with 5 channels, CMYK inks and alpha; it starts opaque white. DrawnPage
// is a page drawn as the converter draws it, at a resolution, into RGB pixels. OffShare
// measures how far two drawings of a page lie apart; DrawCounting draws a page counting the glyph
// procedures and pattern tiles entered.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JPEGCompress.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ElementReader.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {

inline std::string StreamObj(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// JPEG data (quality 90) of width x height RGB pixels.
inline std::string Jpeg(const std::string& rgb, int width, int height)
{
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(rgb.data()), rgb.size());
    Filters::FilterReader reader(in);
    Filters::MemoryFilter out(0, false);
    Filters::JPEG::JPEGCompress(reader, static_cast<unsigned>(height), width, width * 3,
                                Filters::JPEG::e_rgb, 90, 72, out);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), out.Count());
}

// The share of `pixels` pixels of `channels` bytes, in a and b, whose first three bytes differ by
// more than 64 in any of them (the measure by which a page is not close to a peer's).
inline double OffShare(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels,
                       int channels)
{
    std::size_t off = 0;
    for (std::size_t i = 0; i < pixels; ++i, a += channels, b += channels)
        off +=
            std::abs(a[0] - b[0]) > 64 || std::abs(a[1] - b[1]) > 64 || std::abs(a[2] - b[2]) > 64;
    return pixels ? static_cast<double>(off) / static_cast<double>(pixels) : 0;
}

template <class Rasterizer>
struct BasicDocPage {
    std::unique_ptr<PDF::PDFDoc> doc;
    PDF::Page page;
    int width;
    int height;
    int channels;
    std::vector<std::uint8_t> out;
    Rasterizer rasterizer;
    std::vector<std::string> errors;

    // `page_entries` go into the page dictionary after MediaBox and Contents (Resources,
    // Group, ...); `objects` are numbered from 5.
    BasicDocPage(const std::string& content, const std::string& page_entries,
                 const std::vector<std::string>& objects = {}, int w = 40, int h = 40, int ch = 4)
        : width(w), height(h), channels(ch), out(static_cast<std::size_t>(w) * h * ch, 255)
    {
        if (ch == 5)
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = i % 5 == 4 ? 255 : 0;
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                     std::to_string(h) + "] /Contents 4 0 R " + page_entries + " >>");
        b.Obj(4, StreamObj("", content));
        for (std::size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<int>(5 + i), objects[i]);
        doc = OpenPdf(b.Build());
        page = *doc->GetPageIterator(1);
        rasterizer.SetErrorReportProc(&Collect, &errors);
    }
    static void Collect(const char* message, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }
    void Draw(const PDF::RasterizerBase::Cancel* cancel = nullptr)
    {
        PDF::ElementReader reader;
        rasterizer.Rasterize(reader, page, nullptr, -1, out.data(), width, height, width * channels,
                             channels, false, Common::Matrix2D(), nullptr, nullptr, cancel, nullptr,
                             false);
    }
    std::vector<int> Px(int x, int y) const
    {
        const std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * width + x) * channels;
        return std::vector<int>(p, p + channels);
    }
    // B, G, R of a BGRA pixel as R, G, B.
    std::vector<int> Rgb(int x, int y) const
    {
        const std::vector<int> p = Px(x, y);
        return {p[2], p[1], p[0]};
    }
    bool IsWhite(int x, int y) const { return Rgb(x, y) == std::vector<int>{255, 255, 255}; }
    // Pixels that are not white.
    int Painted() const
    {
        int n = 0;
        for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(channels))
            n += out[i] != 255 || out[i + 1] != 255 || out[i + 2] != 255;
        return n;
    }
};

using DocPage = BasicDocPage<PDF::BuiltInRasterizer>;

// A page of width x height points drawn as the converter draws it (the page's own matrix) at
// `dpi` by the rasterizer of that type (0 built-in, 1 the second), with the page's resources
// and the objects they name, from object 5 on.
struct DrawnPage {
    DrawnPage(const std::string& content, double page_width, double page_height, double dpi,
              int rasterizer, const std::string& resources = "<< >>",
              const std::vector<std::string>& objects = {})
    {
        PdfBuilder pdf;
        char box[64];
        std::snprintf(box, sizeof box, "%g %g", page_width, page_height);
        pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::string(box) +
                        "] /Resources " + resources + " /Contents 4 0 R >>")
            .Obj(4, StreamObj("", content));
        for (std::size_t i = 0; i < objects.size(); ++i)
            pdf.Obj(static_cast<int>(5 + i), objects[i]);
        const std::unique_ptr<PDF::PDFDoc> doc = OpenPdf(pdf.Build());
        PDF::PDFDraw draw(dpi);
        draw.SetRasterizerType(rasterizer);
        int stride = 0;
        double used = 0;
        const std::uint8_t* rows = draw.GetBitmap(*doc->GetPageIterator(1), PDF::PDFDraw::e_rgb,
                                                  width, height, stride, used);
        rgb.resize(static_cast<std::size_t>(3 * width) * height);
        for (int y = 0; y < height; ++y)
            std::copy_n(rows + static_cast<std::ptrdiff_t>(y) * stride, 3 * width,
                        rgb.begin() + static_cast<std::ptrdiff_t>(y) * 3 * width);
    }
    const std::uint8_t* At(int x, int y) const
    {
        return rgb.data() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3;
    }
    // The share of the page's pixels for which `pick` holds.
    template <class Pick>
    double Share(Pick&& pick) const
    {
        std::size_t n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += pick(x, y, At(x, y)) ? 1 : 0;
        return static_cast<double>(n) / (static_cast<double>(width) * height);
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The share of pixels of two pages of one size that differ by more than 64 in a channel.
inline double OffShare(const DrawnPage& a, const DrawnPage& b)
{
    if (a.width != b.width || a.height != b.height) return 1;
    return OffShare(a.rgb.data(), b.rgb.data(), static_cast<std::size_t>(a.width) * a.height, 3);
}

// Counts the glyph procedures and the pattern cells the reader enters and cancels the drawing
// past `cap` of either, so that a drawing without bounds ends too.
class CountingReader : public PDF::ElementReader {
public:
    explicit CountingReader(std::uint64_t cap) : m_cap(cap) {}
    void Type3FontBegin(const PDF::CharData& c) override
    {
        if (++glyphs > m_cap) cancel.store(1);
        ElementReader::Type3FontBegin(c);
    }
    void PatternBegin(const PDF::GState* gs, bool fill, bool reset_matrix) override
    {
        if (++patterns > m_cap) cancel.store(1);
        ElementReader::PatternBegin(gs, fill, reset_matrix);
    }
    std::uint64_t glyphs = 0;
    std::uint64_t patterns = 0;
    std::atomic<std::uint8_t> cancel{0};

private:
    std::uint64_t m_cap;
};

// Draws the page through a counting reader; the count of glyph procedures (or, with
// `count`, of what it names).
template <class Page>
std::uint64_t DrawCounting(Page& p, std::uint64_t cap,
                           std::uint64_t CountingReader::*count = &CountingReader::glyphs)
{
    CountingReader reader(cap);
    p.rasterizer.Rasterize(reader, p.page, nullptr, -1, p.out.data(), p.width, p.height,
                           p.width * p.channels, p.channels, false, Common::Matrix2D(), nullptr,
                           nullptr, &reader.cancel, nullptr, false);
    return reader.*count;
}

}  // namespace mvn::test
