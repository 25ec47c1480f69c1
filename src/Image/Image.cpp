/*
 * Holds a file's bytes for the image classes, picks the class from the leading bytes, and wraps
 * byte buffers as input filters. Create passes the bytes to the chosen class, which hands them to
 * the Image base. The limit on decoded size is shared by the whole process.
 */
#include "Image/Image.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Image/HDPhotoImage.h"
#include "Image/JPEGImage.h"
#include "Image/JPXImage.h"
#include "Image/TIFFImage.h"

namespace mvn {
namespace Img {

namespace {
// Atomic, so that one thread may change the limit while another decodes. HDPhotoImage::Decode
// reads it on each call, so a change also affects images already created.
std::atomic<std::uint64_t> g_max_decoded{Limits::kMaxDecodedImageBytes};
}

void SetMaxDecodedBytes(std::uint64_t bytes) { g_max_decoded.store(bytes); }

std::uint64_t GetMaxDecodedBytes() { return g_max_decoded.load(); }

namespace {

// The bytes, held ahead of the filter over them (a base is made before the next one).
struct BytesHolder {
    explicit BytesHolder(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> m_bytes;
};

// Bases are destroyed in reverse order, so the filter is gone before the bytes it points into.
class OwnedBytesInput : private BytesHolder, public Filters::ExtBufInputFilter {
public:
    explicit OwnedBytesInput(std::vector<std::uint8_t> bytes)
        : BytesHolder(std::move(bytes)), ExtBufInputFilter(m_bytes.data(), m_bytes.size())
    {
    }
};

}  // namespace

Filters::Filter* NewOwnedInput(std::vector<std::uint8_t> bytes)
{
    return new OwnedBytesInput(std::move(bytes));
}

// Copies the bytes, so the filter does not depend on the caller's buffer afterwards. The writer is
// flushed and gone before the filter is switched to input, and the unique_ptr frees the filter if
// a step throws.
Filters::Filter* NewMemoryInput(const std::uint8_t* bytes, std::size_t size)
{
    auto mem = std::make_unique<Filters::MemoryFilter>(size, false);
    if (size) {
        Filters::FilterWriter writer(*mem);
        writer.WriteBuffer(bytes, size);
        writer.Flush();
    }
    mem->SetAsInputFilter();
    return mem.release();
}

Image::Image(std::vector<std::uint8_t> bytes) : m_buf(std::move(bytes)) {}

Image::~Image() = default;

Image::Type Image::DetectType(const std::uint8_t* b, std::size_t n)
{
    static const std::uint8_t kJp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        return e_jpeg;
    }
    // Either the JP2 signature box or a bare codestream, which starts with its SOC and SIZ
    // markers.
    if ((n >= 12 && std::memcmp(b, kJp2, 12) == 0) ||
        (n >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51)) {
        return e_jpeg2000;
    }
    // 42 marks classic TIFF and 43 BigTIFF, each in both byte orders. The length is tested first,
    // so short input is never read past its end.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) ||
                   (b[0] == 'I' && b[1] == 'I' && b[2] == 43 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 43))) {
        return e_tiff;
    }
    // HD Photo and JPEG XR: "II", 0xBC, then the version byte.
    if (n >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == 0xBC && b[3] <= 1) {
        return e_hdphoto;
    }
    return e_unknown;
}

std::unique_ptr<Image> Image::Create(std::vector<std::uint8_t> bytes)
{
    // The type is settled before any case moves the bytes away.
    switch (DetectType(bytes.data(), bytes.size())) {
    case e_jpeg: return std::make_unique<JPEGImage>(std::move(bytes));
    case e_jpeg2000: return std::make_unique<JPXImage>(std::move(bytes));
    case e_tiff: return std::make_unique<TIFFImage>(std::move(bytes));
    case e_hdphoto: return std::make_unique<HDPhotoImage>(std::move(bytes));
    case e_unknown: break;
    }
    throw Common::Exception("Unknown image format", "false", __LINE__, __FILE__,
                            "mvn::Img::Image::Create");
}

Filters::Filter* Image::GetRawData() const { return NewMemoryInput(m_buf.data(), m_buf.size()); }

Filters::Filter* Image::GetICCProfile()
{
    // clang-format off
    MVN_ASSERT(false, "mvn::Img::Image::GetICCProfile", "GetICCProfile() cannot be called on this image.");
    // clang-format on
    return nullptr;
}

void Image::SetSize(std::uint64_t width, std::uint64_t height, const char* function)
{
    // Both sides are bounded to 32 bits before they are multiplied, so the 64-bit product cannot
    // overflow. The members change only once the size is accepted; `function` names the caller in
    // the error.
    MVN_ASSERT(width > 0 && height > 0 && width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu &&
                   width * height <= Limits::kMaxImagePixels,
               function, "Invalid image size");
    m_width = std::uint32_t(width);
    m_height = std::uint32_t(height);
}

}  // namespace Img
}  // namespace mvn
