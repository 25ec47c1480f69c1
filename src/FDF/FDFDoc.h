#pragma once
// mvn::FDF::FDFDoc: a form-data document: a file in PDF syntax whose catalog holds an "FDF"
// dictionary with a tree of fields under "Fields". The handle owns its object document.

#include <memory>

#include "Common/UString.h"
#include "FDF/FDFFieldIterator.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace FDF {

class FDFDoc {
public:
    // Opens the document on `input`, which it takes over in every case.
    explicit FDFDoc(Filters::Filter* input);
    // Opens the file at `path`.
    explicit FDFDoc(const UString& path);
    ~FDFDoc();
    FDFDoc(const FDFDoc&) = delete;
    FDFDoc& operator=(const FDFDoc&) = delete;

    SDF::SDFDoc& GetSDFDoc() { return *mp_doc; }
    // The catalog's "FDF" dictionary, or null.
    SDF::Obj* GetFDF() { return GetFDF(*mp_doc); }
    static SDF::Obj* GetFDF(SDF::SDFDoc& doc);
    // Over the "Fields" of the "FDF" dictionary; the end iterator when either is missing.
    FDFFieldIterator FieldBegin() { return FieldBegin(*mp_doc); }
    static FDFFieldIterator FieldBegin(SDF::SDFDoc& doc);
    FDFFieldIterator FieldEnd() { return FDFFieldIterator(); }

private:
    std::unique_ptr<SDF::SDFDoc> mp_doc;
};

}  // namespace FDF
}  // namespace mvn
