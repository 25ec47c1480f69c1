#pragma once
// mvn::Img::JPXImage: a JPEG 2000 file (JP2 or a bare codestream), read by the JPX decode
// filter. One colour channel decodes to 8-bit gray; more decode to 8-bit RGB.

#include <cstdint>
#include <vector>

#include "Image/Image.h"

namespace mvn {
namespace Img {

class JPXImage : public Image {
public:
    // Reads the header; throws "Failed to process JPEG 2000 image header" when it cannot.
    explicit JPXImage(std::vector<std::uint8_t> bytes);

    Type GetType() const override { return e_jpeg2000; }
    // A JPX decode filter over the raw data with the image's component count, three bytes a
    // pixel for colour.
    Filters::Filter* GetDecodedData() override;
    // The colour channels the file declares.
    int GetFileComponents() const { return m_file_components; }

private:
    int m_file_components = 0;
};

}  // namespace Img
}  // namespace mvn
