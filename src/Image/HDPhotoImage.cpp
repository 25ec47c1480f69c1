#include "Image/HDPhotoImage.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Platform/ChildRun.h"

// Last: jxrlib's header defines min and max as macros.
#include <JXRGlue.h>

namespace mvn {
namespace Img {

namespace {

constexpr char kHeader[] = "mvn::Img::HDPhotoImage::HDPhotoImage";
constexpr char kDecode[] = "mvn::Img::HDPhotoImage::Decode";

// --- The container, checked before jxrlib reads it -------------------------------------------
//
// jxrlib's container parser stops the process (assert) on some values a damaged file may hold,
// and walks metadata directories without bound. Such files are refused before it opens them:
// the checks below follow its reading of the first directory's entries.

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

class Container {
public:
    explicit Container(const std::vector<std::uint8_t>& b) : m_b(b) {}

    bool Read16(std::uint64_t at, std::uint16_t& v) const
    {
        if (at + 2 > m_b.size()) return false;
        v = std::uint16_t(m_b[at] | m_b[at + 1] << 8);
        return true;
    }
    bool Read32(std::uint64_t at, std::uint32_t& v) const
    {
        if (at + 4 > m_b.size()) return false;
        v = std::uint32_t(m_b[at]) | std::uint32_t(m_b[at + 1]) << 8 |
            std::uint32_t(m_b[at + 2]) << 16 | std::uint32_t(m_b[at + 3]) << 24;
        return true;
    }
    bool ReadEntry(std::uint64_t at, Entry& e) const
    {
        return Read16(at, e.tag) && Read16(at + 2, e.type) && Read32(at + 4, e.count) &&
               Read32(at + 8, e.value);
    }
    // The bytes of an entry's value: inside the entry up to 4 bytes, else at its offset.
    const std::uint8_t* Data(const Entry& e, std::uint64_t entry_at) const
    {
        if (e.count <= 4) return m_b.data() + entry_at + 8;
        if (std::uint64_t(e.value) + e.count > m_b.size()) return nullptr;
        return m_b.data() + e.value;
    }

    // Counts the metadata directories jxrlib visits from the one at `at`, as it does: depth
    // first, each link followed, the walk ending at the first unreadable entry or bad type.
    // False once more than the limit are visited.
    bool WalkDirs(std::uint32_t at, int& visits, bool& ended) const
    {
        if (++visits > Limits::kMaxHDPhotoMetadataDirs) return false;
        std::uint16_t count = 0;
        if (!Read16(at, count)) {
            ended = true;
            return true;
        }
        for (std::uint32_t i = 0; i < count && !ended; ++i) {
            Entry e;
            if (!ReadEntry(std::uint64_t(at) + 2 + 12 * std::uint64_t(i), e) || e.type == 0 ||
                e.type > 12) {
                ended = true;
                break;
            }
            if (IsDirLink(e.tag) && !WalkDirs(e.value, visits, ended)) return false;
        }
        return true;
    }

