#pragma once
// mvn::PDF::DAParser: reads a default-appearance string ("DA" of a form field or a free-text
// annotation) into the graphics state of a content element.
//
// A default appearance is a short content fragment such as "/Helv 12 Tf 0 g". Each operator the
// parser knows is applied through the same element setters the content reader uses; operators
// that draw or position anything are ignored. An operator that cannot be applied (a wrong
// operand count, a missing colour space or pattern, an operand of the wrong kind) is skipped and
// parsing goes on; a lexical error in the string ends the parse with the lexer's exception.

#include <string>

#include "PDF/ContentResources.h"
#include "PDF/Font.h"
#include "SDF/Parser.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class ElementBuilderImpl;

// The font name (without its slash; empty when that operand is no name) and the size of the
// last "Tf" of a default-appearance string whose size is a number of at least 0; the size is
// -1 without one. Read from the string's words alone, whatever resources hold the font.
struct DAFontOperands {
    std::string name;
    double size = -1;
};
DAFontOperands ReadDAFontOperands(SDF::Obj* da);

// The standard font a default-appearance font name stands for: the short names forms use
// ("Helv", "HeBo", "HeOb", "HeBO", "TiRo", "TiBo", "TiIt", "TiBI", "Cour", "CoBo", "CoOb",
// "CoBO", "Symb", "ZaDb") and the standard fonts' own names and aliases; e_null for any other.
Font::StandardType1Font StandardFontOfDAName(const std::string& name);

class DAParser : public SDF::Parser {
public:
    // Problems are recorded in `doc` (which may be null).
    explicit DAParser(SDF::SDFDoc* doc);
    ~DAParser() override;

    // Resets `element` to a default graphics state inside a text object and applies the
    // operators of the string `da` to it. Names are looked up in `field_resources` first, then
    // in `form_resources` (either may be null). A `da` that is not a string applies nothing.
    void Parse(SDF::Obj* field_resources, ElementBuilderImpl& element, SDF::Obj* da,
               SDF::Obj* form_resources);

private:
    // Applies the keyword with the operands on the stack; throws when it cannot.
    void Apply(const char* op, ElementBuilderImpl& element);
    // Throws the operator's name when the stack does not hold exactly n operands.
    void Expect(std::size_t n, const char* op) const;
    double Num(std::size_t i) const;
    void ApplyColorSpace(ElementBuilderImpl& element, bool fill);
    void ApplyColor(ElementBuilderImpl& element, bool fill);
    void ApplyComponents(ElementBuilderImpl& element, bool fill, const char* message);

    ContentResources::List m_resources;
};

}  // namespace PDF
}  // namespace mvn
