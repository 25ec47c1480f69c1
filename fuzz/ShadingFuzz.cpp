// Fuzz target of shadings: the input is a shading dictionary in PDF syntax, for mesh and patch
// shadings followed by "\nstream\n" and the decoded stream data. The shading is built and asked
// for its colours (function-based, axial, radial) or meshed (free-form, lattice, and patch
// shadings at two device matrices). Errors of the toolkit are expected; crashes, hangs and
// leaks are not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "FuzzObjects.h"
#include "PDF/Shading.h"
#include "Support/ImageShadingWork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        std::unique_ptr<SDF::Obj> obj = mvn_fuzz::ObjectOf(data, size);
        if (!obj || !(obj->IsDict() || obj->IsStream())) return 0;
        PDF::Shading shading(obj.get());
        test::WorkCount count;
        test::UseShading(shading, count);
    } catch (const Common::Exception&) {
    }
    return 0;
}
