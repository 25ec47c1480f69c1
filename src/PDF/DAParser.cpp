/*
 * Applies the operators of a default-appearance string to an ElementBuilderImpl. Parse fills
 * m_resources, points the inherited parser at the string's bytes and hands each keyword to Apply,
 * whose operands wait on the inherited stack. Apply checks their count with Expect, reads them
 * with Num and leaves colours to three helpers; an exception from any of these ends that one
 * operator only. The two free functions need no parser: one finds the last usable font name and
 * size by splitting the string at white space, the other maps such a name to a standard font.
 */
#include "PDF/DAParser.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/Font/Base14.h"
#include "PDF/GState.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// A name operand as the key of a lookup; GetName throws for any other kind.
const SDF::Name& AsName(SDF::Obj* obj)
{
    // Called only for its exception: past this line the object is a name, which makes the cast
    // below valid.
    obj->GetName();
    return static_cast<const SDF::Name&>(*obj);
}

// Detaches the parser from a filter that lives only for one parse.
struct InputDetach {
    explicit InputDetach(SDF::Parser& parser) : parser(parser) {}
    ~InputDetach() { parser.SetInput(nullptr); }
    SDF::Parser& parser;
};

}  // namespace

// Keeps the last two words as a sliding pair, so that at "Tf" they are its operands. For "/Helv 12
// Tf 0 g" the pair is "/Helv" and "12" when "Tf" comes, giving the name "Helv" and the size 12.
// `da` must be a non-null string object.
DAFontOperands ReadDAFontOperands(SDF::Obj* da)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(da->GetBuffer()), da->Size()));
    DAFontOperands font;
    std::string name;  // the token before `size`
    std::string size;  // the token before this one
    std::string token;
    while (in >> token) {
        if (token == "Tf") {
            char* end = nullptr;
            const double v = std::strtod(size.c_str(), &end);
            // An empty word is ruled out by itself, as strtod leaves `end` at the terminator for
            // it too. The test on *end refuses words with a tail such as "12pt", and isfinite
            // refuses "inf" and "nan", which strtod accepts. A refused "Tf" keeps the result of an
            // earlier one.
            if (!size.empty() && *end == 0 && std::isfinite(v) && v >= 0) {
                font.size = v;
                font.name = name.size() > 1 && name[0] == '/' ? name.substr(1) : std::string();
            }
        }
        // The pair moves on after "Tf" as well, so a second "Tf" without operands of its own finds
        // "Tf" as its size and is refused.
        name = std::move(size);
        size = std::move(token);
    }
    return font;
}

Font::StandardType1Font StandardFontOfDAName(const std::string& name)
{
    // Compared with case, which matters here: "HeBo" is bold while "HeBO" is bold oblique.
    static const struct {
        const char* name;
        Font::StandardType1Font font;
    } kShortNames[] = {
        {"Helv", Font::e_helvetica},
        {"HeBo", Font::e_helvetica_bold},
        {"HeOb", Font::e_helvetica_oblique},
        {"HeBO", Font::e_helvetica_boldoblique},
        {"TiRo", Font::e_times_roman},
        {"TiBo", Font::e_times_bold},
        {"TiIt", Font::e_times_italic},
        {"TiBI", Font::e_times_bolditalic},
        {"Cour", Font::e_courier},
        {"CoBo", Font::e_courier_bold},
        {"CoOb", Font::e_courier_oblique},
        {"CoBO", Font::e_courier_boldoblique},
        {"Symb", Font::e_symbol},
        {"ZaDb", Font::e_zapf_dingbats},
    };
    for (const auto& entry : kShortNames)
        if (name == entry.name) return entry.font;
    return Fnt::FindBase14Font(name.c_str());
}

DAParser::DAParser(SDF::SDFDoc* doc) : SDF::Parser(doc ? doc->GetImpl() : nullptr) {}

DAParser::~DAParser() = default;

void DAParser::Parse(SDF::Obj* field_resources, ElementBuilderImpl& element, SDF::Obj* da,
                     SDF::Obj* form_resources)
{
    element.Reset();
    element.SetInTextObject(true);
    // Searched from the last entry: the field's own resources before the form's.
    m_resources.clear();
    if (form_resources) m_resources.push_back(form_resources);
    if (field_resources) m_resources.push_back(field_resources);
    if (!da || !da->IsString()) return;

    Filters::ExtBufInputFilter input(da->GetBuffer(), da->Size());
    SetInput(&input);
    // Declared after `input`, so it is destroyed first and the parser lets go of the filter while
    // that still exists.
    InputDetach detach(*this);
    for (;;) {
        // Fetched outside the try block, so an error raised while reading the string leaves Parse,
        // whereas one raised in Apply costs a single operator.
        const char* op = GetNextOperator(true);
        if (op == nullptr || op[0] == 0) break;
        try {
            Apply(op, element);
        } catch (const Common::Exception&) {
            // The operator is skipped; the state keeps what earlier ones set.
        }
    }
    ClearStack();
}

