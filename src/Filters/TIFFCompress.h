#pragma once
// TIFF output through libtiff, in two ways:
// - one image into an output filter chain (TIFFCompress), through an in-memory client whose
//   writes and seeks go to the chain;
// - several pages into one file on disk: OpenTIFF, then per page WritePageDirectory, WriteRows
//   and WriteDirectory, and Close at the end.
//
// Both ways install the same process-wide libtiff handlers: warnings are dropped, errors are
// recorded by _tiffErrorProc and raised by the toolkit function that called libtiff, as an
// mvn::Common::Exception with an empty message (function "mvn::Filters::TIF::_tiffErrorProc").

#include <cstdarg>
#include <cstdint>
#include <string>

typedef struct tiff TIFF;

namespace mvn {
class UString;

namespace Filters {

class FilterReader;
class FilterWriter;

namespace TIF {

// Pixel formats. Samples are 8 bits, except one-bit gray (e_gray with 1 bit per sample).
// e_palette is 8-bit indices with a palette of 256 RGB byte triples.
enum PixelFormat {
    e_gray = 0,
    e_gray_alpha = 1,
    e_rgb = 2,
    e_rgb_alpha = 3,
    e_cmyk = 4,
    e_palette = 5
};

// Writes one complete TIFF into `writer`'s chain, which must be able to seek and tell. height
// rows of `stride` bytes come from `reader`, top row first. One-bit images are compressed with
// CCITT Group 4 and stored white-is-zero (the bytes are inverted), all others with LZW.
// `palette` (256 triples) is used for e_palette only. A `resolution` above 0 is recorded in
// dots per inch.
//
// Failures: "TIFFCompress: Failed to open the image." when libtiff cannot start the file; any
// toolkit error afterwards (from libtiff, the reader or the output chain) becomes
// "TIFFCompress: An error occurred while compressing the image".
void TIFFCompress(FilterWriter& writer, FilterReader& reader, int height, int width, int stride,
                  int pixel_format, int bits_per_sample, const std::uint8_t* palette,
                  double resolution);

// Opens a TIFF file by path with a libtiff mode string ("w", "r", ...). Returns the handle, or
// null when the file cannot be opened; on success the toolkit's libtiff handlers are in place.
TIFF* OpenTIFF(const UString& path, const char* mode);
// The same by the bytes of the file's name as the system takes them (not always UTF-8).
TIFF* OpenTIFF(const std::string& path, const char* mode);

// Sets the tags of the next page of a multi-page file: those of TIFFCompress (one-bit pages
// black-is-zero, bytes as given) plus the page tags: subfile type "page", page name
// "Page <page_number>" and page number/count. Formats e_gray, e_rgb, e_rgb_alpha and
// e_palette are supported; any other is refused by libtiff.
void WritePageDirectory(TIFF* tif, int page_number, int page_count, int width, int height,
                        int pixel_format, int bits_per_sample, const std::uint8_t* palette,
                        double resolution);

// Replaces the PageNumber tag of the current page (which WritePageDirectory fills with its page
// number and count) by the page's place in the file, from 0, and the number of pages of the
// file; PageName keeps the number given to WritePageDirectory.
void SetPageNumber(TIFF* tif, int page_index, int page_count);

// Sets the PageNumber tag of each of the first `page_count` pages of the closed TIFF file at
// `path` to its place, from 0, and `page_count`: for a file that holds fewer pages than its tags
// were written with (a page failed). Each tag is changed where it is, so that the file keeps its
// size and its layout, as if the pages had been written with that count. False when the file
// cannot be read or written (errno tells why) or does not hold that many pages with the tag
// (errno 0).
bool SetPageCount(const std::string& path, int page_count);

// Writes row_count scan lines of the current page, the first at row 0, each `stride` bytes
// after the previous.
void WriteRows(const std::uint8_t* rows, int row_count, TIFF* tif, int stride);

// Finishes the current page; the next tags start a new page.
void WriteDirectory(TIFF* tif);

// Closes the file (libtiff writes what is pending).
void Close(TIFF* tif);

// The system's error number (errno) behind the error that the last failing call of
// WritePageDirectory, SetPageNumber, WriteRows, WriteDirectory or Close in this thread raised,
// when libtiff reported it after a failed write, read or seek of the file (ENOSPC on a full
// disk); 0 when the error was not one of the file.
int LastFileError();

// The libtiff error handler: records the error for the toolkit function that is calling
// libtiff; libtiff's text is not kept.
void _tiffErrorProc(const char* module, const char* fmt, va_list ap);

}  // namespace TIF
}  // namespace Filters
}  // namespace mvn
