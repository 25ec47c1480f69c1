#pragma once
// Image XObjects made from image files (mvn::Img readers). JPEG and JPEG 2000 data are kept as
// they are (DCTDecode, JPXDecode); the pixels of other files are decoded and stored
// Flate-compressed.

#include "Image/Image.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

// A new indirect image XObject in `doc` holding `image`'s current page: Width, Height,
// BitsPerComponent and ColorSpace (ICCBased with the file's profile when it has one; none for
// JPEG 2000, whose data declares its own).
SDF::Obj* CreateImageXObject(SDF::SDFDoc& doc, Img::Image& image);

}  // namespace PDF
}  // namespace mvn
