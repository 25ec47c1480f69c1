#include "SDF/SDFLinarDoc.h"

namespace mvn {
namespace SDF {

SDFLinarDoc::SDFLinarDoc(Filters::Filter* input) : SDFDoc(input, true, 0) {}

SDFLinarDoc::~SDFLinarDoc() = default;

}  // namespace SDF
}  // namespace mvn
