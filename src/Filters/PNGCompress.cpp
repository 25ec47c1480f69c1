#include "Filters/PNGCompress.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"

namespace mvn {
namespace Filters {
namespace PNG {

namespace {

constexpr const char* kFunction = "mvn::Filters::PNG::PNGCompress";

// One libpng write session. libpng reports its errors through OnError, which jumps back to the
// setjmp in RunSession; the I/O callbacks never let a C++ exception cross libpng's frames but
// keep it in `pending` and raise a libpng error instead. The destructor frees libpng's
// structures on every path.
struct Session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FilterWriter* writer = nullptr;
    std::exception_ptr pending;  // error of the output chain, caught inside a callback

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { Destroy(); }

    void Destroy()
    {
        if (png) {
            png_destroy_write_struct(&png, &info);
            png = nullptr;
            info = nullptr;
        }
    }
};

// What the session was doing when libpng failed: errors while the header is prepared are all
// reported alike; errors of the output chain while rows are written reach the caller unchanged.
enum Stage { e_header, e_rows };

struct Image {
    int height;
    int width;
    int stride;
    int bit_depth;
    const std::uint8_t* palette;
    int palette_count;
    double resolution;
    int color_type;
};

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, std::size_t length)
{
    auto* session = static_cast<Session*>(png_get_io_ptr(png));
    try {
        session->writer->WriteBuffer(data, length);
        return;
    } catch (...) {
        session->pending = std::current_exception();
    }
    png_error(png, "output failed");  // outside the handler: jumps back to RunSession
}

void OnFlush(png_structp png)
{
    auto* session = static_cast<Session*>(png_get_io_ptr(png));
    try {
        session->writer->FlushAll();
        return;
    } catch (...) {
        session->pending = std::current_exception();
    }
    png_error(png, "output failed");
}

int ColorType(int pixel_format)
{
    switch (pixel_format) {
    case e_gray_alpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case e_rgb: return PNG_COLOR_TYPE_RGB;
    case e_rgb_alpha: return PNG_COLOR_TYPE_RGB_ALPHA;
    case e_palette: return PNG_COLOR_TYPE_PALETTE;
    default: return PNG_COLOR_TYPE_GRAY;
    }
}

// Pixels per metre for a resolution in dots per inch (PNG allows at most 2^31 - 1).
png_uint_32 PixelsPerMetre(double dpi)
{
    const double ppm = std::floor(dpi * 39.37 + 0.5);
    return ppm >= 2147483647.0 ? 2147483647u : static_cast<png_uint_32>(ppm);
}

// The whole libpng session under one guard. Returns false when libpng failed; `stage` then
// tells where. Errors of the reader propagate as exceptions (no libpng frame lies between the
// reader and this function). No object with a destructor lives in this frame.
[[gnu::noinline]] bool RunSession(Session& s, const Image& img, FilterReader& reader,
                                  std::vector<std::uint8_t>& row, volatile Stage& stage)
{
    if (setjmp(png_jmpbuf(s.png))) {
        return false;
    }
    png_set_write_fn(s.png, &s, OnWrite, OnFlush);
    png_set_compression_level(s.png, 9);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(img.width),
                 static_cast<png_uint_32>(img.height), img.bit_depth, img.color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (img.resolution > 0) {
        const png_uint_32 ppm = PixelsPerMetre(img.resolution);
        png_set_pHYs(s.png, s.info, ppm, ppm, PNG_RESOLUTION_METER);
    } else {
        png_set_pHYs(s.png, s.info, 0, 0, PNG_RESOLUTION_UNKNOWN);
    }
    if (img.color_type == PNG_COLOR_TYPE_PALETTE) {
        if (img.palette_count < 0 || img.palette_count > PNG_MAX_PALETTE_LENGTH ||
            (img.palette_count > 0 && !img.palette)) {
            png_error(s.png, "bad palette");
        }
        png_color entries[PNG_MAX_PALETTE_LENGTH];
        for (int i = 0; i < img.palette_count; ++i) {
            entries[i].red = img.palette[3 * i];
            entries[i].green = img.palette[3 * i + 1];
            entries[i].blue = img.palette[3 * i + 2];
        }
        png_set_PLTE(s.png, s.info, entries, img.palette_count);
    }
    png_write_info(s.png, s.info);

    stage = e_rows;
    // The row is never shorter than what libpng takes from it; bytes the reader cannot
    // deliver stay zero.
    const std::size_t stride = img.stride > 0 ? static_cast<std::size_t>(img.stride) : 0;
    row.assign(std::max(stride, static_cast<std::size_t>(png_get_rowbytes(s.png, s.info))), 0);
    for (int y = 0; y < img.height; ++y) {
        if (stride) {
            const std::size_t got = reader.Read(row.data(), stride);
            if (got < stride) {
                std::memset(row.data() + got, 0, stride - got);
            }
        }
        png_write_row(s.png, row.data());
    }
    png_write_end(s.png, nullptr);
    return true;
}

}  // namespace

void PNGCompress(FilterWriter& writer, int height, int width, int stride, int bit_depth,
                 const std::uint8_t* palette, int palette_count, double resolution,
                 FilterReader& reader, int pixel_format)
{
    Session s;
    s.writer = &writer;
    png_structp png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    MVN_ASSERT(png_ptr, kFunction, "Failed to initialize PNG module");
    s.png = png_ptr;
    s.info = png_create_info_struct(png_ptr);
    if (!s.info) {
        MVN_ASSERT(false, kFunction, "Error in PNG module");
    }

    const Image img{height,  width,         stride,     bit_depth,
                    palette, palette_count, resolution, ColorType(pixel_format)};
    std::vector<std::uint8_t> row;
    volatile Stage stage = e_header;
    if (!RunSession(s, img, reader, row, stage)) {
        std::exception_ptr pending = s.pending;
        s.Destroy();
        if (stage == e_rows && pending) {
            std::rethrow_exception(pending);
        }
        MVN_ASSERT(false, kFunction, "Error in PNG module");
    }
    s.Destroy();
    writer.FlushAll();
}

}  // namespace PNG
}  // namespace Filters
}  // namespace mvn
