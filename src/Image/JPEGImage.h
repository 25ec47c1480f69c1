#pragma once
// mvn::Img::JPEGImage: a JPEG file. The header is read with libjpeg from the bytes in memory;
// the pixels are decoded by the DCT decode filter.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Image/Image.h"

struct jpeg_common_struct;
struct jpeg_decompress_struct;

namespace mvn {
namespace Img {

// libjpeg's error exit while a JPEG header is read: destroys the decompressor and leaves the
// header reading, which then throws "Failed to process JPEG image header\n".
[[noreturn]] void jpeg_exit(jpeg_common_struct* cinfo);

// The memory source's skip: advances within the remaining data, stopping at its end.
void JpegSkipInputData(jpeg_decompress_struct* cinfo, long count);

class JPEGImage : public Image {
public:
    // Reads the header; throws "Failed to process JPEG image header\n" when libjpeg cannot.
    explicit JPEGImage(std::vector<std::uint8_t> bytes);

    Type GetType() const override { return e_jpeg; }
    // A DCT decode filter over the raw data, ColorTransform -1 (the file decides).
    Filters::Filter* GetDecodedData() override;
    // True for CMYK data written with inverted samples (an Adobe marker), which a PDF image
    // must declare with an inverted Decode array.
    bool IsInvertedCMYK() const { return m_inverted_cmyk; }

private:
    bool m_inverted_cmyk = false;
};

}  // namespace Img
}  // namespace mvn
