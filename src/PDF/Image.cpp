/*
 * Answers each question by reading the image stream at the time of the call; nothing is cached.
 * GetCompressionType steers much of the rest: for JPEG 2000 data the bit depth, colour space,
 * Decode array and soft mask follow rules of their own. GetImageDataSize builds on
 * GetComponentNum, which builds on GetImageColorSpace, so asking for a size may open the image
 * data. CountImageComponents leads the other way, letting the decode chain put the component
 * question to this class.
 */
#include "PDF/Image.h"

#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "Filters/JPXDecode.h"
#include "PDF/GState.h"
#include "PDF/Image/ImageConv.h"
#include "SDF/DictRead.h"
#include "SDF/Obj.h"
#include "SDF/StreamDecode.h"

namespace mvn {
namespace PDF {

namespace {

// The kind of one filter name; e_none for names that are no image codec or general decoder.
Image::CompressionType KindOfName(const char* name)
{
    struct Entry {
        const char* name;
        Image::CompressionType kind;
    };
    static constexpr Entry k_kinds[] = {
        {"JBIG2Decode", Image::e_jbig2},   {"CCITTFaxDecode", Image::e_ccitt},
        {"DCTDecode", Image::e_dct},       {"JPXDecode", Image::e_jpx},
        {"FlateDecode", Image::e_flate},   {"LZWDecode", Image::e_lzw},
        {"RunLengthDecode", Image::e_rle},
    };
    for (const Entry& e : k_kinds) {
        if (std::strcmp(e.name, name) == 0) return e.kind;
    }
    return Image::e_none;
}

int CountImageComponents(SDF::Obj* image_stream) { return Image(image_stream).GetComponentNum(); }

}  // namespace

Filters::Filter* Image::GetImageData() { return mp_image->GetDecodedStream(); }

std::int64_t Image::GetImageDataSize()
{
    return ImageDataSize(GetComponentNum(), GetBitsPerComponent(), GetImageWidth(),
                         GetImageHeight());
}

ColorSpace Image::GetImageColorSpace()
{
    if (SDF::Obj* cs_obj = mp_image->FindObj("ColorSpace")) {
        ColorSpace cs(cs_obj);
        // GetComponentNum follows this choice: a JPEG 2000 image with a four-component ColorSpace
        // counts 3 components, while a DCT image with the same space counts 4.
        if (cs.IsNotNull() && cs.GetComponentNum() > 3 && IsJPX())
            return ColorSpace::CreateDeviceRGB();
        return cs;
    }
    // Where JPXDecode is the last filter, stopping before it also matters for the component
    // counter: setting up the JPEG 2000 decoder could ask for the very count being worked out
    // here.
    if (IsJPX()) {
        // The code stream itself: the data without its last filter.
        std::unique_ptr<Filters::Filter> code_stream(mp_image->GetDecodedStream(true));
        // Stays 0 when there is no code stream to read, and 0 ends as DeviceRGB like any count
        // other than 1.
        int components = 0;
        int bit_depth = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (code_stream)
            Filters::ReadJPXImageInfo(*code_stream, components, bit_depth, width, height);
        return components == 1 ? ColorSpace::CreateDeviceGray() : ColorSpace::CreateDeviceRGB();
    }
    return ColorSpace();
}

int Image::GetImageWidth()
{
    return Common::TruncToInt32(mp_image->Get("Width").Value()->GetNumber());
}

int Image::GetImageHeight()
{
    return Common::TruncToInt32(mp_image->Get("Height").Value()->GetNumber());
}

SDF::Obj* Image::GetDecodeArray()
{
    // Image masks are let through, since for them Decode picks which sample value paints.
    if (IsJPX() && !IsImageMask()) return nullptr;
    return mp_image->FindObj("Decode");
}

int Image::GetBitsPerComponent()
{
    if (IsJPX()) return 8;
    return SDF::GetIntOr(mp_image, "BitsPerComponent", 1);
}

int Image::GetComponentNum()
{
    const ColorSpace cs = GetImageColorSpace();
    return cs.IsNull() ? 1 : cs.GetComponentNum();
}

bool Image::IsImageMask() { return SDF::GetBoolOr(mp_image, "ImageMask", false); }

bool Image::IsImageInterpolate() { return SDF::GetBoolOr(mp_image, "Interpolate", false); }

SDF::Obj* Image::GetMask() { return mp_image->FindObj("Mask"); }

SDF::Obj* Image::GetSoftMask() { return mp_image->FindObj("SMask"); }

int Image::GetImageRenderingIntent()
{
    SDF::Obj* intent = mp_image->FindObj("Intent");
    if (intent == nullptr) return GState::e_relative_colorimetric;
    return GetRenderingIntentFromName(intent->GetName());
}

Image::CompressionType Image::GetCompressionType() const
{
    SDF::Obj* filter = mp_image ? mp_image->FindObj("Filter") : nullptr;
    if (filter == nullptr) return e_none;
    if (filter->IsName()) return KindOfName(filter->GetName());
    if (!filter->IsArray()) return e_none;
    CompressionType result = e_none;
    const std::size_t n = filter->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* name = filter->GetAt(i);
        if (name == nullptr || !name->IsName()) continue;
        const CompressionType kind = KindOfName(name->GetName());
        // The test rests on the enum order: image codecs are 0 to 3, general decoders 4 to 6. For
        // [FlateDecode DCTDecode] the first pass stores e_flate (4) and the second returns e_dct
        // (2) at once; for [LZWDecode FlateDecode] the loop ends with e_flate.
        if (kind <= e_jpx) return kind;
        if (kind != e_none) result = kind;
    }
    return result;
}

void Image::InstallComponentCounter() { SDF::SetImageComponentCounter(&CountImageComponents); }

bool Image::HasSoftMaskInData()
{
    SDF::Obj* flag = mp_image->FindObj("SMaskInData");
    // IsNumber comes before GetNumber so that an entry of another kind gives false. The value is
    // truncated, so 0.5 counts as 0.
    return flag && flag->IsNumber() && Common::TruncToInt32(flag->GetNumber()) != 0 && IsJPX();
}

Filters::Filter* Image::GetSoftMaskInData()
{
    // The code stream itself: the data without its last filter.
    std::unique_ptr<Filters::Filter> code_stream(mp_image->GetDecodedStream(true));
    MVN_ASSERT(code_stream != nullptr, "mvn::PDF::Image::GetSoftMaskInData", "Missing image data");
    // release gives up the code stream to the opacity filter, which would otherwise lose its input
    // when this method returns.
    return Filters::JPXDecode::CreateOpacity(code_stream.release());
}

std::unique_ptr<image_conv::Bitmap> Image::CreateImageData(SDF::Obj* image_xobject)
{
    Image image(image_xobject);
    return image_conv::CreateBitmap(image);
}

}  // namespace PDF
}  // namespace mvn
