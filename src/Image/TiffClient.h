#pragma once
// The in-memory client through which libtiff reads a TIFF file held in memory, shared by the
// import readers (mvn::Img) and the document layer's TIFF import (mvn::PDF).
//
// The procedures with libtiff's signatures throw mvn::Common::Exception ("Corrupt TIFF
// image\n") for reads and seeks outside the image. libtiff itself is given guarded versions
// (inside TiffClient) that never let an exception into it: they keep the error, answer a read
// of nothing or a seek to (toff_t)-1, and the caller rethrows the error once libtiff has
// returned.

#include <tiffio.h>

#include <cstdint>
#include <exception>

namespace mvn {
namespace Img {

// The client state: the image bytes, their count and the current position.
struct TiffClientState {
    const std::uint8_t* img = nullptr;
    std::uint64_t img_size = 0;
    std::uint64_t pos = 0;
};

// The read and seek procedures of one client (the import readers' or the document layer's).
struct TiffProcs {
    TIFFReadWriteProc read;
    TIFFSeekProc seek;
};

tmsize_t TiffReadProc(thandle_t handle, void* buf, tmsize_t size);
toff_t TiffSeekProc(thandle_t handle, toff_t off, int whence);
// The default procedures above.
const TiffProcs& ImgTiffProcs();

// The work of the procedures, with the function name their errors carry. A read copies from
// the current position and advances it; it must end within the image. A seek is counted from
// the start, the current position or the end (SEEK_SET, SEEK_CUR, SEEK_END) and must land
// before the end of the image.
tmsize_t TiffClientRead(TiffClientState& state, void* buf, tmsize_t size, const char* function);
toff_t TiffClientSeek(TiffClientState& state, toff_t off, int whence, const char* function);
// The size procedure: the image size. Close, map and unmap do nothing.
toff_t TiffClientSize(thandle_t handle);

// A libtiff handle over bytes in memory. Errors libtiff reports are kept quiet; a failed
// open, or a callback that failed, throws.
class TiffClient {
public:
    TiffClient(const std::uint8_t* bytes, std::uint64_t size, const TiffProcs& procs);
    ~TiffClient();
    TiffClient(const TiffClient&) = delete;
    TiffClient& operator=(const TiffClient&) = delete;

    TIFF* Get() const { return mp_tif; }
    // Throws the error a callback kept, if any; otherwise throws "Corrupt TIFF image\n" with
    // `function` when `ok` is false.
    void Check(bool ok, const char* function);

    // Used by the guarded callbacks.
    struct Handle {
        TiffClientState state;
        TiffProcs procs;
        std::exception_ptr error;
    };

private:
    Handle m_handle;
    TIFF* mp_tif = nullptr;
};

}  // namespace Img
}  // namespace mvn
