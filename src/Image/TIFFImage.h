#pragma once
// mvn::Img::TIFFImage: a TIFF file, single or multi-page, decoded by libtiff through the
// in-memory client (Image/TiffClient.h).
//
// Pages of 1-bit gray and of 8-bit gray, RGB or CMYK samples stored interleaved in strips are
// read strip by strip as they are (1-bit and 8-bit gray with white as 0 are inverted, so that
// 0 is black); every other page (palette, YCbCr, tiles, other depths, separate planes) is
// read through libtiff's RGBA conversion into 8-bit RGB.

#include <cstdint>
#include <memory>
#include <vector>

#include "Image/Image.h"
#include "Image/TiffClient.h"

namespace mvn {
namespace Img {

class TIFFImage : public Image {
public:
    // Opens the file and reads its first page; `procs` are the client's read and seek
    // procedures (the import readers' by default).
    explicit TIFFImage(std::vector<std::uint8_t> bytes, const TiffProcs& procs = ImgTiffProcs());
    ~TIFFImage() override;

    Type GetType() const override { return e_tiff; }
    Filters::Filter* GetDecodedData() override;
    // The decoded pixels of the current page.
    std::vector<std::uint8_t> Decode();

    int GetPageCount() const { return m_pages; }
    // Makes page `index` (from 0) the current one; its size and colour model replace those of
    // the page before.
    void SetPage(int index);

private:
    void ReadPageInfo();

    std::unique_ptr<TiffClient> mp_client;
    int m_pages = 0;
    // How the current page is read: its strips as stored, or through RGBA.
    bool m_direct = false;
    bool m_invert = false;
};

}  // namespace Img
}  // namespace mvn
