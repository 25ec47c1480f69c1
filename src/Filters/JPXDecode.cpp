#include "Filters/JPXDecode.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

namespace mvn {
namespace Filters {

namespace {

std::atomic<std::uint64_t> g_max_samples{Limits::kMaxJpxSamples};

void DestroyImage(opj_image* image)
{
    if (image) opj_image_destroy(image);
}

// --- JP2 boxes ------------------------------------------------------------------------------

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// What this glue needs from the boxes of a JP2 family file.
struct BoxInfo {
    bool palette = false;
    int palette_columns = 0;
    int palette_depth0 = 0;
    std::vector<bool> opacity;  // per channel, from the channel definition box
    const std::uint8_t* codestream = nullptr;
    std::size_t codestream_size = 0;
};

// Calls f(type, payload, payload size) for each box in [p, end).
template <class F>
void ForEachBox(const std::uint8_t* p, const std::uint8_t* end, F f)
{
    while (end - p >= 8) {
        std::uint64_t length = Be32(p);
        const std::uint32_t type = Be32(p + 4);
        std::size_t header = 8;
        if (length == 1) {
            if (end - p < 16) return;
            length = std::uint64_t(Be32(p + 8)) << 32 | Be32(p + 12);
            header = 16;
        } else if (length == 0) {
            length = std::uint64_t(end - p);
        }
        if (length < header || length > std::uint64_t(end - p)) length = std::uint64_t(end - p);
        if (length < header) return;
        if (!f(type, p + header, std::size_t(length - header))) return;
        p += length;
    }
}

constexpr std::uint32_t Tag(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

bool IsJp2Family(const std::uint8_t* d, std::size_t n)
{
    return n < 8 || std::memcmp(d + 4, "jP  ", 4) == 0;
}

BoxInfo ScanBoxes(const std::uint8_t* d, std::size_t n)
{
    BoxInfo info;
    ForEachBox(d, d + n, [&](std::uint32_t type, const std::uint8_t* p, std::size_t size) {
        if (type == Tag("jp2h")) {
            ForEachBox(p, p + size, [&](std::uint32_t t, const std::uint8_t* q, std::size_t s) {
                if (t == Tag("pclr") && s >= 3) {
                    info.palette = true;
                    info.palette_columns = q[2];
                    info.palette_depth0 = s >= 4 ? (q[3] & 0x7F) + 1 : 8;
                } else if (t == Tag("cdef") && s >= 2) {
                    const std::size_t count =
                        std::min<std::size_t>((std::size_t(q[0]) << 8 | q[1]), (s - 2) / 6);
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::uint8_t* e = q + 2 + 6 * i;
                        const unsigned channel = unsigned(e[0]) << 8 | e[1];
                        const unsigned kind = unsigned(e[2]) << 8 | e[3];
                        if (channel < 64) {
                            if (info.opacity.size() <= channel)
                                info.opacity.resize(channel + 1, false);
                            info.opacity[channel] = kind == 1 || kind == 2;
                        }
                    }
                }
                return true;
            });
        } else if (type == Tag("jp2c") && !info.codestream) {
            info.codestream = p;
            info.codestream_size = size;
        }
        return true;
    });
    if (!info.codestream) {
        // Motion JPEG 2000 and other containers: the first codestream (SOC, SIZ) inside.
        static const std::uint8_t kSoc[4] = {0xFF, 0x4F, 0xFF, 0x51};
        const std::uint8_t* hit = std::search(d, d + n, kSoc, kSoc + 4);
        if (hit != d + n) {
            info.codestream = hit;
            info.codestream_size = std::size_t(d + n - hit);
        }
    }
    return info;
}

// --- Size marker ----------------------------------------------------------------------------

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Whether the size marker at the start of a codestream asks for more than the decoder is
// allowed to set up: more samples than the bound, or more tiles x components than the limit.
// The decoder builds a record per tile component while it reads the header, so this is
// checked on the raw marker first. A codestream that does not start with SOC and SIZ is left
// to the decoder, which refuses it.
bool SizeMarkerTooLarge(const std::uint8_t* cs, std::size_t n)
{
    constexpr std::size_t kFixed = 4 + 38;  // SOC, SIZ marker and its fields up to Csiz
    if (n < kFixed || Be16(cs) != 0xFF4F || Be16(cs + 2) != 0xFF51) return false;
    const std::uint8_t* p = cs + 6;
    const std::uint64_t x1 = Be32(p + 2), y1 = Be32(p + 6), x0 = Be32(p + 10), y0 = Be32(p + 14);
    const std::uint64_t tw = Be32(p + 18), th = Be32(p + 22), tx0 = Be32(p + 26),
                        ty0 = Be32(p + 30);
    const std::uint64_t comps = Be16(p + 34);
    if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0 || comps == 0)
        return false;
    const std::uint64_t tiles = CeilDiv(x1 - tx0, tw) * CeilDiv(y1 - ty0, th);
    // Each factor is below 2^32, so the products stay within 64 bits.
    if (tiles > Limits::kMaxJpxTileComponents || tiles * comps > Limits::kMaxJpxTileComponents)
        return true;
    if (n < kFixed + 3 * comps) return false;
    const std::uint64_t max_samples = g_max_samples.load();
    std::uint64_t samples = 0;
    for (std::uint64_t i = 0; i < comps; ++i) {
        const std::uint64_t dx = p[36 + 3 * i + 1], dy = p[36 + 3 * i + 2];
        if (dx == 0 || dy == 0) return false;
        samples += (CeilDiv(x1, dx) - CeilDiv(x0, dx)) * (CeilDiv(y1, dy) - CeilDiv(y0, dy));
        if (samples > max_samples) return true;
    }
    return false;
}

// --- Decoder calls --------------------------------------------------------------------------

void OnError(const char* msg, void* handler)
{
    static_cast<JPXErrorHandler*>(handler)->Put(msg, true);
}

void OnWarning(const char* msg, void* handler)
{
    static_cast<JPXErrorHandler*>(handler)->Put(msg, false);
}

void OnInfo(const char*, void*) {}

struct CodecCloser {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};

// One attempt at the data of `src` in the given format. Returns the image, or null when the
// decoder failed or reported an error.
opj_image* TryDecode(Filter& src, OPJ_CODEC_FORMAT format, bool apply_palette, bool header_only)
{
    JPXErrorHandler handler;
    std::unique_ptr<opj_codec_t, CodecCloser> codec(opj_create_decompress(format));
    if (!codec) return nullptr;
    opj_set_info_handler(codec.get(), OnInfo, &handler);
    opj_set_warning_handler(codec.get(), OnWarning, &handler);
    opj_set_error_handler(codec.get(), OnError, &handler);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!apply_palette) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec.get(), &params)) return nullptr;
    // Damaged or truncated data decodes as far as it goes.
    opj_decoder_set_strict_mode(codec.get(), OPJ_FALSE);

    QuintrelJP2InputFilter input(src);
    opj_stream_t* stream = static_cast<opj_stream_t*>(input.GetStream());
    opj_image* raw = nullptr;
    const bool header = opj_read_header(stream, codec.get(), &raw);
    std::unique_ptr<opj_image, void (*)(opj_image*)> image(raw, DestroyImage);
    if (!header || !image) return nullptr;

    // Sizes from the header, checked before anything is allocated for them.
    if (image->numcomps == 0 || !image->comps || image->x1 <= image->x0 || image->y1 <= image->y0)
        return nullptr;
    std::uint64_t samples = 0;
    for (std::uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (c.w == 0 || c.h == 0 || c.prec == 0 || c.prec > 30) return nullptr;
        samples += std::uint64_t(c.w) * c.h;
    }
    if (samples > g_max_samples.load()) return nullptr;
    if (header_only) {
        try {
            handler.flush();
        } catch (...) {
            return nullptr;
        }
        return image.release();
    }

    if (!opj_decode(codec.get(), stream, image.get())) return nullptr;
    opj_end_decompress(codec.get(), stream);
    try {
        handler.flush();
    } catch (...) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (!c.data || c.w == 0 || c.h == 0) return nullptr;
    }
    return image.release();
}

