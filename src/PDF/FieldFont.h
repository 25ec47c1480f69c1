#pragma once
// Fonts for the text of form fields: a font that can show a field's text, made from a font
// file registered with the toolkit or from a system font. Fonts made from system fonts are
// kept in the document's private font dictionary under their face name, so that each is made
// once per document.

#include <string>

#include "PDF/Font.h"
#include "PDF/Font/FontSubst.h"

namespace mvn {
namespace SDF {
class SDFDoc;
}

namespace PDF {

// A font for the field font `field_font` (its default-appearance font): the registered file
// for its name or family with its style, else the system font that fits it, as a new
// composite font of the document whose CIDs are Unicode values. An empty handle when no
// system font can be described. Throws the messages of CreateTrueTypeFontHelper.
Font FindOrCreateFieldFont(SDF::SDFDoc& doc, const Font& field_font);

// The font a default-appearance font name (without its slash) stands for when no resources hold
// it: the standard font of that name (StandardFontOfDAName), else Helvetica, and Helvetica for
// Symbol and ZapfDingbats too where `text` is set (their glyphs are not the text's characters).
// Made once per document and kept with its private fonts.
Font StandardFieldFont(SDF::SDFDoc& doc, const std::string& name, bool text);

// The composite font made from the system font of a description.
Font CreateSystemFont(SDF::SDFDoc& doc, const FontSubst::LogFont& description);

// The font implementation made from the system font of a description: the font's file (the
// face cut out of a collection) read into a new composite font of the document. Throws
// "Failed to create GDI font.", "Failed to extract GDI font data.  SelectObject or initial
// GetFontData call for buffer size failed.", "Failed to extract GDI font data.  GetFontData
// call failed, possibly not a TrueType font.", "Failed to extract GDI font data from TrueType
// Collection." and "Failed to embed the font. Possible font licensing restriction.".
std::unique_ptr<FontImpl> CreateTrueTypeFontHelper(SDF::SDFDoc& doc,
                                                   const FontSubst::LogFont& description);

}  // namespace PDF
}  // namespace mvn
