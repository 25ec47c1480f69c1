// mvntool image FILE OBJ: the samples of image XObject OBJ (an object number) of FILE as the
// colour layer turns them into device pixels (Image2RGB), written to standard output as a
// binary PGM for gray images and image masks, else as a binary PPM.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

// Gray images, and image masks, are written with one byte per pixel.
bool IsGray(mvn::PDF::Image& image)
{
    if (image.IsImageMask()) return true;
    const mvn::PDF::ColorSpace cs = image.GetImageColorSpace();
    if (cs.IsNull()) return false;
    switch (cs.GetType()) {
    case mvn::PDF::ColorSpace::e_device_gray:
    case mvn::PDF::ColorSpace::e_cal_gray: return true;
    case mvn::PDF::ColorSpace::e_icc: return cs.GetComponentNum() == 1;
    default: return false;
    }
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const long number = ToLong(pos[1], "OBJ");
    if (number < 1) throw UsageError{"OBJ must be an object number"};
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0].c_str(), mvn::UString::e_utf8_bytes));
    doc.InitSecurityHandler();
    mvn::SDF::Obj* obj = doc.GetSDFDoc()->GetObj(static_cast<std::uint32_t>(number));
    MVN_ASSERT(obj != nullptr && obj->IsStream(), "mvntool::Image", "Not an image XObject");

    mvn::PDF::Image image(obj);
    mvn::PDF::Image2RGB rgb(image);
    const bool gray = IsGray(image);
    const int width = rgb.GetWidth();
    const int height = rgb.GetHeight();
    std::printf("%s\n%d %d\n255\n", gray ? "P5" : "P6", width, height);
    mvn::Filters::FilterReader reader(rgb);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        reader.Read(row.data(), row.size());
        if (gray)
            for (int x = 0; x < width; ++x) row[x] = row[3 * static_cast<std::size_t>(x)];
        std::fwrite(row.data(), 1, gray ? static_cast<std::size_t>(width) : row.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const Command k_command("image", "FILE OBJ",
                        "Writes image XObject OBJ (an object number) of FILE as a binary PGM\n"
                        "(gray images and image masks) or PPM, through Image2RGB.\n",
                        Run, "");

}  // namespace
}  // namespace mvntool
