#include "Filters/TIFFCompress.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"

namespace mvn {
namespace Filters {
namespace TIF {

namespace {

constexpr const char* kCompressFunction = "mvn::Filters::TIF::TIFFCompress";
constexpr const char* kCompressError =
    "TIFFCompress: An error occurred while compressing the image";

// libtiff reports an error through the handler and then returns a failure code from the call
// that was running. The handler only records the error here; the toolkit function that made
// the call raises it, so no exception ever crosses libtiff's frames.
thread_local bool t_tiff_error = false;
// errno at the first error libtiff reported on a handle of OpenTIFF since the page function
// running started (LastFileError).
thread_local int t_file_error = 0;

bool TakeTIFFError()
{
    const bool error = t_tiff_error;
    t_tiff_error = false;
    return error;
}

[[noreturn]] void RaiseTIFFError()
{
    throw Common::Exception("", "false", __LINE__, __FILE__, "mvn::Filters::TIF::_tiffErrorProc");
}

void OnWarning(const char*, const char*, va_list) {}

void InstallHandlers()
{
    TIFFSetErrorHandler(_tiffErrorProc);
    TIFFSetWarningHandler(OnWarning);
}

// Handlers of a handle made by OpenTIFF: the same as the process-wide pair, and in place
// before the open, so that a failed open prints nothing either.
int OnHandleError(TIFF*, void*, const char*, const char*, va_list)
{
    // libtiff reports a failed write, read or seek of its file right after the call, with
    // the system's errno still in place; the page functions clear errno before they start.
    if (!t_tiff_error && t_file_error == 0) {
        t_file_error = errno;
    }
    t_tiff_error = true;
    return 1;
}

// The start of a page function: no error recorded yet.
void BeginPageCall()
{
    TakeTIFFError();
    t_file_error = 0;
    errno = 0;
}

int OnHandleWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The in-memory client of TIFFCompress. A callback never lets an exception into libtiff: it
// marks the client failed and returns libtiff's error value.
struct Client {
    FilterWriter* writer;
    bool failed = false;
};

template <typename T, typename Step>
T Guarded(thandle_t handle, T on_error, Step step)
{
    auto* client = static_cast<Client*>(handle);
    try {
        return step(*client->writer);
    } catch (...) {
        client->failed = true;
        return on_error;
    }
}

tmsize_t OnRead(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t OnWrite(thandle_t handle, void* data, tmsize_t size)
{
    return Guarded(handle, tmsize_t(-1), [&](FilterWriter& w) {
        w.WriteBuffer(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
        return size;
    });
}

Filter::ReferencePos Origin(int whence)
{
    return whence == SEEK_SET   ? Filter::e_begin
           : whence == SEEK_CUR ? Filter::e_cur
                                : Filter::e_end;
}

toff_t OnSeek(thandle_t handle, toff_t offset, int whence)
{
    return Guarded(handle, toff_t(-1), [&](FilterWriter& w) {
        w.FlushAll();
        Filter* head = w.GetAttachedFilter();
        head->Seek(static_cast<std::int64_t>(offset), Origin(whence));
        w.SyncWindow();
        return static_cast<toff_t>(head->Tell());
    });
}

int OnClose(thandle_t handle)
{
    return Guarded(handle, -1, [](FilterWriter& w) {
        w.FlushAll();
        return 0;
    });
}

toff_t OnSize(thandle_t handle)
{
    return Guarded(handle, toff_t(0), [](FilterWriter& w) {
        w.FlushAll();
        Filter* head = w.GetAttachedFilter();
        const std::int64_t pos = head->Tell();
        head->Seek(0, Filter::e_end);
        const std::int64_t size = head->Tell();
        head->Seek(pos, Filter::e_begin);
        return static_cast<toff_t>(size);
    });
}

int OnMap(thandle_t, void**, toff_t*) { return 0; }

void OnUnmap(thandle_t, void*, toff_t) {}

// Raises the recorded libtiff error, a failure code, or a failure of the client.
void Check(int ok, const Client* client = nullptr)
{
    const bool recorded = TakeTIFFError();
    if (!ok || recorded || (client && client->failed)) {
        RaiseTIFFError();
    }
}

struct Tags {
    int width;
    int height;
    int format;
    int bits;
    const std::uint8_t* palette;
    double resolution;
    bool page;  // a directory of a multi-page file
    int page_number;
    int page_count;
};

// Samples per pixel and photometric interpretation of a format. The page writer knows gray,
// RGB, RGB with alpha and palette only; an unknown format gets no samples (refused by libtiff).
int SamplesPerPixel(const Tags& t)
{
    switch (t.format) {
    case e_gray:
    case e_palette: return 1;
    case e_gray_alpha: return t.page ? 0 : 2;
    case e_rgb: return 3;
    case e_rgb_alpha: return 4;
    case e_cmyk: return t.page ? 0 : 4;
    default: return 0;
    }
}

int Photometric(const Tags& t)
{
    switch (t.format) {
    case e_gray:
        // A single image stores one-bit data inverted (TIFFCompress), so that 0 is white.
        return !t.page && t.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    case e_gray_alpha: return t.page ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    case e_cmyk: return t.page ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED;
    case e_palette: return PHOTOMETRIC_PALETTE;
    default: return PHOTOMETRIC_RGB;
    }
}

void SetTags(TIFF* tif, const Tags& t, const Client* client)
{
    const bool has_resolution = t.resolution > 0;
    const double resolution = has_resolution ? t.resolution : 0.0;
    Check(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, has_resolution ? RESUNIT_INCH : RESUNIT_NONE),
          client);
    Check(TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution), client);
    Check(TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution), client);
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(t.width)), client);
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(t.height)), client);
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits), client);
    Check(TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT), client);
    const int samples = SamplesPerPixel(t);
    if (samples == 2 || (samples == 4 && t.format == e_rgb_alpha)) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        Check(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra), client);
    } else if (samples == 4 && t.format == e_cmyk) {
        Check(TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK), client);
    }
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples), client);
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), client);
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, std::uint32_t(-1))),
          client);
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, Photometric(t)), client);
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION,
                       t.bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW),
          client);
    if (t.format == e_palette) {
        // 256 triples; with more than 8 bits per sample libtiff would read a longer map.
        if (!t.palette || t.bits < 1 || t.bits > 8) {
            RaiseTIFFError();
        }
        std::array<std::uint16_t, 256> red, green, blue;
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<std::uint16_t>(t.palette[3 * i] * 257);
            green[i] = static_cast<std::uint16_t>(t.palette[3 * i + 1] * 257);
            blue[i] = static_cast<std::uint16_t>(t.palette[3 * i + 2] * 257);
        }
        Check(TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()), client);
    }
    if (t.page) {
        char name[32];
        std::snprintf(name, sizeof name, "Page %d", t.page_number);
        Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE), client);
        Check(TIFFSetField(tif, TIFFTAG_PAGENAME, name), client);
        Check(TIFFSetField(tif, TIFFTAG_PAGENUMBER, t.page_number, t.page_count), client);
    }
}