    static bool IsDirLink(std::uint16_t tag)
    {
        return tag == WMP_tagEXIFMetadata || tag == WMP_tagGPSInfoMetadata ||
               tag == WMP_tagInteroperabilityIFD;
    }

private:
    const std::vector<std::uint8_t>& m_b;
};

bool IsTextTag(std::uint16_t tag)
{
    switch (tag) {
    case WMP_tagDocumentName:
    case WMP_tagImageDescription:
    case WMP_tagCameraMake:
    case WMP_tagCameraModel:
    case WMP_tagPageName:
    case WMP_tagSoftware:
    case WMP_tagDateTime:
    case WMP_tagArtist:
    case WMP_tagHostComputer:
    case WMP_tagCopyright: return true;
    default: return false;
    }
}

// Whether jxrlib can open the container without stopping the process on what it holds.
bool ContainerIsSafe(const std::vector<std::uint8_t>& bytes)
{
    const Container c(bytes);
    std::uint32_t dir = 0;
    std::uint16_t count = 0;
    // Where jxrlib cannot read the directory it refuses the file itself.
    if (!c.Read32(4, dir) || !c.Read16(dir, count)) return true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = std::uint64_t(dir) + 2 + 12 * std::uint64_t(i);
        Entry e;
        if (!c.ReadEntry(at, e)) break;
        if (e.tag == WMP_tagTransformation) {
            if (e.count == 1 && e.value >= O_MAX) return false;
        } else if (IsTextTag(e.tag)) {
            // A string of at least one byte, readable and ending in NUL.
            const std::uint8_t* d = e.type == WMP_typASCII && e.count ? c.Data(e, at) : nullptr;
            if (!d || d[e.count - 1] != 0) return false;
        } else if (e.tag == WMP_tagRatingStars || e.tag == WMP_tagRatingValue) {
            if (e.type != WMP_typSHORT || e.count != 1) return false;
        } else if (e.tag == WMP_tagPageNumber) {
            if (e.type != WMP_typSHORT || e.count != 2) return false;
        } else if (e.tag == WMP_tagCaption) {
            // Bytes of a UTF-16 string, readable, whose last whole unit is 0.
            const bool bytes_type = e.type == WMP_typBYTE || e.type == WMP_typUNDEFINED;
            const std::uint8_t* d = bytes_type && e.count >= 2 ? c.Data(e, at) : nullptr;
            const std::size_t last = (e.count / 2 - 1) * 2;
            if (!d || d[last] != 0 || d[last + 1] != 0) return false;
        } else if (e.tag == WMP_tagEXIFMetadata || e.tag == WMP_tagGPSInfoMetadata) {
            int visits = 0;
            bool ended = false;
            if (!c.WalkDirs(e.value, visits, ended)) return false;
        }
    }
    return true;
}

// --- Decoder -----------------------------------------------------------------------------------
//
// jxrlib's pixel decoder reads far outside its buffers on some damaged data, and nothing short
// of decoding tells such data apart. So jxrlib reads the file only in a child process: the
// child hands the header or the pixels back through shared memory, and a child that crashes,
// stops, runs out of time or hands back too little is a file that cannot be read. The child
// is a long-lived worker (Platform::ChildWorkers): a new process for every header and every
// decode cost more than the decode itself. A worker whose run failed is ended, and its memory
// with it, so nothing jxrlib leaves open on a failed decode needs closing.

// jxrlib's objects, each released by its own function.
struct ReleaseObject {
    template <typename T>
    void operator()(T* p) const
    {
        p->Release(&p);
    }
};
struct CloseStream {
    void operator()(WMPStream* p) const { p->Close(&p); }
};
// A decoder whose initialisation failed has freed parts of itself that its Release would free
// again: only its own block is freed.
struct FreeBlock {
    void operator()(PKImageDecode* p) const { PKFree(reinterpret_cast<void**>(&p)); }
};

template <typename T, typename D = ReleaseObject>
using Held = std::unique_ptr<T, D>;

// How the child's work fails on its own (returned as negative codes).
enum Failure : std::int64_t {
    e_none = 0,
    e_cannot_open = -1,
    e_unsupported_format = -2,
    e_cannot_decode = -3,
};

// A decoder over the file's bytes with the factories it needs; everything is released at the
// end of the scope. Throws nothing: it runs in the child.
class Decoder {
public:
    bool Open(std::uint8_t* bytes, std::size_t size)
    {
        PKFactory* factory = nullptr;
        PKCodecFactory* codecs = nullptr;
        WMPStream* stream = nullptr;
        PKImageDecode* decode = nullptr;
        bool ok = !Failed(PKCreateFactory(&factory, PK_SDK_VERSION));
        mp_factory.reset(factory);
        ok = ok && !Failed(PKCreateCodecFactory(&codecs, WMP_SDK_VERSION));
        mp_codecs.reset(codecs);
        ok = ok && !Failed(factory->CreateStreamFromMemory(&stream, bytes, size));
        Held<WMPStream, CloseStream> held_stream(stream);
        ok = ok && !Failed(PKImageDecode_Create_WMP(&decode));
        Held<PKImageDecode, FreeBlock> uninitialised(decode);
        ok = ok && !Failed(decode->Initialize(decode, stream));
        if (!ok) return false;
        // Initialised: the decoder releases itself, and the stream with it.
        mp_decode.reset(uninitialised.release());
        mp_decode->fStreamOwner = TRUE;
        held_stream.release();
        return true;
    }

