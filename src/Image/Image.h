#pragma once
// mvn::Img::Image: the base of the readers of image files that are imported into PDF
// documents (JPEG, JPEG 2000, TIFF, HD Photo). A reader keeps the file's bytes and hands them
// out as filters: the raw file, and the decoded pixels.
//
// Decoded pixels are rows top to bottom, each GetWidth() x GetComponents() samples of
// GetBitsPerComponent() bits, packed and padded to a whole byte per row, in the colour model
// GetColorModel() gives (for 1-bit gray, 0 is black).
//
//   std::unique_ptr<Img::Image> img = Img::Image::Create(bytes);
//   std::unique_ptr<Filters::Filter> pixels(img->GetDecodedData());

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvn {
namespace Filters {
class Filter;
}

namespace Img {

class Image {
public:
    enum Type { e_unknown = 0, e_jpeg, e_jpeg2000, e_tiff, e_hdphoto };
    enum ColorModel { e_gray = 0, e_rgb, e_cmyk };

    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The type of a file by its first bytes.
    static Type DetectType(const std::uint8_t* bytes, std::size_t size);
    // A reader for the file, chosen by its signature; throws "Unknown image format" for other
    // data and the reader's errors for damaged files.
    static std::unique_ptr<Image> Create(std::vector<std::uint8_t> bytes);

    // A new input filter holding a copy of the file's bytes; the caller owns it.
    Filters::Filter* GetRawData() const;
    // A new input filter delivering the decoded pixels; the caller owns it.
    virtual Filters::Filter* GetDecodedData() = 0;
    // The embedded ICC profile as a new input filter. This base has none and throws
    // "GetICCProfile() cannot be called on this image.".
    virtual Filters::Filter* GetICCProfile();
    virtual bool HasICCProfile() const { return false; }

    virtual Type GetType() const = 0;
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    int GetComponents() const { return m_components; }
    int GetBitsPerComponent() const { return m_bpc; }
    ColorModel GetColorModel() const { return m_color; }
    // Pixels per inch; 0 when the file does not say.
    double GetXResolution() const { return m_x_res; }
    double GetYResolution() const { return m_y_res; }
    // Bytes of one decoded row.
    std::size_t GetRowBytes() const
    {
        return (std::size_t(m_width) * std::size_t(m_components) * std::size_t(m_bpc) + 7) / 8;
    }

    const std::vector<std::uint8_t>& GetBytes() const { return m_buf; }

protected:
    explicit Image(std::vector<std::uint8_t> bytes);
    // Sets the size; throws "Invalid image size" for an empty image or one of more pixels than
    // the toolkit sizes a buffer for.
    void SetSize(std::uint64_t width, std::uint64_t height, const char* function);

    std::vector<std::uint8_t> m_buf;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_components = 1;
    int m_bpc = 8;
    ColorModel m_color = e_gray;
    double m_x_res = 0;
    double m_y_res = 0;
};

// Bound on the decoded bytes of one image (Limits::kMaxDecodedImageBytes unless set).
// Process-wide; meant for tests and fuzzing.
void SetMaxDecodedBytes(std::uint64_t bytes);
std::uint64_t GetMaxDecodedBytes();

// A new input filter holding a copy of `size` bytes (sized exactly).
Filters::Filter* NewMemoryInput(const std::uint8_t* bytes, std::size_t size);
// A new input filter that keeps `bytes` and reads them without copying. Its input iterators
// read the same bytes: they must not outlive it.
Filters::Filter* NewOwnedInput(std::vector<std::uint8_t> bytes);

}  // namespace Img
}  // namespace mvn
