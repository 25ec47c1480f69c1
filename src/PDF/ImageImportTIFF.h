#pragma once
// The document layer's in-memory TIFF client for importing TIFF files: the same rules as the
// import readers' client (Image/TiffClient.h), with errors named after these procedures.

#include <cstdint>
#include <memory>
#include <vector>

#include "Image/TIFFImage.h"
#include "Image/TiffClient.h"

namespace mvn {
namespace PDF {

// A read must end within the image; a seek (from the start, the current position or the end)
// must land before its end. Both throw "Corrupt TIFF image\n" otherwise.
tmsize_t TiffReadProc(thandle_t handle, void* buf, tmsize_t size);
toff_t TiffSeekProc(thandle_t handle, toff_t off, int whence);

// A TIFF reader over `bytes` that reads through the procedures above.
std::unique_ptr<Img::TIFFImage> OpenTIFFForImport(std::vector<std::uint8_t> bytes);

}  // namespace PDF
}  // namespace mvn
