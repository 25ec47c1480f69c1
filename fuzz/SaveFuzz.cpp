// Fuzz target of the save round trip: the input is a PDF file. It is opened and saved in full
// into memory, once with object streams and once without; each output must open without the
// whole-file repair (when its catalog loads), and every object the save wrote must read back with
// the value it had in the saved document (an output read through the repair aside). Errors of the
// toolkit are expected on damaged input; a difference, a crash, a hang or a leak is not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/ObjCompare.h"

namespace {

// Whether a document's catalog loads as the opening expects (a dictionary whose Pages, when
// present, is one too); a file whose catalog does not is always read through the repair.
bool CatalogLoads(mvn::SDF::SDFDoc& doc)
{
    mvn::SDF::Obj* root = doc.GetTrailer()->FindObj("Root");
    if (!root || !root->IsDict()) {
        return false;
    }
    mvn::SDF::Obj* pages = root->FindObj("Pages");
    return !pages || pages->IsDict();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    for (const std::uint32_t flags : {std::uint32_t(SDF::e_no_object_streams), std::uint32_t(0)}) {
        try {
            SDF::SDFDoc doc(new Filters::ExtBufInputFilter(data, size));
            // A changed document is written anew (an unchanged one would only be copied).
            doc.GetTrailer()->SetChanged(true);
            const std::uint8_t* out = nullptr;
            std::size_t out_size = 0;
            doc.Save(out, out_size, flags, nullptr, "%PDF-1.7");
            SDF::SDFDoc back(new Filters::ExtBufInputFilter(out, out_size));
            if (back.GetImpl()->WasRepaired()) {
                if (CatalogLoads(doc)) {
                    std::fprintf(stderr, "the saved file needed repair (flags %u)\n", flags);
                    std::abort();
                }
                // Without a catalog the output is read through the repair, which rebuilds the
                // table from a scan of the bytes, not from what the save wrote: the data of a
                // stream that holds "endstream" and object headers (as damaged input often
                // does) gives objects of its own. Those are not the save's to answer for.
                continue;
            }
            const std::string difference = test::CompareDocuments(doc, back);
            if (!difference.empty()) {
                std::fprintf(stderr, "flags %u: %s\n", flags, difference.c_str());
                std::abort();
            }
        } catch (const Common::Exception&) {
        }
    }
    return 0;
}