// Decodes JPEG 2000 data held in `mem`: a JP2 family file (a JPX file gives the first
// codestream's image; Motion JPEG 2000 its first frame), else a bare codestream. Returns null
// when nothing decodes.
opj_image* DecodeData(Filter& mem, const std::uint8_t* data, std::size_t size, bool apply_palette,
                      bool header_only, BoxInfo* boxes)
{
    BoxInfo info;
    const bool jp2 = IsJp2Family(data, size);
    if (jp2) info = ScanBoxes(data, size);
    if (boxes) *boxes = info;
    // Every attempt below reads the same codestream: the first in the boxes of a JP2 family
    // file (where its decoder stops too), or the data itself.
    if (jp2 ? info.codestream && SizeMarkerTooLarge(info.codestream, info.codestream_size)
            : SizeMarkerTooLarge(data, size))
        return nullptr;

    mem.Seek(0, Filter::e_begin);
    if (opj_image* img =
            TryDecode(mem, jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, apply_palette, header_only))
        return img;
    if (!jp2) return nullptr;
    if (info.codestream) {
        ExtBufInputFilter cs(info.codestream, info.codestream_size);
        if (opj_image* img = TryDecode(cs, OPJ_CODEC_J2K, apply_palette, header_only)) return img;
    }
    // Last, the data as a bare codestream.
    mem.Seek(0, Filter::e_begin);
    return TryDecode(mem, OPJ_CODEC_J2K, apply_palette, header_only);
}

