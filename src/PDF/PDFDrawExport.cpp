// Export of a rendered page to image files: PNG, palettised PNG, JPEG, TIFF, palettised TIFF,
// BMP and raw pixel data, chosen by the format's name and a dictionary of hints.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/JPEGCompress.h"
#include "Filters/PNGCompress.h"
#include "Filters/StdFile.h"
#include "Filters/TIFFCompress.h"
#include "PDF/PDFDraw.h"
#include "PDF/PixImage.h"
#include "Platform/PendingFile.h"
#include "SDF/DictRead.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// GetExportFormat returns these numbers to its callers as plain ints, so renumbering them changes
// its public result as well as the switch in Export.
enum ExportFormat {
    e_png8 = 0,
    e_png = 1,
    e_jpeg = 2,
    e_tiff8 = 3,
    e_tiff = 4,
    e_bmp = 5,
    e_raw = 6
};
// One past the last real code, so it cannot collide with an entry of kFormatNames. Both Export
// overloads turn it into an exception.
constexpr int kUnsupported = 7;

struct FormatName {
    const char* name;
    int code;
};
// Each name appears in upper and in lower case because the lookup is an exact strcmp; a mixed form
// such as Png matches nothing. A new format needs both spellings here and a case in Export.
constexpr FormatName kFormatNames[] = {
    {"PNG8", e_png8},  {"png8", e_png8},  {"PNG", e_png},   {"png", e_png},     {"JPEG", e_jpeg},
    {"jpeg", e_jpeg},  {"JPG", e_jpeg},   {"jpg", e_jpeg},  {"TIFF8", e_tiff8}, {"tiff8", e_tiff8},
    {"TIF8", e_tiff8}, {"tif8", e_tiff8}, {"TIFF", e_tiff}, {"tiff", e_tiff},   {"TIF", e_tiff},
    {"tif", e_tiff},   {"BMP", e_bmp},    {"bmp", e_bmp},   {"RAW", e_raw},     {"raw", e_raw},
};

// What the hints ask for.
struct Hints {
    // Renders one grey component instead of colour, and also moves the palettised formats over to
    // plain PNG or TIFF.
    bool grey = false;
    // Implies grey. Only the PNG and TIFF branch reads it, so BPC 1 gives JPEG, BMP and RAW
    // exports 8-bit grey samples.
    bool mono = false;
    // Has an effect only where samples are reduced: when quantising to a palette and when going
    // down to one bit.
    bool dither = false;
    bool cmyk = false;  // honoured for TIFF only
    int quality = 60;
};

// The hints of a dictionary, read before anything is rendered or written, so that a bad hint
// fails the export without an output. Anything that is not a dictionary counts as absent.
Hints ReadHints(int code, SDF::Obj* hints)
{
    Hints h;
    if (hints == nullptr || !hints->IsDict()) return h;
    if (SDF::Obj* cs = hints->FindObj("ColorSpace"); cs != nullptr && cs->IsName()) {
        h.grey = std::strcmp(cs->GetName(), "Gray") == 0;
        h.cmyk = code == e_tiff && std::strcmp(cs->GetName(), "CMYK") == 0;
    }
    // CMYK is written with 8 bits per sample and no palette, so the other hints are not looked at;
    // a BPC of 1 beside it has no effect.
    if (h.cmyk) return h;
    // BPC 1 overrides ColorSpace: the one-bit image is made from a grey rendering, so grey is set
    // whatever colour space was named.
    if (SDF::GetIntOr(hints, "BPC", 8) == 1) h.grey = h.mono = true;
    h.dither = SDF::GetBoolOr(hints, "Dither", false);
    if (code == e_jpeg) h.quality = PDFDraw::GetExportQuality(hints);
    return h;
}

// A reader over rows already in memory.
class RowReader {
public:
    RowReader(const std::uint8_t* data, std::size_t size) : m_filter(data, size), m_reader(m_filter)
    {
    }
    Filters::FilterReader& Get() { return m_reader; }

private:
    // Must stay declared before m_reader: members are initialised in declaration order, and the
    // reader is built on this filter.
    Filters::ExtBufInputFilter m_filter;
    Filters::FilterReader m_reader;
};

