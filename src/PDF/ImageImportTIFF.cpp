/*
 * Binds the shared in-memory TIFF client to procedures that pass it their own names. The handle
 * must point to an Img::TiffClientState, the type both procedures cast it to.
 */
#include "PDF/ImageImportTIFF.h"

namespace mvn {
namespace PDF {

tmsize_t TiffReadProc(thandle_t handle, void* buf, tmsize_t size)
{
    return Img::TiffClientRead(*static_cast<Img::TiffClientState*>(handle), buf, size,
                               "mvn::PDF::TiffReadProc");
}

toff_t TiffSeekProc(thandle_t handle, toff_t off, int whence)
{
    return Img::TiffClientSeek(*static_cast<Img::TiffClientState*>(handle), off, whence,
                               "mvn::PDF::TiffSeekProc");
}

std::unique_ptr<Img::TIFFImage> OpenTIFFForImport(std::vector<std::uint8_t> bytes)
{
    // Static, so the table stays valid after this function returns.
    static const Img::TiffProcs procs{TiffReadProc, TiffSeekProc};
    return std::make_unique<Img::TIFFImage>(std::move(bytes), procs);
}

}  // namespace PDF
}  // namespace mvn