    PKImageDecode* Get() const { return mp_decode.get(); }

    // Decodes the whole image as `format` into `buf`.
    Failure Copy(const PKPixelFormatGUID& format, const PKRect& rect, std::uint8_t* buf, U32 stride)
    {
        PKFormatConverter* convert = nullptr;
        bool ok = !Failed(mp_codecs->CreateFormatConverter(&convert));
        mp_convert.reset(convert);
        ok = ok && !Failed(convert->Initialize(convert, mp_decode.get(), nullptr, format));
        if (!ok) return e_unsupported_format;
        return Failed(convert->Copy(convert, &rect, buf, stride)) ? e_cannot_decode : e_none;
    }

private:
    // Released in reverse order: the converter, the decoder, then the factories.
    Held<PKFactory> mp_factory;
    Held<PKCodecFactory> mp_codecs;
    Held<PKImageDecode> mp_decode;
    Held<PKFormatConverter> mp_convert;
};

bool IsGray(const PKPixelFormatGUID& format)
{
    return IsEqualGUID(format, GUID_PKPixelFormat8bppGray) ||
           IsEqualGUID(format, GUID_PKPixelFormatBlackWhite);
}

// What the child reads of the header, followed in the shared memory by the profile's bytes.
struct HeaderInfo {
    std::int32_t width, height;
    std::uint32_t gray;
    std::uint32_t has_resolution;
    Float x_res, y_res;
    std::uint32_t icc_size;
};

// What the worker is asked for, ahead of the file's bytes.
struct Request {
    std::uint32_t pixels;  // 0: the header; else the pixels, gray or RGB as `gray` says
    std::uint32_t gray;
    std::uint32_t width, height, stride;
};

// The header of the file into `out`.
std::int64_t ReadHeader(std::uint8_t* file, std::size_t size, std::uint8_t* out,
                        std::size_t capacity)
{
    if (capacity < sizeof(HeaderInfo)) return e_cannot_open;
    Decoder decoder;
    if (!decoder.Open(file, size)) return e_cannot_open;
    PKImageDecode* d = decoder.Get();
    HeaderInfo info = {};
    PKPixelFormatGUID format;
    if (Failed(d->GetSize(d, &info.width, &info.height)) || Failed(d->GetPixelFormat(d, &format))) {
        return e_cannot_open;
    }
    info.gray = IsGray(format);
    info.has_resolution = !Failed(d->GetResolution(d, &info.x_res, &info.y_res));
    U32 icc_size = 0;
    if (!Failed(d->GetColorContext(d, nullptr, &icc_size)) && icc_size > 0 &&
        icc_size <= capacity - sizeof info &&
        !Failed(d->GetColorContext(d, out + sizeof info, &icc_size)) &&
        icc_size <= capacity - sizeof info) {
        info.icc_size = icc_size;
    }
    std::memcpy(out, &info, sizeof info);
    return std::int64_t(sizeof info + info.icc_size);
}

// The whole image into `out`, rows of `r.stride` bytes; answers the bytes of whole macroblock
// rows.
std::int64_t DecodePixels(const Request& r, std::uint8_t* file, std::size_t size, std::uint8_t* out,
                          std::size_t capacity)
{
    const std::uint64_t bytes =
        std::uint64_t(r.stride) * ((std::uint64_t(r.height) + 15) / 16 * 16);
    if (bytes > capacity) return e_cannot_decode;
    Decoder decoder;
    if (!decoder.Open(file, size)) return e_cannot_open;
    PKRect rect = {0, 0, I32(r.width), I32(r.height)};
    const Failure f = decoder.Copy(r.gray ? GUID_PKPixelFormat8bppGray : GUID_PKPixelFormat24bppRGB,
                                   rect, out, U32(r.stride));
    return f < 0 ? std::int64_t(f) : std::int64_t(bytes);
}

// The worker's handler: a Request, then the file.
std::int64_t Serve(std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t capacity)
{
    Request r;
    if (in_size < sizeof r) return e_cannot_open;
    std::memcpy(&r, in, sizeof r);
    std::uint8_t* file = in + sizeof r;
    const std::size_t size = in_size - sizeof r;
    return r.pixels ? DecodePixels(r, file, size, out, capacity)
                    : ReadHeader(file, size, out, capacity);
}

Platform::ChildWorkers& Workers()
{
    static Platform::ChildWorkers workers(&Serve,
                                          std::chrono::milliseconds(Limits::kHDPhotoWorkerIdleMs));
    return workers;
}

// How long a child may take for an image of `pixels`.
std::chrono::milliseconds ChildTime(std::uint64_t pixels)
{
    return std::chrono::milliseconds(Limits::kHDPhotoChildBaseMs +
                                     pixels / Limits::kHDPhotoChildPixelsPerMs);
}

}  // namespace

HDPhotoImage::HDPhotoImage(std::vector<std::uint8_t> bytes) : Image(std::move(bytes))
{
    MVN_ASSERT(ContainerIsSafe(m_buf), kHeader, "Failed to process HD Photo image header");
    const Request request = {};
    // The profile is part of the file: it is never longer than the file.
    const Platform::ChildWorkers::Run child(
        Workers(), {{&request, sizeof request}, {m_buf.data(), m_buf.size()}},
        sizeof(HeaderInfo) + m_buf.size(), ChildTime(0));
    HeaderInfo info = {};
    bool ok = child.End() == Platform::ChildEnd::e_returned && child.Length() >= sizeof info;
    if (ok) {
        std::memcpy(&info, child.Data(), sizeof info);
        ok = child.Length() == sizeof info + info.icc_size && info.width > 0 && info.height > 0;
    }
    MVN_ASSERT(ok, kHeader, "Failed to process HD Photo image header");
    SetSize(std::uint64_t(info.width), std::uint64_t(info.height), kHeader);
    if (info.has_resolution) {
        m_x_res = info.x_res;
        m_y_res = info.y_res;
    }
    m_components = info.gray ? 1 : 3;
    m_bpc = 8;
    m_color = info.gray ? e_gray : e_rgb;
    const std::uint8_t* icc = child.Data() + sizeof info;
    m_icc_buf.assign(icc, icc + info.icc_size);
}

std::vector<std::uint8_t> HDPhotoImage::Decode()
{
    const std::size_t row_bytes = GetRowBytes();
    MVN_ASSERT(std::uint64_t(row_bytes) * m_height <= GetMaxDecodedBytes(), kDecode,
               "Image too large");
    // The rows as they are handed out. jxrlib writes no more than the width of a row, but the
    // memory is rounded up to whole macroblock rows of 16 pixels, which it decodes by.
    MVN_ASSERT(row_bytes <= UINT32_MAX, kDecode, "Image too large");
    const std::size_t bytes = row_bytes * ((std::size_t(m_height) + 15) / 16 * 16);
    const Request request = {1, m_components == 1, std::uint32_t(m_width), std::uint32_t(m_height),
                             std::uint32_t(row_bytes)};
    const Platform::ChildWorkers::Run child(
        Workers(), {{&request, sizeof request}, {m_buf.data(), m_buf.size()}}, bytes,
        ChildTime(std::uint64_t(m_width) * m_height), bytes);
    if (child.End() == Platform::ChildEnd::e_failed) {
        MVN_ASSERT(child.FailureCode() != e_cannot_open, kDecode,
                   "Failed to process HD Photo image header");
        MVN_ASSERT(child.FailureCode() != e_unsupported_format, kDecode,
                   "Unsupported HD Photo pixel format");
    }
    const bool ok = child.End() == Platform::ChildEnd::e_returned && child.Length() == bytes;
    MVN_ASSERT(ok, kDecode, "Failed to decode HD Photo image");
    return std::vector<std::uint8_t>(child.Data(), child.Data() + row_bytes * m_height);
}

Filters::Filter* HDPhotoImage::GetDecodedData() { return NewOwnedInput(Decode()); }

Filters::Filter* HDPhotoImage::GetICCProfile()
{
    // clang-format off
    MVN_ASSERT(m_icc_buf.size(), "mvn::Img::HDPhotoImage::GetICCProfile", "GetICCProfile() cannot be called on this image.");
    // clang-format on
    return NewMemoryInput(m_icc_buf.data(), m_icc_buf.size());
}

}  // namespace Img
}  // namespace mvn