// Closes a handle whose file is being given up; what libtiff reports then is dropped.
void Abandon(TIFF* tif)
{
    TIFFClose(tif);
    TakeTIFFError();
}

}  // namespace

void _tiffErrorProc(const char*, const char*, va_list) { t_tiff_error = true; }

void TIFFCompress(FilterWriter& writer, FilterReader& reader, int height, int width, int stride,
                  int pixel_format, int bits_per_sample, const std::uint8_t* palette,
                  double resolution)
{
    InstallHandlers();
    TakeTIFFError();
    Client client{&writer};
    TIFF* tif = TIFFClientOpen("inmemory.tif", "w", &client, OnRead, OnWrite, OnSeek, OnClose,
                               OnSize, OnMap, OnUnmap);
    TakeTIFFError();
    MVN_ASSERT(tif, kCompressFunction, "TIFFCompress: Failed to open the image.");
    try {
        Check(1, &client);  // the open seeks, which fails on a chain that cannot seek
        const Tags tags{width, height, pixel_format, bits_per_sample, palette, resolution, false,
                        0,     0};
        SetTags(tif, tags, &client);

        const std::size_t row_bytes = stride > 0 ? static_cast<std::size_t>(stride) : 0;
        const tmsize_t scanline = TIFFScanlineSize(tif);
        Check(scanline > 0, &client);
        // The row is never shorter than what libtiff takes from it; bytes the reader cannot
        // deliver stay zero.
        std::vector<std::uint8_t> row(std::max(row_bytes, static_cast<std::size_t>(scanline)), 0);
        const bool invert = pixel_format == e_gray && bits_per_sample == 1;
        for (int y = 0; y < height; ++y) {
            const std::size_t got = reader.Read(row.data(), row_bytes);
            std::fill(row.begin() + static_cast<std::ptrdiff_t>(got),
                      row.begin() + static_cast<std::ptrdiff_t>(row_bytes), std::uint8_t(0));
            if (invert) {
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    row[i] = static_cast<std::uint8_t>(~row[i]);
                }
            }
            Check(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1,
                  &client);
        }
        TIFF* closing = tif;
        tif = nullptr;
        TIFFClose(closing);
        Check(1, &client);
        writer.FlushAll();
    } catch (const Common::Exception&) {
        if (tif) {
            Abandon(tif);
        }
        throw Common::Exception(kCompressError, "", 0, "", "");
    } catch (...) {
        if (tif) {
            Abandon(tif);
        }
        throw;
    }
}

