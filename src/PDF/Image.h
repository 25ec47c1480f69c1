#pragma once
// mvn::PDF::Image: the view of an image XObject through the image questions of ImageBase. It
// holds one pointer to the image stream and owns nothing; copying a view copies the pointer.
//
// Entries are read when asked. A missing Width or Height, or an entry of the wrong kind, raises
// the object layer's error.

#include <memory>

#include "PDF/Image/Bitmap.h"
#include "PDF/ImageBase.h"

namespace mvn {
namespace PDF {

class Image : public ImageBase {
public:
    // How the samples are compressed, from the stream's Filter.
    enum CompressionType {
        e_jbig2 = 0,
        e_ccitt = 1,
        e_dct = 2,
        e_jpx = 3,
        e_flate = 4,
        e_lzw = 5,
        e_rle = 6,
        e_none = 7  // no Filter, or only other names (abbreviated names included)
    };

    explicit Image(SDF::Obj* image_xobject) : mp_image(image_xobject) {}

    SDF::Obj* GetSDFObj() const { return mp_image; }

    // A new input filter through the stream's whole decode chain; the caller owns it.
    Filters::Filter* GetImageData() override;
    std::int64_t GetImageDataSize() override;
    // The space of ColorSpace (DeviceRGB for a JPEG 2000 image whose space has more than three
    // components); without ColorSpace, a JPEG 2000 image's own channels decide (one gives
    // DeviceGray, others DeviceRGB); otherwise an empty handle.
    ColorSpace GetImageColorSpace() override;
    int GetImageWidth() override;
    int GetImageHeight() override;
    // Null for a JPEG 2000 image that is not an image mask.
    SDF::Obj* GetDecodeArray() override;
    // 8 for a JPEG 2000 image, else BitsPerComponent (1 when absent).
    int GetBitsPerComponent() override;
    // The component count of GetImageColorSpace; 1 when that is empty.
    int GetComponentNum() override;
    bool IsImageMask() override;
    bool IsImageInterpolate() override;
    SDF::Obj* GetMask() override;
    SDF::Obj* GetSoftMask() override;
    // The number of the Intent name; RelativeColorimetric when absent.
    int GetImageRenderingIntent() override;

    // An image codec name anywhere in the Filter array decides at once; otherwise the last
    // general decoder decides. Entries that are not names are skipped.
    CompressionType GetCompressionType() const;
    bool IsJPX() const { return GetCompressionType() == e_jpx; }

    // The image XObject as a whole bitmap (image_conv::CreateBitmap); owned by the caller.
    static std::unique_ptr<image_conv::Bitmap> CreateImageData(SDF::Obj* image_xobject);

    // Lets the decode chain ask this layer for an image stream's component count, which the
    // JPEG 2000 decoder chooses its strategy by (one component: the samples as they are;
    // more: RGB). Documents of this layer install it when they open.
    static void InstallComponentCounter();

    // True for a JPEG 2000 image whose SMaskInData is not 0: the opacity channel inside its
    // data is its soft mask.
    bool HasSoftMaskInData();
    // A new input filter over that opacity channel, one byte a pixel, the image's size (all
    // 255 when the data has no such channel); the caller owns it.
    Filters::Filter* GetSoftMaskInData();

private:
    SDF::Obj* mp_image;  // not owned
};

}  // namespace PDF
}  // namespace mvn