// Copies the rest of `stm` into a memory filter turned into an input filter; `size` receives
// the number of bytes.
std::unique_ptr<MemoryFilter> ReadIntoMemory(Filter& stm, std::size_t& size)
{
    auto mem = std::make_unique<MemoryFilter>(32768, false);
    FilterWriter writer(*mem);
    FilterReader reader(stm);
    writer.WriteFilter(reader);
    writer.Flush();
    size = std::size_t(mem->Count());
    mem->SetAsInputFilter();
    return mem;
}

}  // namespace

// --- Error handler --------------------------------------------------------------------------

void JPXErrorHandler::Put(const char* /*text*/, bool is_error)
{
    if (is_error) m_error = true;
}

void JPXErrorHandler::flush()
{
    if (m_error) {
        m_error = false;
        Fail();
    }
}

void JPXErrorHandler::Fail()
{
    MVN_ASSERT(false, "mvn::Filters::JPXErrorHandler::flush",
               "JPXDecode: An error occurred reading the image");
}

// --- Source adaptor -------------------------------------------------------------------------

namespace {

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    const std::size_t got =
        static_cast<QuintrelJP2InputFilter*>(user)->Read(static_cast<std::uint8_t*>(buffer), n);
    return got ? got : OPJ_SIZE_T(-1);
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user)
{
    return static_cast<QuintrelJP2InputFilter*>(user)->Skip(n);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user)
{
    return static_cast<QuintrelJP2InputFilter*>(user)->Seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

}  // namespace

QuintrelJP2InputFilter::QuintrelJP2InputFilter(Filter& filter) : m_filter(filter)
{
    try {
        m_pos = std::uint64_t(m_filter.Tell());
        m_size = std::uint64_t(GetFilterSize(m_filter));
    } catch (...) {
        m_pos = m_size = 0;
    }
    opj_stream_t* stream = opj_stream_create(std::size_t(1) << 16, OPJ_TRUE);
    mp_stream = stream;
    if (stream) {
        opj_stream_set_user_data(stream, this, nullptr);
        opj_stream_set_user_data_length(stream, m_size > m_pos ? m_size - m_pos : 0);
        opj_stream_set_read_function(stream, StreamRead);
        opj_stream_set_skip_function(stream, StreamSkip);
        opj_stream_set_seek_function(stream, StreamSeek);
    }
}

QuintrelJP2InputFilter::~QuintrelJP2InputFilter()
{
    if (mp_stream) opj_stream_destroy(static_cast<opj_stream_t*>(mp_stream));
}

std::size_t QuintrelJP2InputFilter::Read(std::uint8_t* buffer, std::size_t n)
{
    try {
        FilterReader reader(m_filter);
        const std::size_t got = reader.Read(buffer, n);
        reader.SyncWindow();
        m_pos += got;
        return got;
    } catch (...) {
        return 0;
    }
}

bool QuintrelJP2InputFilter::Seek(std::int64_t offset)
{
    try {
        m_filter.Seek(offset, Filter::e_begin);
        m_pos = std::uint64_t(offset);
    } catch (...) {
        // Errors of the filter are swallowed: reading goes on where it stands.
    }
    return true;
}

std::int64_t QuintrelJP2InputFilter::Skip(std::int64_t n)
{
    const std::int64_t target = std::int64_t(m_pos) + n;
    if (target < 0 || std::uint64_t(target) > m_size) return -1;
    try {
        m_filter.Seek(target, Filter::e_begin);
        m_pos = std::uint64_t(target);
        return n;
    } catch (...) {
        return -1;
    }
}

// --- Strategies -----------------------------------------------------------------------------

