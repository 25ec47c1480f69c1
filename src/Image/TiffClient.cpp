#include "Image/TiffClient.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "Common/Exception.h"

namespace mvn {
namespace Img {

namespace {

constexpr char kCorrupt[] = "Corrupt TIFF image\n";

tmsize_t GuardedRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* handle = static_cast<TiffClient::Handle*>(h);
    try {
        return handle->procs.read(&handle->state, buf, size);
    } catch (...) {
        if (!handle->error) handle->error = std::current_exception();
        // Nothing read: libtiff takes a short count as a failed read, but adds the count to
        // what it has read so far and clears its buffer from there, so -1 would make it write
        // one byte before its strip buffer.
        return 0;
    }
}

toff_t GuardedSeek(thandle_t h, toff_t off, int whence)
{
    auto* handle = static_cast<TiffClient::Handle*>(h);
    try {
        return handle->procs.seek(&handle->state, off, whence);
    } catch (...) {
        if (!handle->error) handle->error = std::current_exception();
        return toff_t(-1);
    }
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }
int NoClose(thandle_t) { return 0; }
toff_t HandleSize(thandle_t h) { return static_cast<TiffClient::Handle*>(h)->state.img_size; }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

int QuietError(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

tmsize_t TiffClientRead(TiffClientState& state, void* buf, tmsize_t size, const char* function)
{
    // The whole request must lie within the image: position + size <= image size, computed
    // without overflow.
    // clang-format off
    MVN_ASSERT(size >= 0 && state.pos <= state.img_size && std::uint64_t(size) <= state.img_size - state.pos,
               function, kCorrupt);
    // clang-format on
    if (size > 0) {
        std::memcpy(buf, state.img + state.pos, std::size_t(size));
    }
    state.pos += std::uint64_t(size);
    return size;
}

toff_t TiffClientSeek(TiffClientState& state, toff_t off, int whence, const char* function)
{
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = state.pos;
    } else if (whence == SEEK_END) {
        base = state.img_size;
    }
    // Offsets are unsigned; a backward move arrives as its two's complement.
    const std::uint64_t target = base + std::uint64_t(off);
    const bool wrapped =
        whence == SEEK_SET ? false : (std::int64_t(off) >= 0 ? target < base : target > base);
    // clang-format off
    MVN_ASSERT(!wrapped && target < state.img_size, function, kCorrupt);
    // clang-format on
    state.pos = target;
    return target;
}

toff_t TiffClientSize(thandle_t handle) { return static_cast<TiffClientState*>(handle)->img_size; }

tmsize_t TiffReadProc(thandle_t handle, void* buf, tmsize_t size)
{
    return TiffClientRead(*static_cast<TiffClientState*>(handle), buf, size,
                          "mvn::Img::TiffReadProc");
}

toff_t TiffSeekProc(thandle_t handle, toff_t off, int whence)
{
    return TiffClientSeek(*static_cast<TiffClientState*>(handle), off, whence,
                          "mvn::Img::TiffSeekProc");
}

const TiffProcs& ImgTiffProcs()
{
    static const TiffProcs procs{TiffReadProc, TiffSeekProc};
    return procs;
}

TiffClient::TiffClient(const std::uint8_t* bytes, std::uint64_t size, const TiffProcs& procs)
{
    m_handle.state.img = bytes;
    m_handle.state.img_size = size;
    m_handle.procs = procs;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietError, nullptr);
    // "m": no memory mapping (the map procedure answers 0 anyway).
    TIFF* tif = TIFFClientOpenExt("memory.tif", "rm", &m_handle, GuardedRead, NoWrite, GuardedSeek,
                                  NoClose, HandleSize, NoMap, NoUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif && m_handle.error) {
        // A procedure failed while libtiff went on opening: the file is closed here, as the
        // error that Check passes on leaves this constructor without running the destructor.
        TIFFClose(tif);
        tif = nullptr;
    }
    mp_tif = tif;
    Check(mp_tif != nullptr, "mvn::Img::TiffClient::TiffClient");
}

TiffClient::~TiffClient()
{
    if (mp_tif) {
        TIFFClose(mp_tif);
    }
}

void TiffClient::Check(bool ok, const char* function)
{
    if (m_handle.error) {
        std::exception_ptr error = m_handle.error;
        m_handle.error = nullptr;
        std::rethrow_exception(error);
    }
    MVN_ASSERT(ok, function, kCorrupt);
}

}  // namespace Img
}  // namespace mvn
