// Form fuzz target: the input is a PDF file. Opening it regenerates the appearances of a form
// that asks for them; then every terminal field is read, every text field filled and
// refreshed, a field is created by name, and the document is saved into memory and opened
// again. Errors of the toolkit are expected on damaged input; a crash, a hang or a leak is not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "FormFuzzUtil.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace {

// Fields visited at most (a form can hold any number).
constexpr int kMaxFields = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    static const bool started = mvn_fuzz::StartUpForms();
    (void)started;
    try {
        PDF::PDFDoc doc(new Filters::ExtBufInputFilter(data, size));
        if (!doc.InitSecurityHandler()) return 0;
        int fields = 0;
        for (auto it = doc.FieldBegin(), end = doc.FieldEnd(); it != end && fields < kMaxFields;
             ++it, ++fields) {
            try {
                PDF::Field& field = *it;
                field.GetName();
                field.GetValue();
                field.GetFlag(PDF::Field::e_multiline);
                if (field.GetType() == PDF::Field::e_text_field) {
                    field.SetValue(new SDF::Str("Fuzz 123\nnext line"));
                }
                field.RefreshAppearance();
            } catch (const Common::Exception&) {
            }
        }
        try {
            doc.FieldCreate(UString("fuzz.created.field", UString::e_raw_bytes),
                            PDF::Field::e_text_field);
        } catch (const Common::Exception&) {
        }
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        doc.GetSDFDoc()->Save(out, out_size, SDF::e_no_object_streams, nullptr, "%PDF-1.7");
        PDF::PDFDoc back(new Filters::ExtBufInputFilter(out, out_size));
        back.GetPageCount();
    } catch (const Common::Exception&) {
    }
    return 0;
}
