// FDF merge fuzz target: the input is an FDF file. Its fields are walked and merged into the
// fixture form, whose appearances are then regenerated and which is saved into memory. Errors
// of the toolkit are expected on damaged input; a crash, a hang or a leak is not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "FDF/FDFDoc.h"
#include "FormFuzzUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    static const bool started = mvn_fuzz::StartUpForms();
    (void)started;
    try {
        FDF::FDFDoc fdf(new Filters::ExtBufInputFilter(data, size));
        for (auto it = fdf.FieldBegin(), end = fdf.FieldEnd(); it != end; ++it) {
            it->GetName();
            it->GetParent();
        }
        auto form = mvn_fuzz::OpenFixtureForm();
        form->FDFMerge(fdf.GetSDFDoc());
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        form->GetSDFDoc()->Save(out, out_size, SDF::e_no_object_streams, nullptr, "%PDF-1.7");
    } catch (const Common::Exception&) {
    }
    return 0;
}