// `n` must be 1, 2, 3, 4 or 6, because every other value is checked as 6.
void DAParser::Expect(std::size_t n, const char* op) const
{
    // The condition names the count each operator needs.
    // clang-format off
    switch (n) {
    case 1: MVN_ASSERT(m_operand_stack.size() == 1, "mvn::PDF::DAParser::Parse", op); break;
    case 2: MVN_ASSERT(m_operand_stack.size() == 2, "mvn::PDF::DAParser::Parse", op); break;
    case 3: MVN_ASSERT(m_operand_stack.size() == 3, "mvn::PDF::DAParser::Parse", op); break;
    case 4: MVN_ASSERT(m_operand_stack.size() == 4, "mvn::PDF::DAParser::Parse", op); break;
    default: MVN_ASSERT(m_operand_stack.size() == 6, "mvn::PDF::DAParser::Parse", op); break;
    }
    // clang-format on
}

// Item 0 is the operand written first: in "/Helv 12 Tf" the name is item 0 and the size item 1.
double DAParser::Num(std::size_t i) const { return GetStackItem(i)->GetNumber(); }

// Picks the operator by its letters. The arguments of a setter are all read before it is called,
// so an operand that throws leaves that part of the state as it was. Keywords that reach no case
// do nothing and raise nothing.
void DAParser::Apply(const char* op, ElementBuilderImpl& e)
{
    GStateImpl& gs = *e.GetGStateImpl();
    const char second = op[1];
    // The third letter is read only when there is a second, so a one-letter keyword is not read
    // past its terminator.
    const char third = second ? op[2] : 0;
    switch (op[0]) {
    case 'C':
        Expect(1, "CS");
        ApplyColorSpace(e, false);
        break;
    case 'G':
        Expect(1, "G");
        e.SetStrokeGray(Num(0));
        break;
    case 'J':
        Expect(1, "J");
        e.SetLineCap(Common::TruncToInt32(Num(0)));
        break;
    case 'K':
        Expect(4, "K");
        e.SetStrokeCMYK(Num(0), Num(1), Num(2), Num(3));
        break;
    case 'R':
        Expect(3, "RG");
        e.SetStrokeRGB(Num(0), Num(1), Num(2));
        break;
    case 'S':
        if (second != 'C') break;
        if (third == 0) ApplyComponents(e, false, "Invalid number of arguments for SC operator.");
        if (third == 'N') ApplyColor(e, false);
        break;
    case 'T':
        switch (second) {
        case 'L':
            Expect(1, "TL");
            e.SetLeading(Num(0));
            break;
        case 'c':
            Expect(1, "Tc");
            e.SetCharSpacing(Num(0));
            break;
        case 'f': {
            Expect(2, "Tf");
            // A font that is not found leaves both the font and the size as they were, without an
            // exception.
            SDF::Obj* font = ContentResources::FindResource(m_resources, ContentResources::e_font,
                                                            AsName(GetStackItem(0)));
            if (font) e.SetFontResource(font, Num(1));
            break;
        }
        case 'm':
            Expect(6, "Tm");
            e.SetTextMatrixOp(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
            break;
        case 'r':
            Expect(1, "Tr");
            e.SetTextRenderMode(Common::TruncToInt32(Num(0)));
            break;
        case 's':
            Expect(1, "Ts");
            e.SetTextRise(Num(0));
            break;
        case 'w':
            Expect(1, "Tw");
            e.SetWordSpacing(Num(0));
            break;
        case 'z':
            Expect(1, "Tz");
            e.SetHorizontalScale(Num(0));
            break;
        default: break;
        }
        break;
    case 'c':
        if (second == 's') {
            Expect(1, "cs");
            ApplyColorSpace(e, true);
        }
        break;
    case 'd':
        // Rules out "d0" and "d1", the glyph width operators of Type 3 fonts.
        if (second == 0) {
            Expect(2, "d");
            SDF::Obj* array = GetStackItem(0);
            // clang-format off
            MVN_ASSERT(array->IsArray(), "mvn::PDF::DAParser::Parse", "d");
            // clang-format on
            std::vector<double> dashes(array->Size());
            for (std::size_t i = 0; i < dashes.size(); ++i)
                dashes[i] = array->GetAt(i)->GetNumber();
            gs.SetDashPattern(dashes, Num(1));
        }
        break;
    case 'g':
        if (second == 0) {
            Expect(1, "g");
            e.SetFillGray(Num(0));
        } else if (second == 's') {
            Expect(1, "gs");
            SDF::Obj* ext = ContentResources::FindResource(
                m_resources, ContentResources::e_ext_gstate, AsName(GetStackItem(0)));
            if (ext) e.ApplyExtGState(ext);
        }
        break;
    case 'i':
        Expect(1, "i");
        e.SetFlatness(Num(0));
        break;
    case 'j':
        Expect(1, "j");
        e.SetLineJoin(Common::TruncToInt32(Num(0)));
        break;
    case 'k':
        Expect(4, "k");
        e.SetFillCMYK(Num(0), Num(1), Num(2), Num(3));
        break;
    case 'r':
        if (second == 'g') {
            Expect(3, "rg");
            e.SetFillRGB(Num(0), Num(1), Num(2));
        } else if (second == 'i') {
            // A missing operand or one of another kind is passed over here without Expect's
            // exception, and further operands are tolerated.
            if (GetStackSize() == 0 || !GetStackItem(0)->IsName()) break;
            e.SetRenderingIntent(GetRenderingIntentFromName(GetStackItem(0)->GetName()));
        }
        break;
    case 's':
        // Drops "s" and "sh", which paint and set no state.
        if (second != 'c') break;
        if (third == 0) ApplyComponents(e, true, "Invalid number of arguments for sc operator.");
        if (third == 'n') ApplyColor(e, true);
        break;
    case 'w':
        Expect(1, "w");
        e.SetLineWidth(Num(0));
        break;
    default: break;
    }
}

void DAParser::ApplyColorSpace(ElementBuilderImpl& e, bool fill)
{
    SDF::Obj* operand = GetStackItem(0);
    if (ColorSpace::GetColorSpaceType(operand) != ColorSpace::e_null) {
        // Expect has made sure that the stack holds exactly one operand, so the popped object is
        // `operand`. It has to leave the stack because its ownership passes to the setter.
        std::unique_ptr<SDF::Obj> taken(PopObj());
        if (fill) {
            e.SetFillColorSpaceByName(std::move(taken));
        } else {
            e.SetStrokeColorSpaceByName(std::move(taken));
        }
        return;
    }
    const ColorSpace cs(ContentResources::GetColorSpace(AsName(operand), m_resources, true));
    if (fill) {
        e.SetFillColorSpace(cs);
    } else {
        e.SetStrokeColorSpace(cs);
    }
}

// The number of operands alone picks the setter: "1 0 0 sc" has three and goes to SetFillColor3.
// None, two or more than four raise `message`.
void DAParser::ApplyComponents(ElementBuilderImpl& e, bool fill, const char* message)
{
    switch (GetStackSize()) {
    case 1: fill ? e.SetFillColor1(Num(0)) : e.SetStrokeColor1(Num(0)); break;
    case 3:
        fill ? e.SetFillColor3(Num(0), Num(1), Num(2)) : e.SetStrokeColor3(Num(0), Num(1), Num(2));
        break;
    case 4:
        fill ? e.SetFillColor4(Num(0), Num(1), Num(2), Num(3))
             : e.SetStrokeColor4(Num(0), Num(1), Num(2), Num(3));
        break;
    default: throw Common::Exception(message, "", __LINE__, __FILE__, "mvn::PDF::DAParser::Parse");
    }
}

// Takes any number of components, optionally closed by a pattern name. "0.2 0.4 0.6 scn" gives a
// value of three colorants; "0.2 0.4 0.6 /P1 scn" gives four, the last of them 0, along with the
// pattern.
void DAParser::ApplyColor(ElementBuilderImpl& e, bool fill)
{
    const std::size_t n = GetStackSize();
    // clang-format off
    MVN_ASSERT(n >= 1, "mvn::PDF::DAParser::Parse", fill ? "scn" : "SCN");
    // clang-format on
    Common::ColorValue value;
    value.SetColorantCount(static_cast<int>(n));
    // Stops one short, because the last operand may be a name and is dealt with below. With n = 1
    // the loop does nothing.
    for (std::size_t i = 0; i + 1 < n; ++i) value.Set(static_cast<int>(i), Num(i));
    SDF::Obj* last = GetStackItem(n - 1);
    if (last->IsName()) {
        int level = -1;
        SDF::Obj* pattern = ContentResources::GetPattern(m_resources, AsName(last), level);
        value.Set(static_cast<int>(n - 1), 0);
        if (fill) {
            e.SetFillPattern(pattern, value, -1);
        } else {
            e.SetStrokePattern(pattern, value, -1);
        }
        return;
    }
    value.Set(static_cast<int>(n - 1), last->GetNumber());
    if (fill) {
        e.SetFillColor(value);
    } else {
        e.SetStrokeColor(value);
    }
}

}  // namespace PDF
}  // namespace mvn
