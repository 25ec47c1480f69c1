#include "PDF/ContentRewrite.h"

#include "Common/Exception.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Page.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The page's resources into the writer's new dictionary: categories become new dictionaries
// with the same entries (an indirect entry as itself, a direct one copied), other entries are
// copied.
void CopyResources(SDF::Obj* from, SDF::Obj* to)
{
    if (from == nullptr || !from->IsDict()) return;
    for (auto it = from->DictBegin(), end = from->DictEnd(); it != end; ++it) {
        SDF::Obj* value = it.Value();
        if (value == nullptr) continue;
        const char* key = it.Key()->GetName();
        if (value->IsDict()) {
            SDF::Obj* category = to->PutDict(key);
            for (auto e = value->DictBegin(), e_end = value->DictEnd(); e != e_end; ++e) {
                if (e.Value()) category->PutClone(e.Key()->GetName(), e.Value());
            }
        } else {
            to->PutClone(key, value);
        }
    }
}

}  // namespace

SDF::Obj* RewritePageContent(const Page& page, ElementReader& reader, ElementWriter& writer,
                             const std::function<void(Element&)>& observe)
{
    SDF::Obj* page_dict = page.IsValid() ? page.GetSDFObj() : nullptr;
    SDF::SDFDoc* doc = page_dict ? page_dict->GetDoc() : nullptr;
    MVN_ASSERT(doc, "mvn::PDF::RewritePageContent", "The page is not valid");
    writer.Begin(*doc);
    SDF::Obj* resources = writer.GetImpl()->GetResources();
    CopyResources(page.FindInheritableAttribute("Resources"), resources);

    reader.Begin(page);
    for (;;) {
        Element* element = nullptr;
        try {
            element = reader.Next();
        } catch (const Common::Exception&) {
            continue;  // the operator is lost; reading goes on after it
        }
        if (element == nullptr) break;
        try {
            writer.WriteElement(*element);
        } catch (const Common::Exception&) {
            // An element the writer cannot take (an inline image whose colour space cannot be
            // made) is left out, as drawing leaves it out.
            continue;
        }
        if (observe) observe(*element);
    }
    reader.End();

    SDF::Obj* stream = writer.End();
    page_dict->Put("Contents", stream);
    page_dict->Put("Resources", resources);
    return stream;
}

}  // namespace PDF
}  // namespace mvn
