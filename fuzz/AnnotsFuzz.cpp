// Annotation fuzz target: the input is a PDF file. Every annotation of every page has its
// appearance erased and generated anew by its kind; the document is then saved into memory and
// opened again. Errors of the toolkit are expected on damaged input; a crash, a hang or a leak
// is not.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Common/Exception.h"
#include "DocumentFuzzUtil.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Annots/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

// Pages walked at most (a page tree can claim any number).
constexpr int kMaxPages = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        const std::unique_ptr<PDF::PDFDoc> doc = mvn_fuzz::OpenFuzzDocument(data, size);
        if (!doc) return 0;
        int pages = 0;
        for (PDF::PageIterator it = doc->PageBegin(), end = doc->PageEnd();
             it != end && pages < kMaxPages; ++it, ++pages) {
            SDF::Obj* list = (*it).GetAnnots();
            if (!list || !list->IsArray()) continue;
            for (std::size_t i = 0; i < list->Size(); ++i) {
                try {
                    const PDF::Annot annot(list->GetAt(i));
                    if (!annot.IsValid()) continue;
                    PDF::Annot::RegenerateAppearance(annot);
                } catch (const Common::Exception&) {
                }
            }
        }
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        doc->GetSDFDoc()->Save(out, out_size, SDF::e_no_object_streams, nullptr, "%PDF-1.7");
        PDF::PDFDoc back(new Filters::ExtBufInputFilter(out, out_size));
        back.GetPageCount();
    } catch (const Common::Exception&) {
    }
    return 0;
}
