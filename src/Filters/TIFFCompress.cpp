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
#include "Platform/FileSystem.h"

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

namespace {

// The layout of a TIFF file's directories: classic (32-bit offsets) or big (64-bit), in the
// byte order its header names.
struct DirectoryLayout {
    bool big_endian = false;
    bool big_tiff = false;
    std::size_t CountBytes() const { return big_tiff ? 8 : 2; }
    std::size_t EntryBytes() const { return big_tiff ? 20 : 12; }
    std::size_t OffsetBytes() const { return big_tiff ? 8 : 4; }
    // Where an entry's value is held when it fits in the entry.
    std::size_t ValueAt() const { return big_tiff ? 12 : 8; }

    std::uint64_t Get(const std::uint8_t* bytes, std::size_t size) const
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t k = big_endian ? i : size - 1 - i;
            value = (value << 8) | bytes[k];
        }
        return value;
    }
    void Put16(std::uint8_t* bytes, std::uint16_t value) const
    {
        bytes[big_endian ? 1 : 0] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[big_endian ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
    }
};

// Reads `size` bytes at `offset`; false at the end of the file (errno 0) or when the read fails.
bool ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* bytes, std::size_t size)
{
    errno = 0;
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        Platform::SeekFile(file, static_cast<std::int64_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    if (std::fread(bytes, 1, size, file) == size) {
        return true;
    }
    if (!std::ferror(file)) {
        errno = 0;
    }
    return false;
}

bool WriteAt(std::FILE* file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)
{
    return Platform::SeekFile(file, static_cast<std::int64_t>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, size, file) == size;
}

// Walks the first `page_count` directories of the open file and puts the page's place and
// `page_count` into each PageNumber entry (which holds its two values itself). Nothing is
// written unless every one of those pages has the entry.
bool PutPageCounts(std::FILE* file, int page_count)
{
    std::uint8_t header[16] = {};
    if (!ReadAt(file, 0, header, 8)) {
        return false;
    }
    DirectoryLayout layout;
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) {
        errno = 0;
        return false;
    }
    layout.big_endian = header[0] == 'M';
    const std::uint64_t version = layout.Get(header + 2, 2);
    layout.big_tiff = version == 43;
    std::uint64_t offset = 0;
    if (layout.big_tiff) {
        if (!ReadAt(file, 8, header + 8, 8)) {
            return false;
        }
        offset = layout.Get(header + 8, 8);
    } else if (version == 42) {
        offset = layout.Get(header + 4, 4);
    } else {
        errno = 0;
        return false;
    }
    constexpr std::uint64_t kPageNumberTag = 297;
    constexpr std::uint64_t kShortType = 3;
    // Where each page's two values are.
    std::vector<std::uint64_t> places;
    std::vector<std::uint8_t> entries;
    for (int page = 0; page < page_count; ++page) {
        std::uint8_t count_bytes[8] = {};
        if (offset == 0) {
            errno = 0;
            return false;
        }
        if (!ReadAt(file, offset, count_bytes, layout.CountBytes())) {
            return false;
        }
        const std::uint64_t count = layout.Get(count_bytes, layout.CountBytes());
        if (count > 0xFFFF) {
            errno = 0;
            return false;
        }
        const std::uint64_t first = offset + layout.CountBytes();
        entries.resize(static_cast<std::size_t>(count) * layout.EntryBytes() +
                       layout.OffsetBytes());
        if (!ReadAt(file, first, entries.data(), entries.size())) {
            return false;
        }
        const std::size_t places_before = places.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = entries.data() + i * layout.EntryBytes();
            if (layout.Get(entry, 2) == kPageNumberTag && layout.Get(entry + 2, 2) == kShortType &&
                layout.Get(entry + 4, layout.OffsetBytes()) == 2) {
                places.push_back(first + i * layout.EntryBytes() + layout.ValueAt());
                break;
            }
        }
        if (places.size() == places_before) {
            errno = 0;
            return false;
        }
        offset = layout.Get(entries.data() + entries.size() - layout.OffsetBytes(),
                            layout.OffsetBytes());
    }
    for (std::size_t page = 0; page < places.size(); ++page) {
        std::uint8_t values[4];
        layout.Put16(values, static_cast<std::uint16_t>(page));
        layout.Put16(values + 2, static_cast<std::uint16_t>(page_count));
        if (!WriteAt(file, places[page], values, sizeof values)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SetPageCount(const std::string& path, int page_count)
{
    std::FILE* file = Platform::OpenFile(path, "r+b");
    if (file == nullptr) {
        return false;
    }
    bool ok = PutPageCounts(file, page_count);
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    errno = ok ? 0 : error;
    return ok;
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