// One delivered component: where its samples are and how they become 8 bits.
struct JP2Impl::Channel {
    const std::int32_t* data = nullptr;
    std::uint32_t w = 0, h = 0;
    std::int32_t offset = 0;  // added to signed samples
    int shift = 0;            // precision above 8: the bits dropped
    std::int32_t round = 0;
    std::vector<std::uint8_t> lut;    // precision below 8: the scaled values
    std::vector<std::uint32_t> xmap;  // columns, when the component's width differs

    // `index`: the samples are palette indices, delivered as they are (up to 255) whatever
    // their precision.
    void Setup(const opj_image_comp_t& c, std::uint32_t width, bool index = false)
    {
        data = c.data;
        w = c.w;
        h = c.h;
        const int prec = int(c.prec);
        offset = c.sgnd ? std::int32_t(1) << (prec - 1) : 0;
        if (index) {
            // Neither scaled nor shifted: the clamped copy below.
        } else if (prec > 8) {
            shift = prec - 8;
            round = std::int32_t(1) << (shift - 1);
        } else if (prec < 8) {
            const int max = (1 << prec) - 1;
            lut.resize(std::size_t(max) + 1);
            for (int v = 0; v <= max; ++v)
                lut[std::size_t(v)] = std::uint8_t((v * 255 + max / 2) / max);
        }
        if (w != width) {
            xmap.resize(width);
            for (std::uint32_t x = 0; x < width; ++x)
                xmap[x] = std::uint32_t(std::uint64_t(x) * w / width);
        }
    }

    // Writes the 8-bit samples of output row y to dst, one every `step` bytes.
    void Row(std::uint32_t y, std::uint32_t height, std::uint32_t width, std::uint8_t* dst,
             std::size_t step) const
    {
        const std::uint32_t cy = h == height ? y : std::uint32_t(std::uint64_t(y) * h / height);
        const std::int32_t* src = data + std::size_t(cy) * w;
        const std::uint32_t* xm = xmap.empty() ? nullptr : xmap.data();
        if (!lut.empty()) {
            const std::int32_t max = std::int32_t(lut.size()) - 1;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::int32_t v = std::clamp(src[xm ? xm[x] : x] + offset, 0, max);
                dst[std::size_t(x) * step] = lut[std::size_t(v)];
            }
        } else if (shift) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::int32_t v = (src[xm ? xm[x] : x] + offset + round) >> shift;
                dst[std::size_t(x) * step] = std::uint8_t(std::clamp(v, 0, 255));
            }
        } else if (!xm && step == 1 && offset == 0) {
            for (std::uint32_t x = 0; x < width; ++x)
                dst[x] = std::uint8_t(std::clamp(src[x], 0, 255));
        } else {
            for (std::uint32_t x = 0; x < width; ++x)
                dst[std::size_t(x) * step] =
                    std::uint8_t(std::clamp(src[xm ? xm[x] : x] + offset, 0, 255));
        }
    }
};

namespace {

// Reads the whole of `stm` and decodes it as DecodeData does. Throws "NULL stream" (raised by
// `function`) without a filter, and the decoder's error when nothing decodes.
opj_image* DecodeStream(Filter* stm, const char* function, bool apply_palette, BoxInfo* boxes)
{
    MVN_ASSERT(stm, function, "NULL stream");
    std::size_t size = 0;
    std::unique_ptr<MemoryFilter> mem = ReadIntoMemory(*stm, size);
    opj_image* image = DecodeData(*mem, mem->GetBuffer(), size, apply_palette, false, boxes);
    if (!image) JPXErrorHandler().Fail();
    return image;
}

}  // namespace

JP2Impl::JP2Impl() : mp_image(nullptr, DestroyImage) {}

JP2Impl::~JP2Impl() = default;

JP2StripeImpl::JP2StripeImpl(Filter* stm)
{
    BoxInfo boxes;
    // The codestream's own samples: a palette is not applied here.
    mp_image.reset(DecodeStream(stm, "mvn::Filters::JP2StripeImpl::JP2StripeImpl", false, &boxes));

    const opj_image& img = *mp_image;
    m_width = img.comps[0].w;
    m_height = img.comps[0].h;
    // Channels the file defines as opacity are not delivered. With a palette the component is
    // an index into it, delivered unscaled (an Indexed colour space looks the values up).
    for (std::uint32_t i = 0; i < img.numcomps; ++i) {
        const bool opacity = !boxes.palette && i < boxes.opacity.size() && boxes.opacity[i];
        if (opacity) continue;
        m_channels.emplace_back();
        m_channels.back().Setup(img.comps[i], m_width, boxes.palette);
    }
    if (m_channels.empty()) {
        for (std::uint32_t i = 0; i < img.numcomps; ++i) {
            m_channels.emplace_back();
            m_channels.back().Setup(img.comps[i], m_width);
        }
    }
    m_bytes_per_pixel = std::uint32_t(m_channels.size());
}

