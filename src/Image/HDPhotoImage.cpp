#include "Image/HDPhotoImage.h"

#include <JXRGlue.h>

#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"

namespace mvn {
namespace Img {

namespace {

constexpr char kHeader[] = "mvn::Img::HDPhotoImage::HDPhotoImage";
constexpr char kDecode[] = "mvn::Img::HDPhotoImage::Decode";

// A decoder over the file's bytes with the factories it needs; everything is released at the
// end of the scope.
class Decoder {
public:
    Decoder(std::vector<std::uint8_t>& bytes, const char* function)
    {
        bool ok = !Failed(PKCreateFactory(&mp_factory, PK_SDK_VERSION)) &&
                  !Failed(PKCreateCodecFactory(&mp_codecs, WMP_SDK_VERSION));
        struct WMPStream* stream = nullptr;
        ok = ok && !Failed(mp_factory->CreateStreamFromMemory(&stream, bytes.data(), bytes.size()));
        ok = ok && !Failed(PKImageDecode_Create_WMP(&mp_decode));
        const bool made = ok;
        ok = ok && !Failed(mp_decode->Initialize(mp_decode, stream));
        if (!ok) {
            // A constructor that throws runs no destructor. A decoder whose initialisation
            // failed has freed parts of itself that its Release would free again: only its
            // own block and the stream are freed here.
            if (made) {
                PKFree(reinterpret_cast<void**>(&mp_decode));
            }
            Release();
            if (stream) {
                CloseWS_Memory(&stream);
            }
        }
        MVN_ASSERT(ok, function, "Failed to process HD Photo image header");
        mp_decode->fStreamOwner = TRUE;
    }
    ~Decoder() { Release(); }
    void Release()
    {
        if (mp_convert) mp_convert->Release(&mp_convert);
        if (mp_decode) mp_decode->Release(&mp_decode);
        if (mp_codecs) mp_codecs->Release(&mp_codecs);
        if (mp_factory) mp_factory->Release(&mp_factory);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    PKImageDecode* Get() const { return mp_decode; }

    PKFormatConverter* Converter(const PKPixelFormatGUID& format)
    {
        const bool ok = !Failed(mp_codecs->CreateFormatConverter(&mp_convert)) &&
                        !Failed(mp_convert->Initialize(mp_convert, mp_decode, nullptr, format));
        MVN_ASSERT(ok, kDecode, "Unsupported HD Photo pixel format");
        return mp_convert;
    }

private:
    PKFactory* mp_factory = nullptr;
    PKCodecFactory* mp_codecs = nullptr;
    PKImageDecode* mp_decode = nullptr;
    PKFormatConverter* mp_convert = nullptr;
};

bool IsGray(const PKPixelFormatGUID& format)
{
    return IsEqualGUID(format, GUID_PKPixelFormat8bppGray) ||
           IsEqualGUID(format, GUID_PKPixelFormatBlackWhite);
}

}  // namespace

HDPhotoImage::HDPhotoImage(std::vector<std::uint8_t> bytes) : Image(std::move(bytes))
{
    Decoder decoder(m_buf, kHeader);
    PKImageDecode* d = decoder.Get();
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format;
    const bool ok = !Failed(d->GetSize(d, &width, &height)) &&
                    !Failed(d->GetPixelFormat(d, &format)) && width > 0 && height > 0;
    MVN_ASSERT(ok, kHeader, "Failed to process HD Photo image header");
    SetSize(std::uint64_t(width), std::uint64_t(height), kHeader);
    Float x_res = 0;
    Float y_res = 0;
    if (!Failed(d->GetResolution(d, &x_res, &y_res))) {
        m_x_res = x_res;
        m_y_res = y_res;
    }
    const bool gray = IsGray(format);
    m_components = gray ? 1 : 3;
    m_bpc = 8;
    m_color = gray ? e_gray : e_rgb;
    U32 icc_size = 0;
    if (!Failed(d->GetColorContext(d, nullptr, &icc_size)) && icc_size > 0 &&
        icc_size <= m_buf.size()) {
        m_icc_buf.resize(icc_size);
        if (Failed(d->GetColorContext(d, m_icc_buf.data(), &icc_size))) {
            m_icc_buf.clear();
        }
    }
}

std::vector<std::uint8_t> HDPhotoImage::Decode()
{
    const std::size_t row_bytes = GetRowBytes();
    MVN_ASSERT(std::uint64_t(row_bytes) * m_height <= GetMaxDecodedBytes(), kDecode,
               "Image too large");
    Decoder decoder(m_buf, kDecode);
    PKFormatConverter* convert = decoder.Converter(m_components == 1 ? GUID_PKPixelFormat8bppGray
                                                                     : GUID_PKPixelFormat24bppRGB);
    // jxrlib writes whole macroblock rows of 16 pixels; the buffer is rounded up to them.
    const std::size_t stride = (row_bytes + 15) / 16 * 16;
    std::vector<std::uint8_t> work(stride * ((std::size_t(m_height) + 15) / 16 * 16));
    PKRect rect = {0, 0, I32(m_width), I32(m_height)};
    MVN_ASSERT(!Failed(convert->Copy(convert, &rect, work.data(), U32(stride))), kDecode,
               "Failed to decode HD Photo image");
    std::vector<std::uint8_t> out(row_bytes * m_height);
    for (std::size_t y = 0; y < m_height; ++y) {
        std::memcpy(out.data() + y * row_bytes, work.data() + y * stride, row_bytes);
    }
    return out;
}

Filters::Filter* HDPhotoImage::GetDecodedData() { return NewOwnedInput(Decode()); }

Filters::Filter* HDPhotoImage::GetICCProfile()
{
    // clang-format off
    MVN_ASSERT(m_icc_buf.size(), "mvn::Img::HDPhotoImage::GetICCProfile", "GetICCProfile() cannot be called on this image.");
    // clang-format on
    return NewMemoryInput(m_icc_buf.data(), m_icc_buf.size());
}

}  // namespace Img
}  // namespace mvn
