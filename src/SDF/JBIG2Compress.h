#pragma once
// Re-encoding of queued 1-bit images as JBIG2 when a document is saved. It rewrites document
// objects, so it lives with the object layer; the encoder itself is
// Filters/JBIG2/Jbig2Encoder.h.

namespace mvn {
namespace SDF {
class SDFDoc;
}

namespace Filters {
namespace JBIG2 {

// Does nothing when the document's queue (SDFDoc::QueueJBIG2Image) is empty. Otherwise takes
// the queued images in groups of the document's group size (at least 1), encodes each group
// with one encoder context (threshold clamped to 0.1 to 1.0) and one new JBIG2Globals stream,
// and replaces each image by a JBIG2Decode stream that keeps the image's object number and
// its other dictionary entries. The queue is emptied. No error leaves the function: an image
// of a group that cannot be read ends the whole run (that group and the later ones stay as
// they were); an image whose new stream cannot be made or installed stays as it was.
void JBIG2Compress(SDF::SDFDoc& doc);

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
