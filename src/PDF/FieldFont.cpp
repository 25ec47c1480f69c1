/*
 * Resolves a font name to a standard font and keeps one font object per type among the document's
 * private fonts.
 */
#include "PDF/FieldFont.h"

#include <string>

#include "PDF/DAParser.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

Font StandardFieldFont(SDF::SDFDoc& doc, const std::string& name, bool text)
{
    Font::StandardType1Font type = StandardFontOfDAName(name);
    if (type == Font::e_null || (text && (type == Font::e_symbol || type == Font::e_zapf_dingbats)))
        type = Font::e_helvetica;
    // A key no face name takes.
    const std::string key = "Standard font " + std::to_string(static_cast<int>(type));
    // The key comes from the resolved type, so all unknown names share one Helvetica.
    if (SDF::Obj* kept = doc.GetPrivateFont(key.c_str())) return Font(kept);
    Font font = Font::Create(doc, type);
    doc.PutPrivateFont(key.c_str(), font.GetSDFObj());
    return font;
}

}  // namespace PDF
}  // namespace mvn
