#include "FDF/FDFDoc.h"

#include "Filters/Filter.h"
#include "Filters/StdFile.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::FDF {

FDFDoc::FDFDoc(Filters::Filter* input)
{
    std::unique_ptr<Filters::Filter> owned(input);
    // The document is allocated before it takes the filter over; until then the filter is
    // ours to delete.
    mp_doc.reset(new SDF::SDFDoc(owned.release()));
}

FDFDoc::FDFDoc(const UString& path)
    : FDFDoc(new Filters::StdFile(path, Filters::StdFile::e_open_read))
{
}

FDFDoc::~FDFDoc() = default;

SDF::Obj* FDFDoc::GetFDF(SDF::SDFDoc& doc)
{
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* fdf = root && root->IsDict() ? root->FindObj("FDF") : nullptr;
    return fdf && fdf->IsDict() ? fdf : nullptr;
}

FDFFieldIterator FDFDoc::FieldBegin(SDF::SDFDoc& doc)
{
    SDF::Obj* fdf = GetFDF(doc);
    if (!fdf || !fdf->FindObj("Fields")) return FDFFieldIterator();
    return FDFFieldIterator(fdf->Get("Fields").Value());
}

}  // namespace mvn::FDF