JP2StripeImpl::~JP2StripeImpl() = default;

bool JP2StripeImpl::ReadRow(std::uint8_t* row)
{
    const std::size_t step = m_channels.size();
    for (std::size_t c = 0; c < step; ++c)
        m_channels[c].Row(m_row, m_height, m_width, row + c, step);
    ++m_row;
    return m_row < m_height;
}

JP2CompImpl::JP2CompImpl(Filter* stm, bool four_bytes_per_pixel)
{
    // The image as its file defines it: palette and channel definitions applied.
    mp_image.reset(DecodeStream(stm, "mvn::Filters::JP2CompImpl::JP2CompImpl", true, nullptr));
    const opj_image& img = *mp_image;
    m_width = img.x1 - img.x0;
    m_height = img.y1 - img.y0;
    const bool buf = m_width > 0 && m_height > 0 && img.numcomps > 0;
    MVN_ASSERT(buf, "mvn::Filters::JP2CompImpl::JP2CompImpl", "Bad JPX");

    // The colour channels: opacity channels are left out.
    std::vector<std::uint32_t> colour;
    for (std::uint32_t i = 0; i < img.numcomps; ++i)
        if (!img.comps[i].alpha) colour.push_back(i);
    if (colour.empty()) colour.push_back(0);
    if (colour.size() < 3) {
        m_color = 0;
        colour.resize(1);
    } else if (colour.size() == 3 || img.color_space == OPJ_CLRSPC_SRGB ||
               img.color_space == OPJ_CLRSPC_SYCC || img.color_space == OPJ_CLRSPC_EYCC) {
        m_color = img.color_space == OPJ_CLRSPC_SYCC || img.color_space == OPJ_CLRSPC_EYCC ? 2 : 1;
        colour.resize(3);
    } else {
        m_color = 3;
        colour.resize(4);
    }
    for (std::uint32_t i : colour) {
        m_channels.emplace_back();
        m_channels.back().Setup(img.comps[i], m_width);
    }
    m_bytes_per_pixel = four_bytes_per_pixel ? 4 : 3;
    m_scratch.resize(std::size_t(m_width) * m_channels.size());
}

JP2CompImpl::~JP2CompImpl() = default;

bool JP2CompImpl::ReadRow(std::uint8_t* row)
{
    const std::size_t bpp = m_bytes_per_pixel;
    const std::size_t w = m_width;
    if (m_color == 1) {
        // RGB straight into the row.
        for (std::size_t c = 0; c < 3; ++c)
            m_channels[c].Row(m_row, m_height, m_width, row + c, bpp);
    } else {
        for (std::size_t c = 0; c < m_channels.size(); ++c)
            m_channels[c].Row(m_row, m_height, m_width, m_scratch.data() + c * w, 1);
        const std::uint8_t* p0 = m_scratch.data();
        std::uint8_t* out = row;
        if (m_color == 0) {
            for (std::size_t x = 0; x < w; ++x, out += bpp) out[0] = out[1] = out[2] = p0[x];
        } else if (m_color == 2) {
            const std::uint8_t* cb = p0 + w;
            const std::uint8_t* cr = p0 + 2 * w;
            for (std::size_t x = 0; x < w; ++x, out += bpp) {
                const int y = p0[x] << 16, u = cb[x] - 128, v = cr[x] - 128;
                out[0] = std::uint8_t(std::clamp((y + 91881 * v + 32768) >> 16, 0, 255));
                out[1] =
                    std::uint8_t(std::clamp((y - 22554 * u - 46802 * v + 32768) >> 16, 0, 255));
                out[2] = std::uint8_t(std::clamp((y + 116130 * u + 32768) >> 16, 0, 255));
            }
        } else {
            const std::uint8_t* m = p0 + w;
            const std::uint8_t* yy = p0 + 2 * w;
            const std::uint8_t* k = p0 + 3 * w;
            for (std::size_t x = 0; x < w; ++x, out += bpp) {
                const int white = 255 - k[x];
                out[0] = std::uint8_t(((255 - p0[x]) * white + 127) / 255);
                out[1] = std::uint8_t(((255 - m[x]) * white + 127) / 255);
                out[2] = std::uint8_t(((255 - yy[x]) * white + 127) / 255);
            }
        }
    }
    if (bpp == 4)
        for (std::size_t x = 0; x < w; ++x) row[x * 4 + 3] = 0;
    ++m_row;
    return m_row < m_height;
}

