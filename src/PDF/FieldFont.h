#pragma once
// The standard fonts a default appearance's font name stands for when no resources hold it,
// made once per document.

#include <string>

#include "PDF/Font.h"

namespace mvn {
namespace SDF {
class SDFDoc;
}

namespace PDF {

// The font a default-appearance font name (without its slash) stands for when no resources hold
// it: the standard font of that name (StandardFontOfDAName), else Helvetica, and Helvetica for
// Symbol and ZapfDingbats too where `text` is set (their glyphs are not the text's characters).
// Made once per document and kept with its private fonts.
Font StandardFieldFont(SDF::SDFDoc& doc, const std::string& name, bool text);

}  // namespace PDF
}  // namespace mvn
