/*
 * Decodes PNG, JPEG and TIFF images into plain structs of header fields and pixel rows, using
 * libpng, libjpeg and libtiff. PNG and in-memory TIFF data reach the library through callbacks
 * that move a position over the caller's bytes; JPEG uses libjpeg's own memory source. Errors in
 * libpng and libjpeg jump back to a setjmp in an inner reader, which returns false, and the outer
 * function then frees the library's object. libtiff reports failure through return values instead.
 * A false result can leave the output partly filled.
 */
#include "Support/ImageFiles.h"

#include <cstdio>  // before jpeglib.h

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mvn::test {

// --- PNG --------------------------------------------------------------------------------------

namespace {

struct PNGInput {
    const Bytes* data;
    std::size_t pos;
};

// libpng expects exactly n bytes or an error, so a short read is never delivered. With 100 bytes
// of data, pos 96 and n 8, 104 exceeds 100 and png_error leaves the function before anything is
// copied.
void PNGRead(png_structp png, png_bytep out, std::size_t n)
{
    auto* in = static_cast<PNGInput*>(png_get_io_ptr(png));
    if (in->pos + n > in->data->size()) {
        png_error(png, "end of data");
    }
    std::memcpy(out, in->data->data() + in->pos, n);
    in->pos += n;
}

// libpng requires that its error handler does not return; this one lands in the setjmp of ReadPNG.
[[noreturn]] void PNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PNGWarning(png_structp, png_const_charp) {}

// Kept out of line so that setjmp has a frame of its own: the caller's png and info stay valid
// after a jump and can still be destroyed. Nothing with a destructor may live here across a libpng
// call, since the jump would skip it.
[[gnu::noinline]] bool ReadPNG(png_structp png, png_infop info, DecodedPNG& out)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        out.has_phys = true;
        out.phys_x = x;
        out.phys_y = y;
        out.phys_unit = unit;
    }
    png_colorp palette = nullptr;
    int count = 0;
    // The palette belongs to libpng, so it is copied, as flat triples: entry i starts at 3 * i.
    if (png_get_PLTE(png, info, &palette, &count)) {
        for (int i = 0; i < count; ++i) {
            out.palette.push_back(palette[i].red);
            out.palette.push_back(palette[i].green);
            out.palette.push_back(palette[i].blue);
        }
    }
    // No transformations are requested, so rows keep the file's packing: 10 pixels of 1-bit grey
    // take 2 bytes.
    out.rowbytes = png_get_rowbytes(png, info);
    out.rows.assign(out.rowbytes * out.height, 0);
    for (png_uint_32 r = 0; r < out.height; ++r) {
        png_read_row(png, out.rows.data() + r * out.rowbytes, nullptr);
    }
    // Reads on to the end chunk, so a file damaged after its pixels fails too.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePNG(const Bytes& file, DecodedPNG& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    PNGInput in{&file, 0};
    png_set_read_fn(png, &in, PNGRead);
    // A null info skips the reading, but the read struct is still destroyed below.
    const bool ok = info && ReadPNG(png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// --- JPEG -------------------------------------------------------------------------------------

namespace {

struct JPEGReadSession {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
};

// The library's default handler ends the process. This one finds the session through client_data
// and jumps to the setjmp in ReadJPEG, which must therefore still be running.
[[noreturn]] void JPEGErrorExit(j_common_ptr cinfo)
{
    std::longjmp(static_cast<JPEGReadSession*>(cinfo->client_data)->jump, 1);
}

void JPEGNoMessage(j_common_ptr) {}

[[gnu::noinline]] bool ReadJPEG(JPEGReadSession& s, const Bytes& file, DecodedJPEG& out)
{
    if (setjmp(s.jump)) {
        return false;
    }
    // Comes after setjmp because creation itself can raise an error.
    jpeg_create_decompress(&s.cinfo);
    jpeg_mem_src(&s.cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&s.cinfo, TRUE);
    out.width = static_cast<int>(s.cinfo.image_width);
    out.height = static_cast<int>(s.cinfo.image_height);
    out.components = s.cinfo.num_components;
    out.jpeg_color_space = s.cinfo.jpeg_color_space;
    out.saw_jfif = s.cinfo.saw_JFIF_marker;
    out.saw_adobe = s.cinfo.saw_Adobe_marker;
    out.density_unit = s.cinfo.density_unit;
    out.x_density = s.cinfo.X_density;
    out.y_density = s.cinfo.Y_density;
    if (s.cinfo.quant_tbl_ptrs[0]) {
        out.luma_dc_quant = s.cinfo.quant_tbl_ptrs[0]->quantval[0];
    }
    // The output dimensions used below are set by this call.
    jpeg_start_decompress(&s.cinfo);
    const std::size_t row = static_cast<std::size_t>(s.cinfo.output_width) *
                            static_cast<std::size_t>(s.cinfo.output_components);
    out.pixels.assign(row * s.cinfo.output_height, 0);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the row
    // to fill.
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        JSAMPROW line = out.pixels.data() + row * s.cinfo.output_scanline;
        jpeg_read_scanlines(&s.cinfo, &line, 1);
    }
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

}  // namespace

bool DecodeJPEG(const Bytes& file, DecodedJPEG& out)
{
    JPEGReadSession s;
    // Zeroed so that jpeg_destroy_decompress finds no memory manager, and does nothing, if
    // creation failed early. The error manager and client_data are set before creation, which
    // keeps both.
    std::memset(&s.cinfo, 0, sizeof s.cinfo);
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.error_exit = JPEGErrorExit;
    s.err.output_message = JPEGNoMessage;
    s.cinfo.client_data = &s;
    const bool ok = ReadJPEG(s, file, out);
    jpeg_destroy_decompress(&s.cinfo);
    return ok;
}

// --- TIFF -------------------------------------------------------------------------------------

namespace {

struct TIFFInput {
    const Bytes* data;
    std::uint64_t pos;
};

// Returns a short count at the end of the data: with 100 bytes, pos 90 and n 20 it copies 10. A
// position past the end yields 0.
tmsize_t TIFFRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* in = static_cast<TIFFInput*>(h);
    const std::uint64_t size = in->data->size();
    const std::uint64_t avail = in->pos < size ? size - in->pos : 0;
    const auto k =
        static_cast<std::size_t>(std::min<std::uint64_t>(avail, static_cast<std::uint64_t>(n)));
    std::memcpy(buf, in->data->data() + in->pos, k);
    in->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t TIFFNoWrite(thandle_t, void*, tmsize_t) { return -1; }

// Offsets are unsigned, so a step backwards works by wraparound: with 100 bytes, SEEK_END and an
// offset of -8 give 92. The position is not limited to the size; TIFFRead deals with that.
toff_t TIFFSeekIn(thandle_t h, toff_t off, int whence)
{
    auto* in = static_cast<TIFFInput*>(h);
    const std::uint64_t base = whence == SEEK_SET   ? 0
                               : whence == SEEK_CUR ? in->pos
                                                    : in->data->size();
    in->pos = base + off;
    return in->pos;
}

int TIFFCloseIn(thandle_t) { return 0; }

toff_t TIFFSizeIn(thandle_t h) { return static_cast<TIFFInput*>(h)->data->size(); }

// Returning 0 refuses memory mapping, which leaves libtiff with the read and seek callbacks.
int TIFFNoMap(thandle_t, void**, toff_t*) { return 0; }

void TIFFNoUnmap(thandle_t, void*, toff_t) {}

// Opening has already loaded the first directory, hence the do loop. A page is appended only once
// its rows are all read, so after a failure the earlier pages remain in the list.
bool ReadDirectories(TIFF* tif, std::vector<DecodedTIFF>& pages)
{
    do {
        DecodedTIFF d;
        std::uint16_t u16 = 0, u16b = 0;
        std::uint32_t u32 = 0;
        float f = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
        // libtiff writes through untyped variable arguments, so a 16-bit tag needs a 16-bit
        // variable before it is widened. An absent tag without a default leaves the member as it
        // was initialised.
        if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16)) d.bits = u16;
        if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16)) d.samples = u16;
        if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &u16)) d.photometric = u16;
        if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &u16)) d.compression = u16;
        if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &u16)) d.planar = u16;
        if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &u16)) d.orientation = u16;
        if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &u16)) d.res_unit = u16;
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f)) d.x_res = f;
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f)) d.y_res = f;
        if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &u32)) d.rows_per_strip = u32;
        std::uint16_t* extra = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &u16, &extra)) {
            d.extra_samples.assign(extra, extra + u16);
        }
        if (TIFFGetField(tif, TIFFTAG_INKSET, &u16)) d.ink_set = u16;
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            // Each channel has one entry per possible sample value, 16 for 4 bits, so the bit
            // depth must have been read before. The arrays belong to libtiff and are copied before
            // the next directory replaces them.
            const std::size_t n = std::size_t(1) << d.bits;
            d.colormap_r.assign(r, r + n);
            d.colormap_g.assign(g, g + n);
            d.colormap_b.assign(b, b + n);
        }
        if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &u32)) d.subfile_type = u32;
        char* name = nullptr;
        if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) d.page_name = name;
        if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &u16, &u16b)) {
            d.page_number = u16;
            d.page_count = u16b;
        }
        d.scanline = static_cast<std::size_t>(TIFFScanlineSize(tif));
        d.rows.assign(d.scanline * d.height, 0);
        for (std::uint32_t y = 0; y < d.height; ++y) {
            if (TIFFReadScanline(tif, d.rows.data() + y * d.scanline, y, 0) != 1) {
                return false;
            }
        }
        pages.push_back(std::move(d));
    } while (TIFFReadDirectory(tif));
    return true;
}

}  // namespace

bool DecodeTIFF(const Bytes& file, std::vector<DecodedTIFF>& pages)
{
    // Must outlive tif, which keeps its address as the client handle.
    TIFFInput in{&file, 0};
    TIFF* tif = TIFFClientOpen("test.tif", "rm", &in, TIFFRead, TIFFNoWrite, TIFFSeekIn,
                               TIFFCloseIn, TIFFSizeIn, TIFFNoMap, TIFFNoUnmap);
    if (!tif) {
        return false;
    }
    const bool ok = ReadDirectories(tif, pages);
    TIFFClose(tif);
    return ok;
}

// Same result as DecodeTIFF, but libtiff does its own file access here.
bool DecodeTIFFFile(const std::string& path, std::vector<DecodedTIFF>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        return false;
    }
    const bool ok = ReadDirectories(tif, pages);
    TIFFClose(tif);
    return ok;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mvn::test
