/*
 * Reads a JPEG 2000 header through the JPX filter code and sets up gray or RGB output from it. The
 * file's own component count is kept apart from the output count, because the decode filter is
 * later built with the former.
 */
#include "Image/JPXImage.h"

#include <memory>

#include "Common/Exception.h"
#include "Filters/JPXDecode.h"

namespace mvn {
namespace Img {

JPXImage::JPXImage(std::vector<std::uint8_t> bytes) : Image(std::move(bytes))
{
    std::unique_ptr<Filters::Filter> raw(GetRawData());
    int components = 0;
    int depth = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const bool ok = Filters::ReadJPXImageInfo(*raw, components, depth, width, height);
    MVN_ASSERT(ok && components > 0, "mvn::Img::JPXImage::JPXImage",
               "Failed to process JPEG 2000 image header");
    SetSize(width, height, "mvn::Img::JPXImage::JPXImage");
    m_file_components = components;
    m_bpc = 8;
    // A file with 4 components reports 3 here, while m_file_components stays 4.
    m_components = components == 1 ? 1 : 3;
    m_color = components == 1 ? e_gray : e_rgb;
}

Filters::Filter* JPXImage::GetDecodedData()
{
    return new Filters::JPXDecode(GetRawData(), m_file_components == 1 ? 1 : m_file_components,
                                  false);
}

}  // namespace Img
}  // namespace mvn
