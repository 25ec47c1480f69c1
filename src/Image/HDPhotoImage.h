#pragma once
// mvn::Img::HDPhotoImage: an HD Photo (JPEG XR) file, decoded by jxrlib from the bytes in
// memory. Gray and black-and-white files decode to 8-bit gray, all others to 8-bit RGB; the
// embedded ICC profile, when there is one, is kept. jxrlib reads the file only in a child
// process (Platform::ChildWorkers): a decoder that crashes, stops or hangs on damaged data makes
// the read fail, with the reader's own message, and leaves the program running.

#include <cstdint>
#include <vector>

#include "Image/Image.h"

namespace mvn {
namespace Img {

class HDPhotoImage : public Image {
public:
    // Reads the header and the profile; throws "Failed to process HD Photo image header" when
    // jxrlib cannot.
    explicit HDPhotoImage(std::vector<std::uint8_t> bytes);

    Type GetType() const override { return e_hdphoto; }
    Filters::Filter* GetDecodedData() override;
    // The decoded pixels.
    std::vector<std::uint8_t> Decode();
    // A new input filter with a copy of the profile; throws "GetICCProfile() cannot be called
    // on this image." when the file has none.
    Filters::Filter* GetICCProfile() override;
    bool HasICCProfile() const override { return !m_icc_buf.empty(); }

private:
    std::vector<std::uint8_t> m_icc_buf;
};

}  // namespace Img
}  // namespace mvn
