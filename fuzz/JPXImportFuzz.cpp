// The JPEG 2000 import reader's header over arbitrary data (the pixels are the JPX decode
// filter's, fuzzed on their own).
#include "Image/JPXImage.h"
#include "ImageImportFuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        mvn::Img::JPXImage img(std::vector<std::uint8_t>(data, data + size));
    } catch (const mvn::Common::Exception&) {
    }
    return 0;
}
