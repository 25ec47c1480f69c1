// The TIFF import reader over arbitrary data, through the in-memory client: every page.
#include "Image/TIFFImage.h"
#include "ImageImportFuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mvn_fuzz::LimitImageDecodes();
    try {
        mvn::Img::TIFFImage img(std::vector<std::uint8_t>(data, data + size));
        for (int page = 0; page < img.GetPageCount() && page < 4; ++page) {
            img.SetPage(page);
            if (std::uint64_t(img.GetRowBytes()) * img.GetHeight() <= (std::uint64_t(1) << 24)) {
                img.Decode();
            }
        }
    } catch (const mvn::Common::Exception&) {
    }
    return 0;
}
