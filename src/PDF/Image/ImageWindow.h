#pragma once
// mvn::PDF::ImageWindow: a rectangle of an image's samples seen as an image of its own, for
// reading only the part of a large image that can be seen: its width and height are the
// rectangle's, its data the image's packed rows cut to it, and every other question (colour
// space, Decode, masks, ...) is the image's. The rows above the rectangle are read and dropped
// without being copied, the rows below it are never read, and each row is cut at whole bytes:
// the rectangle starts at the first column of the byte its left edge is in (GetLeft), so that
// its samples keep their places in their bytes and the converters read them as they read the
// image's. Where the image's data end early, the window's end at the same sample.

#include <cstdint>

#include "PDF/ImageBase.h"

namespace mvn {
namespace PDF {

class ImageWindow : public ImageBase {
public:
    // Columns [left, right) of rows [top, bottom) of `image` (rows counted from its first),
    // cut to the image; `left` is taken back to the first column of its byte. With `as_mask`
    // the rows are those of a mask, one component a sample whatever its colour space says, as
    // masks are read. The image is not owned and must outlive the view.
    ImageWindow(ImageBase& image, int left, int top, int right, int bottom, bool as_mask = false);

    // The image's column and row the window's first sample is.
    int GetLeft() const { return m_left; }
    int GetTop() const { return m_top; }

    // The image's data cut to the window; null when the image has none.
    Filters::Filter* GetImageData() override;
    std::int64_t GetImageDataSize() override;
    ColorSpace GetImageColorSpace() override { return m_image.GetImageColorSpace(); }
    int GetImageWidth() override { return m_right - m_left; }
    int GetImageHeight() override { return m_bottom - m_top; }
    SDF::Obj* GetDecodeArray() override { return m_image.GetDecodeArray(); }
    int GetBitsPerComponent() override { return m_image.GetBitsPerComponent(); }
    int GetComponentNum() override { return m_image.GetComponentNum(); }
    bool IsImageMask() override { return m_image.IsImageMask(); }
    bool IsImageInterpolate() override { return m_image.IsImageInterpolate(); }
    SDF::Obj* GetMask() override { return m_image.GetMask(); }
    SDF::Obj* GetSoftMask() override { return m_image.GetSoftMask(); }
    int GetImageRenderingIntent() override { return m_image.GetImageRenderingIntent(); }

private:
    // Bits of one pixel in the image's rows: one for an image mask; 0 when they cannot be
    // told.
    std::int64_t PixelBits();

    ImageBase& m_image;
    bool m_as_mask;
    int m_left;
    int m_top;
    int m_right;
    int m_bottom;
};

}  // namespace PDF
}  // namespace mvn
