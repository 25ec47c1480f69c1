/*
 * Reads size, component count, colour model and resolution from a JPEG header with libjpeg, and
 * leaves the pixels to a DCT decode filter. The constructor runs a temporary decompressor over
 * m_buf through a memory source. A libjpeg error jumps back into the constructor, which turns it
 * into an exception, so nothing is thrown through the C library.
 */
#include "Image/JPEGImage.h"

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/DCTDecode.h"

namespace mvn {
namespace Img {

namespace {

// The decompressor of a header read, with where its error exit returns to.
struct HeaderReader {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    std::jmp_buf jump;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// Past the end of the data: an end-of-image marker, so that libjpeg stops.
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    cinfo->src->next_input_byte = kFakeEoi;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void TermSource(j_decompress_ptr) {}

void SilentMessage(j_common_ptr) {}

}  // namespace

void jpeg_exit(j_common_ptr cinfo)
{
    HeaderReader* reader = static_cast<HeaderReader*>(cinfo->client_data);
    // The decompressor is freed before the jump, since the code after setjmp only throws.
    jpeg_destroy(cinfo);
    std::longjmp(reader->jump, 1);
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) {
        return;
    }
    const std::size_t n = std::size_t(count);
    // A skip past the end empties the buffer, so the next read goes to FillInputBuffer and gets
    // the end marker. With 10 bytes left, a skip of 25 consumes 10 and drops the other 15.
    if (n > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

JPEGImage::JPEGImage(std::vector<std::uint8_t> bytes) : Image(std::move(bytes))
{
    // The reader holds only trivially destructible values, so the long jump skips nothing.
    HeaderReader reader{};
    // The error manager and client_data go in before the decompressor is created: creation can
    // already fail, and jpeg_exit finds the jump buffer through client_data.
    // jpeg_create_decompress keeps both fields.
    reader.cinfo.err = jpeg_std_error(&reader.err);
    reader.err.error_exit = jpeg_exit;
    reader.err.output_message = SilentMessage;
    reader.cinfo.client_data = &reader;
    if (setjmp(reader.jump)) {
        // clang-format off
        MVN_ASSERT(false, "mvn::Img::jpeg_exit", "Failed to process JPEG image header\n");
        // clang-format on
    }
    jpeg_create_decompress(&reader.cinfo);
    // The memory manager exists only once the decompressor is created, so the limit cannot be set
    // earlier.
    reader.cinfo.mem->max_memory_to_use = Limits::kMaxJpegMemory;
    reader.src.init_source = InitSource;
    reader.src.fill_input_buffer = FillInputBuffer;
    reader.src.skip_input_data = JpegSkipInputData;
    reader.src.resync_to_restart = jpeg_resync_to_restart;
    reader.src.term_source = TermSource;
    reader.src.next_input_byte = m_buf.data();
    reader.src.bytes_in_buffer = m_buf.size();
    reader.cinfo.src = &reader.src;
    jpeg_read_header(&reader.cinfo, TRUE);

    const jpeg_decompress_struct& c = reader.cinfo;
    const std::uint64_t width = c.image_width;
    const std::uint64_t height = c.image_height;
    const int components = c.num_components;
    const bool adobe = c.saw_Adobe_marker;
    const int unit = c.density_unit;
    const double x_density = c.X_density;
    const double y_density = c.Y_density;
    // The decompressor is released before the checks below, which can throw and would otherwise
    // leak it.
    jpeg_destroy_decompress(&reader.cinfo);

    MVN_ASSERT(components == 1 || components == 3 || components == 4,
               "mvn::Img::JPEGImage::JPEGImage", "Unsupported JPEG colour components");
    SetSize(width, height, "mvn::Img::JPEGImage::JPEGImage");
    m_components = components;
    m_bpc = 8;
    m_color = components == 1 ? e_gray : components == 3 ? e_rgb : e_cmyk;
    m_inverted_cmyk = components == 4 && adobe;
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 100 per centimetre gives 254 per
    // inch. For other units the densities are only an aspect ratio, and the resolution stays 0.
    if (unit == 1) {
        m_x_res = x_density;
        m_y_res = y_density;
    } else if (unit == 2) {
        m_x_res = x_density * 2.54;
        m_y_res = y_density * 2.54;
    }
}

Filters::Filter* JPEGImage::GetDecodedData() { return new Filters::DCTDecode(GetRawData(), -1); }

}  // namespace Img
}  // namespace mvn