TIFF* OpenTIFF(const UString& path, const char* mode)
{
    return OpenTIFF(path.ConvertToUtf8(), mode);
}

TIFF* OpenTIFF(const std::string& path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnHandleError, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnHandleWarning, nullptr);
    }
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    TakeTIFFError();
    if (tif) {
        InstallHandlers();
    }
    return tif;
}

void WritePageDirectory(TIFF* tif, int page_number, int page_count, int width, int height,
                        int pixel_format, int bits_per_sample, const std::uint8_t* palette,
                        double resolution)
{
    BeginPageCall();
    const Tags tags{width,      height, pixel_format, bits_per_sample, palette,
                    resolution, true,   page_number,  page_count};
    SetTags(tif, tags, nullptr);
}

void SetPageNumber(TIFF* tif, int page_index, int page_count)
{
    BeginPageCall();
    Check(TIFFSetField(tif, TIFFTAG_PAGENUMBER, page_index, page_count));
}

void SetPageCount(TIFF* tif, int page_count)
{
    BeginPageCall();
    for (int i = 0; i < page_count; ++i) {
        Check(TIFFSetDirectory(tif, static_cast<tdir_t>(i)));
        Check(TIFFSetField(tif, TIFFTAG_PAGENUMBER, i, page_count));
        Check(TIFFRewriteDirectory(tif));
    }
}

void WriteRows(const std::uint8_t* rows, int row_count, TIFF* tif, int stride)
{
    BeginPageCall();
    for (int y = 0; y < row_count; ++y) {
        // libtiff's encoders (no predictor is used) do not change the caller's row.
        auto* row = const_cast<std::uint8_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        Check(TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0) == 1);
    }
}

void WriteDirectory(TIFF* tif)
{
    BeginPageCall();
    Check(TIFFWriteDirectory(tif));
}

void Close(TIFF* tif)
{
    if (!tif) {
        return;
    }
    BeginPageCall();
    TIFFClose(tif);
    Check(1);
}

int LastFileError() { return t_file_error; }

}  // namespace TIF
}  // namespace Filters
}  // namespace mvn
