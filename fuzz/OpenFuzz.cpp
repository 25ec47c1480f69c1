// Fuzz target of whole-file opening: the input is a PDF file. It is opened (cross-reference
// chain, or the whole-file repair) and every entry of the object table is loaded; errors of
// the toolkit are expected on damaged input, crashes, hangs and leaks are not. Inputs of odd
// length are opened while collecting problems, which takes the checking paths of the parsers.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        SDF::SDFDoc doc(new Filters::ExtBufInputFilter(data, size), size % 3 == 0,
                        size % 2 ? 3 : 0);
        SDF::DocImpl* impl = doc.GetImpl();
        for (std::size_t n = 0; n < impl->XRefSize(); ++n) {
            SDF::Indirect* e = impl->FindEntry(static_cast<std::uint32_t>(n));
            if (!e || e->IsFree()) {
                continue;
            }
            try {
                e->Load();
            } catch (const Common::Exception&) {
            }
        }
        try {
            SDF::Obj* root = doc.GetRoot();
            if (SDF::Obj* pages = root->FindObj("Pages")) {
                pages->FindObj("Kids");
            }
        } catch (const Common::Exception&) {
        }
    } catch (const Common::Exception&) {
    }
    return 0;
}