// The palette of a quantised image as R, G, B triples; `count` entries are used, the table
// always has 256 (the TIFF writer reads them all).
std::vector<std::uint8_t> Palette(const PixImage& pix, int& count)
{
    // The cap keeps the loop below inside the fixed table of 768 bytes. Entries from count upwards
    // stay black.
    count = std::min(pix.GetPaletteSize(), 256);
    std::vector<std::uint8_t> palette(256 * 3, 0);
    for (int i = 0; i < count; ++i)
        pix.GetPaletteColor(i, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    return palette;
}

// Little-endian numbers of the BMP header.
void WriteLE(Filters::FilterWriter& writer, std::uint32_t value, int bytes)
{
    std::uint8_t out[4];
    // The lowest byte goes first: 300 in two bytes becomes 44, 1, since 300 = 1 * 256 + 44. The
    // array limits bytes to 4.
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    writer.WriteBuffer(out, static_cast<std::size_t>(bytes));
}
void WriteUInt16(Filters::FilterWriter& writer, std::uint16_t value) { WriteLE(writer, value, 2); }
void WriteUInt32(Filters::FilterWriter& writer, std::uint32_t value) { WriteLE(writer, value, 4); }

// The bytes of the last render.
std::size_t BufferSize(const PDFDraw& draw)
{
    // Both factors are widened before the multiplication. A stride of 120000 with 30000 rows is
    // 3600000000 bytes, which an int product could not hold.
    return static_cast<std::size_t>(draw.GetStride()) * static_cast<std::size_t>(draw.GetHeight());
}

}  // namespace

int PDFDraw::GetExportFormat(const char* name)
{
    if (name == nullptr) return kUnsupported;
    for (const FormatName& f : kFormatNames) {
        if (std::strcmp(name, f.name) == 0) return f.code;
    }
    return kUnsupported;
}

int PDFDraw::GetExportQuality(SDF::Obj* hints)
{
    if (hints == nullptr || !hints->IsDict()) return 60;
    SDF::Obj* quality = hints->FindObj("Quality");
    if (quality == nullptr) return 60;
    // The clamp takes in out-of-range requests instead of refusing them: a Quality of 5 becomes 10
    // and 250 becomes 100.
    return std::clamp(Common::TruncToInt32(quality->GetNumber()), 10, 100);
}

void PDFDraw::WriteBMP(Filters::FilterWriter& writer, const std::uint8_t* buffer, int height,
                       int width, int stride, bool grey)
{
    // BMP rows take a multiple of 4 bytes. A width of 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives
    // 16. This is computed from the width, not taken from stride, because grey source rows have
    // one byte per pixel while the output has three.
    const std::size_t padded = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    writer.WriteBuffer("BM", 2);
    // The file size counts the 14-byte file header and the 40-byte info header before the pixels:
    // two rows of 16 bytes give 32 + 54 = 86.
    WriteUInt32(writer, static_cast<std::uint32_t>(padded * height + 54));
    WriteUInt32(writer, 0);
    WriteUInt32(writer, 54);
    WriteUInt32(writer, 40);
    WriteUInt32(writer, static_cast<std::uint32_t>(width));
    WriteUInt32(writer, static_cast<std::uint32_t>(height));  // positive: bottom row first
    WriteUInt16(writer, 1);
    WriteUInt16(writer, 24);
    // These six zero fields complete the 40-byte info header: no compression, and image size,
    // resolution and colour counts left unspecified. The resolution of the render is therefore not
    // recorded in a BMP.
    for (int i = 0; i < 6; ++i) WriteUInt32(writer, 0);
    // One row buffer serves the whole image. The loop writes only width * 3 bytes of it, so the
    // padding keeps the zeros set here.
    std::vector<std::uint8_t> row(padded, 0);
    for (int y = height - 1; y >= 0; --y) {
        // The buffer is top-down and the file bottom-up, so the rows are read from the last to the
        // first.
        const std::uint8_t* src = buffer + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* dst = row.data();
        for (int x = 0; x < width; ++x, dst += 3) {
            if (grey) {
                dst[0] = dst[1] = dst[2] = src[x];
            } else {
                // BMP stores blue, green, red, while e_rgb rows hold red first.
                dst[0] = src[3 * x + 2];
                dst[1] = src[3 * x + 1];
                dst[2] = src[3 * x];
            }
        }
        writer.WriteBuffer(row.data(), row.size());
    }
}

