// The HD Photo (JPEG XR) import reader over arbitrary data: header, profile, then the pixels.
#include "Image/HDPhotoImage.h"
#include "ImageImportFuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::RunReader(data, size, [](std::vector<std::uint8_t> bytes) {
        return std::make_unique<mvn::Img::HDPhotoImage>(std::move(bytes));
    });
    return 0;
}