JP2OpacityImpl::JP2OpacityImpl(Filter* stm)
{
    // The codestream's own components, which the channel definitions number.
    BoxInfo boxes;
    mp_image.reset(
        DecodeStream(stm, "mvn::Filters::JP2OpacityImpl::JP2OpacityImpl", false, &boxes));
    const opj_image& img = *mp_image;
    m_width = img.x1 - img.x0;
    m_height = img.y1 - img.y0;
    // Behind a palette the definitions number the palette's channels: no opacity is taken.
    for (std::uint32_t i = 0; !boxes.palette && i < img.numcomps && i < boxes.opacity.size(); ++i) {
        if (boxes.opacity[i]) {
            m_channels.emplace_back();
            m_channels.back().Setup(img.comps[i], m_width);
            break;
        }
    }
    m_bytes_per_pixel = 1;
}

JP2OpacityImpl::~JP2OpacityImpl() = default;

bool JP2OpacityImpl::ReadRow(std::uint8_t* row)
{
    if (m_channels.empty())
        std::memset(row, 255, m_width);
    else
        m_channels[0].Row(m_row, m_height, m_width, row, 1);
    ++m_row;
    return m_row < m_height;
}

// --- Filter ---------------------------------------------------------------------------------

JPXDecode::JPXDecode(Filter* input, int component_count, bool output_format)
    : BufFilter(input, true, 0), m_done(false)
{
    if (component_count == 1)
        mp_impl = std::make_unique<JP2StripeImpl>(input);
    else
        mp_impl = std::make_unique<JP2CompImpl>(input, output_format);
    Start();
}

JPXDecode::JPXDecode(Filter* input, OpacityTag) : BufFilter(input, true, 0), m_done(false)
{
    mp_impl = std::make_unique<JP2OpacityImpl>(input);
    Start();
}

JPXDecode* JPXDecode::CreateOpacity(Filter* input) { return new JPXDecode(input, OpacityTag{}); }

void JPXDecode::Start()
{
    ReallocBuffer(std::size_t(mp_impl->m_width) * mp_impl->m_bytes_per_pixel);
    ResetWindow();
    if (mp_impl->m_height == 0) m_done = true;
}

JPXDecode::~JPXDecode() = default;

const char* JPXDecode::GetName() const { return "JPXDecode"; }

void JPXDecode::Flush() {}

std::size_t JPXDecode::Process()
{
    if (m_done) return 0;
    if (!mp_impl->ReadRow(mp_buf_begin)) m_done = true;
    return m_buf_size;
}

std::uint32_t JPXDecode::GetWidth() const { return mp_impl->m_width; }

std::uint32_t JPXDecode::GetHeight() const { return mp_impl->m_height; }

std::uint32_t JPXDecode::GetBytesPerPixel() const { return mp_impl->m_bytes_per_pixel; }

bool ReadJPXImageInfo(Filter& filter, int& components, int& bit_depth, std::uint32_t& width,
                      std::uint32_t& height)
{
    try {
        std::size_t size = 0;
        std::unique_ptr<MemoryFilter> mem = ReadIntoMemory(filter, size);
        BoxInfo boxes;
        std::unique_ptr<opj_image, void (*)(opj_image*)> image(
            DecodeData(*mem, mem->GetBuffer(), size, false, true, &boxes), DestroyImage);
        if (!image) return false;
        if (boxes.palette && boxes.palette_columns > 0) {
            // The channels the palette gives, not the codestream's index component.
            components = boxes.palette_columns;
            bit_depth = boxes.palette_depth0;
        } else {
            components = int(image->numcomps);
            bit_depth = int(image->comps[0].prec);
        }
        width = image->x1 - image->x0;
        height = image->y1 - image->y0;
        return true;
    } catch (...) {
        return false;
    }
}

void JPXSetMaxSamples(std::uint64_t samples) { g_max_samples.store(samples); }

}  // namespace Filters
}  // namespace mvn