void PDFDraw::Export(const Page& page, Filters::FilterWriter& writer, const char* format,
                     SDF::Obj* hints)
{
    int code = GetExportFormat(format);
    // The hints are read with the code as named, before the grey switch below changes it; the CMYK
    // and quality hints depend on that code.
    const Hints h = ReadHints(code, hints);
    if (code == kUnsupported)
        throw Common::Exception("The specified file format is not supported.", format ? format : "",
                                0, "PDFDraw", "Export");
    // A grey image needs no quantised palette. The switch also changes transparency: an 8-bit grey
    // export of a transparent page then keeps its alpha, which the palettised branch gives up.
    if (h.grey && code == e_png8) code = e_png;
    if (h.grey && code == e_tiff8) code = e_tiff;
    const bool transparent = IsPageTransparent();
    namespace PNG = Filters::PNG;
    namespace TIF = Filters::TIF;

    if (h.cmyk) {
        RenderToBuffer(page, e_cmyk, false, false);
        // The reader is created after the render because rendering rebuilds the buffer; a pointer
        // taken earlier would no longer be valid.
        RowReader rows(GetBuffer(), BufferSize(*this));
        TIF::TIFFCompress(writer, rows.Get(), GetHeight(), GetWidth(), GetStride(), TIF::e_cmyk, 8,
                          nullptr, GetEffectiveDPI());
        return;
    }

    switch (code) {
    case e_png8:
    case e_tiff8: {
        // The backdrop is forced even for a transparent page, since the palette holds only R, G, B
        // triples and has no place for alpha.
        RenderToBuffer(page, e_rgba, true, false);
        PixImage pix;
        PixImage::CreateQuantized(GetWidth(), GetHeight(), pix, GetBuffer(), GetStride(), h.dither);
        int count = 0;
        const std::vector<std::uint8_t> palette = Palette(pix, count);
        // PNG is told how many palette entries are used, while TIFF takes the full table of 256
        // and needs no count.
        if (code == e_png8) {
            PNG::PNGCompressRows(writer, pix.GetData(), pix.GetHeight(), pix.GetWidth(),
                                 pix.GetBytesPerLine(), 8, palette.data(), count, GetEffectiveDPI(),
                                 PNG::e_palette);
        } else {
            RowReader rows(pix.GetData(), pix.GetDataSize());
            TIF::TIFFCompress(writer, rows.Get(), pix.GetHeight(), pix.GetWidth(),
                              pix.GetBytesPerLine(), TIF::e_palette, 8, palette.data(),
                              GetEffectiveDPI());
        }
        return;
    }
    case e_png:
    case e_tiff: {
        if (h.mono) {
            // The page is drawn in 8-bit grey first and reduced to one bit afterwards, so
            // dithering has grey levels to work from. Alpha is dropped here even for a transparent
            // page.
            RenderToBuffer(page, e_gray, false, false);
            PixImage pix;
            PixImage::CreateBinary(GetWidth(), GetHeight(), pix, GetBuffer(), GetStride(),
                                   h.dither);
            if (code == e_png) {
                PNG::PNGCompressRows(writer, pix.GetData(), pix.GetHeight(), pix.GetWidth(),
                                     pix.GetBytesPerLine(), 1, nullptr, 0, GetEffectiveDPI(),
                                     PNG::e_gray);
            } else {
                RowReader rows(pix.GetData(), pix.GetDataSize());
                TIF::TIFFCompress(writer, rows.Get(), pix.GetHeight(), pix.GetWidth(),
                                  pix.GetBytesPerLine(), TIF::e_gray, 1, nullptr,
                                  GetEffectiveDPI());
            }
            return;
        }
        // PNG alpha is straight, TIFF alpha stays premultiplied (associated).
        const int pixels =
            transparent ? (h.grey ? e_gray_alpha : e_rgba) : (h.grey ? e_gray : e_rgb);
        RenderToBuffer(page, pixels, false, transparent && code == e_png);
        // Both compressors take the same numbers: 0 grey, 1 grey with alpha, 2 RGB, 3 RGB with
        // alpha. It must match the layout picked in pixels, or the rows are read with the wrong
        // number of bytes per pixel.
        const int kind = transparent ? (h.grey ? 1 : 3) : (h.grey ? 0 : 2);
        if (code == e_png) {
            PNG::PNGCompressRows(writer, GetBuffer(), GetHeight(), GetWidth(), GetStride(), 8,
                                 nullptr, 0, GetEffectiveDPI(), kind);
        } else {
            RowReader rows(GetBuffer(), BufferSize(*this));
            TIF::TIFFCompress(writer, rows.Get(), GetHeight(), GetWidth(), GetStride(), kind, 8,
                              nullptr, GetEffectiveDPI());
        }
        return;
    }
    case e_jpeg: {
        RenderToBuffer(page, h.grey ? e_gray : e_rgb, false, false);
        RowReader rows(GetBuffer(), BufferSize(*this));
        // The compressor gets the filter attached to the writer, not the writer itself. JPEG has
        // no alpha, so the page is rendered in a format without it, transparent or not.
        Filters::JPEG::JPEGCompress(rows.Get(), static_cast<unsigned>(GetHeight()), GetWidth(),
                                    GetStride(),
                                    h.grey ? Filters::JPEG::e_gray : Filters::JPEG::e_rgb,
                                    h.quality, GetEffectiveDPI(), *writer.GetAttachedFilter());
        return;
    }
    case e_bmp:
        RenderToBuffer(page, h.grey ? e_gray : e_rgb, false, false);
        // Height comes before width, as in the compressor calls; both are int, so a swap would
        // compile unnoticed.
        WriteBMP(writer, GetBuffer(), GetHeight(), GetWidth(), GetStride(), h.grey);
        writer.Flush();
        return;
    case e_raw: {
        const int pixels =
            transparent ? (h.grey ? e_gray_alpha : e_rgba) : (h.grey ? e_gray : e_rgb);
        RenderToBuffer(page, pixels, false, false);
        // Bytes per pixel, indexed by PDFDraw::PixelFormat; the order must follow that enum.
        static const int kBytes[] = {4, 4, 3, 3, 1, 2, 4};
        // Raw output leaves out the row padding: an RGB row 5 pixels wide has a stride of 16 but
        // only 15 bytes are written. A reader of the file needs width, height and format from
        // elsewhere.
        const std::size_t row = static_cast<std::size_t>(GetWidth()) * kBytes[pixels];
        for (int y = 0; y < GetHeight(); ++y)
            writer.WriteBuffer(GetBuffer() + static_cast<std::ptrdiff_t>(y) * GetStride(), row);
        writer.FlushAll();
        return;
    }
    }
}

