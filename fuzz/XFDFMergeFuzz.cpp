// XFDF merge fuzz target: the input is an XFDF document, merged into the fixture form, whose
// appearances are then regenerated and which is saved into memory. Errors of the toolkit are
// expected on damaged input; a crash, a hang or a leak is not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "FormFuzzUtil.h"
#include "SDF/SDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    static const bool started = mvn_fuzz::StartUpForms();
    (void)started;
    try {
        auto form = mvn_fuzz::OpenFixtureForm();
        form->XFDFMerge(new Filters::ExtBufInputFilter(data, size));
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        form->GetSDFDoc()->Save(out, out_size, SDF::e_no_object_streams, nullptr, "%PDF-1.7");
    } catch (const Common::Exception&) {
    }
    return 0;
}
