#include "PDF/Render/PDFAGG/GlyphPathElement.h"

#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/FormXObj.h"
#include "PDF/Shading.h"
#include "PDF/StructElement.h"

namespace mvn {
namespace PDF {

StructElement GlyphPathElement::GetParentStructElement() { return StructElement(); }

ColorSpace GlyphPathElement::GetImageColorSpace() { return ColorSpace(); }

Shading GlyphPathElement::GetShading() { return Shading(); }

const FormXObj& GlyphPathElement::GetFormXObj()
{
    throw Common::Exception("Not an e_form", "false", __LINE__, __FILE__,
                            "mvn::PDF::GlyphPathElement::GetFormXObj");
}

}  // namespace PDF
}  // namespace mvn
