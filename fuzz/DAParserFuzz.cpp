// Fuzz target of the default-appearance parser: the input is a "DA" string, read against a
// field's and a form's resources that name a font, a colour space, a pattern and a graphics
// state. Errors of the toolkit are expected on broken strings; crashes, hangs and leaks are not.

#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "PDF/DAParser.h"
#include "PDF/ElementBuilderImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace {

using namespace mvn;

struct Resources {
    Resources()
    {
        field = doc.CreateIndirectDict();
        SDF::Obj* font = doc.CreateIndirectDict();
        font->PutName("Type", "Font");
        font->PutName("Subtype", "Type1");
        font->PutName("BaseFont", "Helvetica");
        field->PutDict("Font")->Put("F1", font);
        form = doc.CreateIndirectDict();
        form->PutDict("Font")->Put("Helv", font);
        SDF::Obj* indexed = form->PutDict("ColorSpace")->PutArray("CS0");
        indexed->PushBackName("Indexed");
        indexed->PushBackName("DeviceRGB");
        indexed->PushBackNumber(0);
        SDF::Obj* pattern = doc.CreateIndirectDict();
        pattern->PutNumber("PatternType", 2);
        form->PutDict("Pattern")->Put("P0", pattern);
        form->PutDict("ExtGState")->PutDict("G0")->PutNumber("LW", 3);
    }

    SDF::SDFDoc doc;
    SDF::Obj* field = nullptr;
    SDF::Obj* form = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Resources resources;
    SDF::Str da(data, size);
    PDF::ElementBuilderImpl element;
    try {
        PDF::DAParser parser(&resources.doc);
        parser.Parse(resources.field, element, &da, resources.form);
        element.GetGState()->GetFont();
    } catch (const Common::Exception&) {
    }
    return 0;
}
