#include "Filters/JPEGCompress.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {
namespace JPEG {

namespace {

constexpr const char* kFunction = "mvn::Filters::JPEG::JPEGCompress";

// One libjpeg compression session. libjpeg's errors end in OnErrorExit, which jumps back to
// the setjmp in RunSession; the destination callbacks never let a C++ exception cross libjpeg's
// frames but keep it in `pending` and jump back the same way. The destructor frees the
// compressor on every path.
struct Session {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_destination_mgr dest;
    Filter* output = nullptr;
    std::size_t window = 0;  // size of the output window handed to libjpeg
    std::jmp_buf jump;
    std::exception_ptr pending;  // error of the output chain, caught inside a callback

    Session() { std::memset(&cinfo, 0, sizeof cinfo); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { jpeg_destroy_compress(&cinfo); }  // safe on a compressor never created
};

struct Image {
    unsigned height;
    int width;
    int stride;
    int color_type;
    int quality;
    double resolution;
};

Session& SessionOf(j_common_ptr cinfo) { return *static_cast<Session*>(cinfo->client_data); }

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) { std::longjmp(SessionOf(cinfo).jump, 1); }

void OnOutputMessage(j_common_ptr) {}

// Runs `step` (which may throw); an exception is kept and the session abandoned.
template <typename Step>
void Guarded(j_compress_ptr cinfo, Step step)
{
    Session& s = SessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    try {
        step(s);
        return;
    } catch (...) {
        s.pending = std::current_exception();
    }
    std::longjmp(s.jump, 1);  // outside the handler
}

// libjpeg writes straight into the output filter's window.
void TakeWindow(Session& s)
{
    const std::size_t n = s.output->Size();
    if (n == 0) {
        MVN_ASSERT(false, kFunction, "Output stream is corrupt");
    }
    s.dest.next_output_byte = s.output->Begin();
    s.dest.free_in_buffer = n;
    s.window = n;
}

void OnInitDestination(j_compress_ptr cinfo)
{
    Guarded(cinfo, [](Session& s) { TakeWindow(s); });
}

boolean OnEmptyOutputBuffer(j_compress_ptr cinfo)
{
    Guarded(cinfo, [](Session& s) {
        s.output->Consume(s.window);
        s.window = 0;
        TakeWindow(s);
    });
    return TRUE;
}

void OnTermDestination(j_compress_ptr cinfo)
{
    Guarded(cinfo, [](Session& s) {
        s.output->Consume(s.window - s.dest.free_in_buffer);
        s.window = 0;
    });
}

// Density fields are 16 bits wide.
UINT16 Density(double dpi) { return dpi >= 65535.0 ? UINT16(65535) : static_cast<UINT16>(dpi); }

// The whole libjpeg session under one guard. Returns false when libjpeg failed. Errors of the
// reader propagate as exceptions (no libjpeg frame lies between the reader and this function).
// No object with a destructor lives in this frame.
[[gnu::noinline]] bool RunSession(Session& s, const Image& img, FilterReader& reader,
                                  std::vector<std::uint8_t>& row)
{
    if (setjmp(s.jump)) {
        return false;
    }
    jpeg_create_compress(&s.cinfo);
    s.cinfo.dest = &s.dest;
    s.cinfo.image_width = static_cast<JDIMENSION>(img.width);
    s.cinfo.image_height = static_cast<JDIMENSION>(img.height);
    switch (img.color_type) {
    case e_gray:
        s.cinfo.input_components = 1;
        s.cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case e_rgb:
        s.cinfo.input_components = 3;
        s.cinfo.in_color_space = JCS_RGB;
        break;
    case e_cmyk:
        s.cinfo.input_components = 4;
        s.cinfo.in_color_space = JCS_CMYK;
        break;
    default:  // refused by jpeg_set_defaults
        s.cinfo.input_components = 0;
        s.cinfo.in_color_space = JCS_UNKNOWN;
        break;
    }
    jpeg_set_defaults(&s.cinfo);
    if (img.resolution > 0) {
        s.cinfo.density_unit = 1;
        s.cinfo.X_density = Density(img.resolution);
        s.cinfo.Y_density = Density(img.resolution);
    }
    if (img.quality >= 0) {
        jpeg_set_quality(&s.cinfo, img.quality, TRUE);
    }
    jpeg_start_compress(&s.cinfo, TRUE);

    // The row is never shorter than what libjpeg takes from it; bytes the reader cannot
    // deliver stay zero.
    const std::size_t stride = img.stride > 0 ? static_cast<std::size_t>(img.stride) : 0;
    const std::size_t coded = static_cast<std::size_t>(s.cinfo.image_width) *
                              static_cast<std::size_t>(s.cinfo.input_components);
    row.assign(std::max(stride, coded), 0);
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        if (stride) {
            const std::size_t got = reader.Read(row.data(), stride);
            if (got < stride) {
                std::memset(row.data() + got, 0, stride - got);
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&s.cinfo, &line, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    return true;
}

}  // namespace

void JPEGCompress(FilterReader& reader, unsigned height, int width, int stride, int color_type,
                  int quality, double resolution, Filter& output)
{
    Session s;
    s.output = &output;
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.trace_level = 0;
    s.err.error_exit = OnErrorExit;
    s.err.output_message = OnOutputMessage;
    s.cinfo.client_data = &s;
    s.dest.init_destination = OnInitDestination;
    s.dest.empty_output_buffer = OnEmptyOutputBuffer;
    s.dest.term_destination = OnTermDestination;

    const Image img{height, width, stride, color_type, quality, resolution};
    std::vector<std::uint8_t> row;
    const bool err = !RunSession(s, img, reader, row);
    jpeg_destroy_compress(&s.cinfo);
    if (s.pending) {
        std::rethrow_exception(s.pending);
    }
    MVN_ASSERT(!err, kFunction, "An error encountered during JPEG compression");
    output.FlushAll();
}

}  // namespace JPEG
}  // namespace Filters
}  // namespace mvn
