#pragma once
// mvn::PDF::DAParser: reads a default-appearance string ("DA" of a form field or a free-text
// annotation) into the graphics state of a content element.
//
// A default appearance is a short content fragment such as "/Helv 12 Tf 0 g". Each operator the
// parser knows is applied through the same element setters the content reader uses; operators
// that draw or position anything are ignored. An operator that cannot be applied (a wrong
// operand count, a missing colour space or pattern, an operand of the wrong kind) is skipped and
// parsing goes on; a lexical error in the string ends the parse with the lexer's exception.

#include "PDF/ContentResources.h"
#include "SDF/Parser.h"

namespace mvn {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class ElementBuilderImpl;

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
