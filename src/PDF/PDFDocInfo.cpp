#include "PDF/PDFDocInfo.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

SDF::Obj* PDFDocInfo::GetPDFXConformanceObj() const
{
    if (!mp_trailer) return nullptr;
    SDF::Obj* info = mp_trailer->FindObj("Info");
    // An "Info" that is not a dictionary has no entries.
    if (!info || !info->IsDict()) return nullptr;
    return info->FindObj("GTS_PDFXConformance");
}

UString PDFDocInfo::GetPDFXConformance() const
{
    UString text;
    SDF::Obj* entry = GetPDFXConformanceObj();
    if (entry && entry->IsString()) entry->GetAsPDFText(text);
    return text;
}

}  // namespace PDF
}  // namespace mvn
