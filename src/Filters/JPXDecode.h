#pragma once
// Decodes the PDF JPXDecode filter: JPEG 2000 data (JP2 and JPX files, Motion JPEG 2000 files, or
// a bare codestream) delivered as rows of 8-bit samples, one row per window.
//
// Two strategies: a single-component image keeps its samples (JP2StripeImpl, one byte per
// component and pixel); any other image is composed into RGB (JP2CompImpl, three bytes per
// pixel, four with the output-format flag). A third delivers the opacity channel alone, for
// images whose soft mask is inside their data.

#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/BufFilter.h"

struct opj_image;

namespace mvn {
namespace Filters {

// Receives the messages of the JPEG 2000 decoder. The texts are discarded; an error, once the
// decoder has returned, throws "JPXDecode: An error occurred reading the image".
class JPXErrorHandler {
public:
    // A message of the decoder; `is_error` marks errors (warnings end without effect).
    void Put(const char* text, bool is_error);
    // Throws when an error was reported since the last flush.
    void flush();
    // Throws the handler's error unconditionally (a decoder call that failed without a message).
    [[noreturn]] void Fail();

private:
    bool m_error = false;
};

// The seekable source adaptor: lets the JPEG 2000 decoder read, skip and seek in a seekable
// filter. Errors of the filter's Seek are swallowed (reading goes on where the filter stands).
class QuintrelJP2InputFilter {
public:
    explicit QuintrelJP2InputFilter(Filter& filter);
    ~QuintrelJP2InputFilter();
    QuintrelJP2InputFilter(const QuintrelJP2InputFilter&) = delete;
    QuintrelJP2InputFilter& operator=(const QuintrelJP2InputFilter&) = delete;

    // 3: sequential and seekable.
    int GetCapabilities() const { return 3; }
    // The decoder's stream over the filter (valid for the adaptor's lifetime).
    void* GetStream() const { return mp_stream; }

    std::size_t Read(std::uint8_t* buffer, std::size_t n);
    bool Seek(std::int64_t offset);
    std::int64_t Skip(std::int64_t n);

private:
    Filter& m_filter;
    std::uint64_t m_pos = 0;
    std::uint64_t m_size = 0;
    void* mp_stream = nullptr;
};

// Decoding strategy: the decoded image's width, height and bytes per pixel, and its rows.
class JP2Impl {
public:
    virtual ~JP2Impl();
    // Copies the next row into `row`; false together with the image's last row.
    virtual bool ReadRow(std::uint8_t* row) = 0;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_bytes_per_pixel = 0;

protected:
    JP2Impl();
    // The decoded image and the components delivered, with their conversion to 8 bits.
    struct Channel;
    std::unique_ptr<opj_image, void (*)(opj_image*)> mp_image;
    std::vector<Channel> m_channels;
    std::uint32_t m_row = 0;
    std::vector<std::uint8_t> m_scratch;
};

// One component, or the samples of every component interleaved, 8 bits each.
class JP2StripeImpl : public JP2Impl {
public:
    // Reads the whole of `stm` (not owned). Throws "NULL stream" without a filter.
    explicit JP2StripeImpl(Filter* stm);
    ~JP2StripeImpl() override;
    bool ReadRow(std::uint8_t* row) override;
};

// The image composed into RGB: 3 bytes per pixel (red, green, blue), or 4 with
// `four_bytes_per_pixel` (the fourth byte 0).
class JP2CompImpl : public JP2Impl {
public:
    JP2CompImpl(Filter* stm, bool four_bytes_per_pixel);
    ~JP2CompImpl() override;
    bool ReadRow(std::uint8_t* row) override;

private:
    int m_color = 0;  // 0 gray, 1 RGB, 2 YCbCr, 3 CMYK
};

// The opacity channel alone (the first the file defines as opacity), one byte a pixel; all
// 255 when the image has none.
class JP2OpacityImpl : public JP2Impl {
public:
    explicit JP2OpacityImpl(Filter* stm);
    ~JP2OpacityImpl() override;
    bool ReadRow(std::uint8_t* row) override;
};

class JPXDecode : public BufFilter {
public:
    // Takes over `input`. A component count of 1 selects the single-component strategy, any
    // other (-1 for unknown) the composed RGB one. The whole image is decoded here.
    JPXDecode(Filter* input, int component_count, bool output_format = false);
    // A decoder of the image's opacity channel (JP2OpacityImpl) over `input`, taken over.
    static JPXDecode* CreateOpacity(Filter* input);
    ~JPXDecode() override;

    const char* GetName() const override;
    void Flush() override;
    // One row per call; 0 after the last row.
    std::size_t Process() override;

    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    std::uint32_t GetBytesPerPixel() const;

private:
    struct OpacityTag {};
    JPXDecode(Filter* input, OpacityTag);
    // Sizes the window for the strategy's rows.
    void Start();

    std::unique_ptr<JP2Impl> mp_impl;
    bool m_done;
};

// Reads the header of JPEG 2000 data: the number of colour channels (after a palette), the bit
// depth of the first one, and the image size. Never throws: any error gives false.
bool ReadJPXImageInfo(Filter& filter, int& components, int& bit_depth, std::uint32_t& width,
                      std::uint32_t& height);

// Bound on the samples of one decoded image (all components), against hostile headers.
// Process-wide; meant for tests and fuzzing.
void JPXSetMaxSamples(std::uint64_t samples);

}  // namespace Filters
}  // namespace mvn
