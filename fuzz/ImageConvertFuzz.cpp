// Fuzz target of the image converters: the input is an image XObject's dictionary in PDF
// syntax, then "\nstream\n" and the decoded samples. The image goes through every converter
// (each drained up to 4 MB) and, up to 2^20 pixels, into a bitmap. Errors of the toolkit are
// expected; crashes, hangs and leaks are not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "FuzzObjects.h"
#include "PDF/Image.h"
#include "Support/ImageShadingWork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        std::unique_ptr<SDF::Obj> obj = mvn_fuzz::ObjectOf(data, size);
        if (!obj || !obj->IsStream()) return 0;
        PDF::Image image(obj.get());
        test::WorkCount count;
        test::ConvertImage(image, std::uint64_t(4) << 20, std::uint64_t(1) << 20, count);
    } catch (const Common::Exception&) {
    }
    return 0;
}
