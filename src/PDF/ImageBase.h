#pragma once
// mvn::PDF::ImageBase: the questions every image answers, whether it is an image XObject
// (`Image`) or an image or inline-image element of a content stream (`Element`). The renderer
// and the image converters read images only through this interface.

#include <cstdint>

#include "PDF/ColorSpace.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ImageBase {
public:
    virtual ~ImageBase();

    // A new input filter over the image's decoded samples; the caller owns it.
    virtual Filters::Filter* GetImageData() = 0;
    // The byte count of the samples: ((components x bits x width + 7) / 8) x height, in 64
    // bits; 0 when a factor is below 1.
    virtual std::int64_t GetImageDataSize() = 0;
    virtual ColorSpace GetImageColorSpace() = 0;
    virtual int GetImageWidth() = 0;
    virtual int GetImageHeight() = 0;
    // The Decode array, or null.
    virtual SDF::Obj* GetDecodeArray() = 0;
    virtual int GetBitsPerComponent() = 0;
    virtual int GetComponentNum() = 0;
    virtual bool IsImageMask() = 0;
    virtual bool IsImageInterpolate() = 0;
    // The Mask and SMask entries, or null.
    virtual SDF::Obj* GetMask() = 0;
    virtual SDF::Obj* GetSoftMask() = 0;
    virtual int GetImageRenderingIntent() = 0;
};

// The byte count of image samples: ((components x bits x width + 7) / 8) x height, computed in
// 64 bits; 0 when a factor is below 1, the largest 64-bit value when the product does not fit.
std::int64_t ImageDataSize(std::int64_t components, std::int64_t bits, std::int64_t width,
                           std::int64_t height);

}  // namespace PDF
}  // namespace mvn