void PDFDraw::Export(const Page& page, const UString& path, const char* format, SDF::Obj* hints)
{
    // Nothing is created before the format and the hints are known to be good, and the file
    // appears under its name only when it is complete.
    const int code = GetExportFormat(format);
    // Called only for the exception a bad hint may raise; the result is dropped, and the other
    // overload reads the hints again.
    ReadHints(code, hints);
    if (code == kUnsupported)
        throw Common::Exception("The specified file format is not supported.", format ? format : "",
                                0, "PDFDraw", "Export");
    Platform::PendingFile output;
    if (!output.Create(path.ConvertToUtf8()))
        MVN_ASSERT(false, "mvn::PDF::PDFDraw::Export", "Unable to open the file");
    {
        // The inner scope destroys the writer and then the file before Commit runs, so neither
        // still holds the stream when the output gets its final name.
        Filters::StdFile file(output.GetStream(), Filters::StdFile::e_open_write);
        Filters::FilterWriter writer(file);
        Export(page, writer, format, hints);
        // The PNG, TIFF and JPEG branches make no flush call of their own, so whatever the writer
        // still holds is pushed out here.
        writer.FlushAll();
    }
    // Reached only when the export raised nothing; an exception leaves the function before the
    // commit.
    MVN_ASSERT(output.Commit(), "mvn::PDF::PDFDraw::Export", "Unable to write the file");
}

}  // namespace PDF
}  // namespace mvn
