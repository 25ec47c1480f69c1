#pragma once
// mvn::PDF::PDFDocInfo: reads the document information dictionary ("Info") of a trailer. The
// handle holds the trailer and owns nothing.

#include "Common/UString.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class PDFDocInfo {
public:
    explicit PDFDocInfo(SDF::Obj* trailer) : mp_trailer(trailer) {}

    // The "GTS_PDFXConformance" entry of the "Info" dictionary; null when the trailer is null,
    // has no "Info" dictionary, or "Info" has no such entry.
    SDF::Obj* GetPDFXConformanceObj() const;
    // The text of that entry when it is a string (a PDF text string); empty otherwise. A
    // non-empty text declares PDF/X conformance.
    UString GetPDFXConformance() const;

private:
    SDF::Obj* mp_trailer;
};

}  // namespace PDF
}  // namespace mvn
