// DCTDecode over arbitrary bytes with every ColorTransform, read window by window or in large
// reads that libjpeg writes straight into the buffer. libjpeg's errors are expected and must
// arrive as the toolkit's exception; nothing else may escape. Images larger than a
// megapixel are skipped to keep each run short (the filter itself caps libjpeg's memory).
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "Common/Exception.h"
#include "DecoderFuzzUtil.h"
#include "Filters/DCTDecode.h"

using namespace mvn::Filters;

namespace {

struct HeaderError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void HeaderErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<HeaderError*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr, int) {}

// Width times height from the header, or 0 when there is no readable header.
unsigned long long Pixels(jpeg_decompress_struct* cinfo, HeaderError* err, const uint8_t* data,
                          size_t size)
{
    if (setjmp(err->jump)) return 0;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return 0;
    return static_cast<unsigned long long>(cinfo->image_width) * cinfo->image_height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::Params p(data, size);
    const std::uint8_t mode = p.Byte();
    const int color_transform = static_cast<int>(mode % 4) - 1;
    const bool direct = (mode & 4) != 0;
    const std::size_t chunk = mvn_fuzz::ChunkSize(p.Byte());

    jpeg_decompress_struct cinfo;
    HeaderError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = HeaderErrorExit;
    err.mgr.emit_message = Silent;
    jpeg_create_decompress(&cinfo);
    const unsigned long long pixels = Pixels(&cinfo, &err, p.Rest(), p.RestSize());
    jpeg_destroy_decompress(&cinfo);
    if (pixels > (1u << 20)) return 0;

    DCTDecode f(new mvn_fuzz::ChunkSource(p.Rest(), p.RestSize(), chunk), color_transform);
    try {
        if (direct) {
            // Reads of a size that cuts rows anywhere, up to the same limit.
            std::vector<std::uint8_t> buffer(chunk * 7 + 3);
            std::size_t total = 0;
            while (total < (std::size_t(4) << 20)) {
                const std::size_t n = f.ReadDirect(buffer.data(), buffer.size());
                total += n;
                if (n < buffer.size()) {
                    if (f.Size() != 0) __builtin_trap();  // a short read is the end
                    break;
                }
            }
        } else {
            mvn_fuzz::Drain(f, std::size_t(4) << 20);
        }
    } catch (const mvn::Common::Exception&) {
        if (f.Size() != 0) __builtin_trap();  // unusable, but at its end
    }
    return 0;
}
