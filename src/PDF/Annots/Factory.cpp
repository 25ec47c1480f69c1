/*
 * Chooses the class that draws an annotation from its type number or "Subtype" name.
 * CreateAnnotForSubtype turns the name into a number and hands it to CreateAnnot, whose switch
 * makes the object over the caller's dictionary. GenerateAppearance in Annot.cpp relies on this to
 * reach the right RefreshAppearanceImpl.
 */
#include "PDF/Annots/Factory.h"

#include "Common/EnumIDRegistry.h"
#include "PDF/Annots/FreeText.h"
#include "PDF/Annots/Icons.h"
#include "PDF/Annots/Ink.h"
#include "PDF/Annots/Line.h"
#include "PDF/Annots/Link.h"
#include "PDF/Annots/Markup.h"
#include "PDF/Annots/RubberStamp.h"
#include "PDF/Annots/Square.h"
#include "PDF/Annots/TextMarkup.h"
#include "PDF/Annots/Widget.h"

namespace mvn {
namespace PDF {
namespace Annots {

// The caller owns the returned object but not the dictionary, which must outlive it. A new kind
// class needs its case here, or its drawing is never reached through the factory.
std::unique_ptr<Annot> CreateAnnot(SDF::Obj* dict, int type)
{
    switch (type) {
    case Annot::e_text: return std::make_unique<Text>(dict);
    case Annot::e_link: return std::make_unique<Link>(dict);
    case Annot::e_free_text: return std::make_unique<FreeText>(dict);
    case Annot::e_line: return std::make_unique<Line>(dict);
    case Annot::e_square: return std::make_unique<Square>(dict);
    case Annot::e_circle: return std::make_unique<Circle>(dict);
    case Annot::e_polygon: return std::make_unique<Polygon>(dict);
    case Annot::e_polyline: return std::make_unique<PolyLine>(dict);
    case Annot::e_highlight: return std::make_unique<Highlight>(dict);
    case Annot::e_underline: return std::make_unique<Underline>(dict);
    case Annot::e_squiggly: return std::make_unique<Squiggly>(dict);
    case Annot::e_strike_out: return std::make_unique<StrikeOut>(dict);
    case Annot::e_stamp: return std::make_unique<RubberStamp>(dict);
    case Annot::e_caret: return std::make_unique<Caret>(dict);
    case Annot::e_ink: return std::make_unique<Ink>(dict);
    case Annot::e_popup: return std::make_unique<Popup>(dict);
    case Annot::e_file_attachment: return std::make_unique<FileAttachment>(dict);
    case Annot::e_sound: return std::make_unique<Sound>(dict);
    case Annot::e_widget: return std::make_unique<Widget>(dict);
    case Annot::e_redact: return std::make_unique<Redaction>(dict);
    // Types without a class, such as e_movie or e_watermark, and e_unknown get the plain Annot. It
    // draws nothing, so the result is never null and the caller needs no special case.
    default: return std::make_unique<Annot>(dict);
    }
}

std::unique_ptr<Annot> CreateAnnotForSubtype(const char* subtype, SDF::Obj* dict)
{
    return CreateAnnot(dict, SimpleEnumMapper::GetType(subtype, AnnotTypeNames()));
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
