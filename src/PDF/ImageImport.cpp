/*
 * Turns an image reader's current page into an image XObject stream. The stream is created first,
 * because the dictionary entries are put on the object it returns. The reader's type decides the
 * path: JPEG and JPEG 2000 bytes go in unchanged under their own filter name, while other pixels
 * are drawn through a reader and compressed. The colour entries follow, except for JPEG 2000,
 * which leaves early.
 */
#include "PDF/ImageImport.h"

#include <memory>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "Image/JPEGImage.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

const char* DeviceSpace(Img::Image::ColorModel model)
{
    switch (model) {
    case Img::Image::e_gray: return "DeviceGray";
    case Img::Image::e_rgb: return "DeviceRGB";
    case Img::Image::e_cmyk: return "DeviceCMYK";
    }
    return "DeviceGray";
}

}  // namespace

SDF::Obj* CreateImageXObject(SDF::SDFDoc& doc, Img::Image& image)
{
    const Img::Image::Type type = image.GetType();
    SDF::Obj* xobject = nullptr;
    if (type == Img::Image::e_jpeg || type == Img::Image::e_jpeg2000) {
        const std::vector<std::uint8_t>& bytes = image.GetBytes();
        xobject = doc.CreateIndirectStream(bytes.data(), bytes.size());
        xobject->PutName("Filter", type == Img::Image::e_jpeg ? "DCTDecode" : "JPXDecode");
    } else {
        std::unique_ptr<Filters::Filter> pixels(image.GetDecodedData());
        Filters::FilterReader reader(*pixels);
        xobject = doc.CreateIndirectStream(reader, new Filters::FlateEncode(nullptr));
    }
    xobject->PutName("Type", "XObject");
    xobject->PutName("Subtype", "Image");
    xobject->PutNumber("Width", image.GetWidth());
    xobject->PutNumber("Height", image.GetHeight());
    if (type == Img::Image::e_jpeg2000) {
        return xobject;
    }
    xobject->PutNumber("BitsPerComponent", image.GetBitsPerComponent());
    if (image.HasICCProfile()) {
        std::unique_ptr<Filters::Filter> profile(image.GetICCProfile());
        Filters::FilterReader reader(*profile);
        SDF::Obj* icc = doc.CreateIndirectStream(reader, new Filters::FlateEncode(nullptr));
        // N has to equal the profile's channel count; Alternate names the device space for
        // consumers that cannot use the profile.
        icc->PutNumber("N", image.GetComponents());
        icc->PutName("Alternate", DeviceSpace(image.GetColorModel()));
        SDF::Obj* space = xobject->PutArray("ColorSpace");
        space->PushBackName("ICCBased");
        space->PushBack(icc);
    } else {
        xobject->PutName("ColorSpace", DeviceSpace(image.GetColorModel()));
    }
    // The type test comes first because the cast holds only for a JPEG reader.
    if (type == Img::Image::e_jpeg && static_cast<Img::JPEGImage&>(image).IsInvertedCMYK()) {
        SDF::Obj* decode = xobject->PutArray("Decode");
        // Four [1 0] pairs, one per CMYK component, reverse the samples: at 8 bits, 0 decodes to 1
        // and 255 to 0.
        for (int i = 0; i < 4; ++i) {
            decode->PushBackNumber(1);
            decode->PushBackNumber(0);
        }
    }
    return xobject;
}

}  // namespace PDF
}  // namespace mvn
