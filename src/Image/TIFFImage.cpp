/*
 * Decodes TIFF pages with libtiff from the bytes in m_buf. ReadPageInfo describes the current page
 * and chooses between copying its strips as stored and converting through RGBA; Decode follows
 * that choice, so it must run again after each change of directory. Results of libtiff calls that
 * read the file go through the client's Check, which also rethrows an error kept by a read or seek
 * callback.
 */
#include "Image/TIFFImage.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"

namespace mvn {
namespace Img {

namespace {
constexpr char kFunction[] = "mvn::Img::TIFFImage::Decode";
}

TIFFImage::TIFFImage(std::vector<std::uint8_t> bytes, const TiffProcs& procs)
    : Image(std::move(bytes))
{
    // The client reads straight from m_buf, so the vector must not change while the client exists.
    // As a member of the base class, m_buf is destroyed after it.
    mp_client = std::make_unique<TiffClient>(m_buf.data(), m_buf.size(), procs);
    const tdir_t count = TIFFNumberOfDirectories(mp_client->Get());
    mp_client->Check(count > 0, "mvn::Img::TIFFImage::TIFFImage");
    m_pages = int(count);
    ReadPageInfo();
}

TIFFImage::~TIFFImage() = default;

void TIFFImage::SetPage(int index)
{
    MVN_ASSERT(index >= 0 && index < m_pages, "mvn::Img::TIFFImage::SetPage", "No such page");
    mp_client->Check(TIFFSetDirectory(mp_client->Get(), tdir_t(index)) == 1,
                     "mvn::Img::TIFFImage::SetPage");
    ReadPageInfo();
}

void TIFFImage::ReadPageInfo()
{
    TIFF* tif = mp_client->Get();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t spp = 1;
    std::uint16_t bps = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t extra = 0;
    std::uint16_t* extra_types = nullptr;
    std::uint16_t inkset = INKSET_CMYK;
    // A missing tag leaves its variable as initialised, so a page without a width or height keeps
    // 0 and is refused by SetSize.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    // The size is checked before anything is sized for it.
    SetSize(width, height, "mvn::Img::TIFFImage::TIFFImage");

    float x_res = 0;
    float y_res = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x_res) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y_res) && unit != RESUNIT_NONE) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        m_x_res = x_res * scale;
        m_y_res = y_res * scale;
    } else {
        // Reset explicitly, or a page without a resolution would keep that of the page before.
        m_x_res = m_y_res = 0;
    }

    const bool gray =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // With one sample per pixel there is nothing to interleave, so the planar setting does not
    // matter.
    const bool contig = planar == PLANARCONFIG_CONTIG || spp == 1;
    m_direct =
        !TIFFIsTiled(tif) && contig && extra == 0 &&
        ((gray && spp == 1 && (bps == 1 || bps == 8)) ||
         (photometric == PHOTOMETRIC_RGB && spp == 3 && bps == 8) ||
         (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && spp == 4 && bps == 8));
    m_invert = m_direct && photometric == PHOTOMETRIC_MINISWHITE;
    if (m_direct) {
        m_components = spp;
        m_bpc = bps;
        m_color = spp == 1 ? e_gray : spp == 3 ? e_rgb : e_cmyk;
        // Rows as libtiff delivers them must be what the callers are told.
        mp_client->Check(std::uint64_t(TIFFScanlineSize64(tif)) == GetRowBytes(),
                         "mvn::Img::TIFFImage::TIFFImage");
    } else {
        m_components = 3;
        m_bpc = 8;
        m_color = e_rgb;
    }
}

std::vector<std::uint8_t> TIFFImage::Decode()
{
    TIFF* tif = mp_client->Get();
    const std::size_t row_bytes = GetRowBytes();
    // Checked in 64 bits before the allocation, so a small file declaring a huge page cannot make
    // it reserve the memory.
    MVN_ASSERT(std::uint64_t(row_bytes) * m_height <= GetMaxDecodedBytes(), kFunction,
               "Image too large");
    std::vector<std::uint8_t> out(row_bytes * m_height);
    if (m_direct) {
        std::uint32_t rows_per_strip = m_height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        // An absent tag defaults to the largest 32-bit value, which becomes the whole height; 0
        // becomes 1. SetSize has refused empty images, so the upper bound is at least 1.
        rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, m_height);
        const std::uint32_t strips = TIFFNumberOfStrips(tif);
        std::size_t done = 0;
        for (std::uint32_t s = 0; s < strips && done < out.size(); ++s) {
            // The last strip may be shorter: 100 rows in strips of 32 are read as 32, 32, 32 and
            // 4.
            const std::size_t want =
                std::min(out.size() - done, std::size_t(rows_per_strip) * row_bytes);
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, out.data() + done, tmsize_t(want));
            mp_client->Check(got >= 0, kFunction);
            // Advances by the size asked for, not the size returned, so every strip starts at its
            // own row.
            done += want;
        }
        if (m_invert) {
            // Complementing whole bytes serves both depths: an 8-bit 0 becomes 255, and eight
            // 1-bit pixels flip at once, along with any padding bits.
            for (std::uint8_t& b : out) {
                b = std::uint8_t(~b);
            }
        }
        return out;
    }
    // Through RGBA: 4 bytes a pixel, top row first, then packed to RGB in place.
    MVN_ASSERT(std::uint64_t(m_width) * m_height * 4 <= GetMaxDecodedBytes(), kFunction,
               "Image too large");
    std::vector<std::uint32_t> rgba(std::size_t(m_width) * m_height);
    const int ok =
        TIFFReadRGBAImageOriented(tif, m_width, m_height, rgba.data(), ORIENTATION_TOPLEFT, 0);
    // The last argument, 0, tells libtiff not to stop at a decoding error, so the call may succeed
    // after a failed read; Check still throws the error the callback kept.
    mp_client->Check(ok == 1, kFunction);
    std::uint8_t* dst = out.data();
    // The macros extract the channels by value, whatever the machine's byte order, and alpha is
    // dropped. Rows of 8-bit RGB have no padding, so one running pointer fills out exactly.
    for (std::uint32_t px : rgba) {
        *dst++ = std::uint8_t(TIFFGetR(px));
        *dst++ = std::uint8_t(TIFFGetG(px));
        *dst++ = std::uint8_t(TIFFGetB(px));
    }
    return out;
}

// Decoding happens here, not when the filter is read, so a later SetPage does not affect a filter
// already handed out.
Filters::Filter* TIFFImage::GetDecodedData() { return NewOwnedInput(Decode()); }

}  // namespace Img
}  // namespace mvn
