#include "PDF/Action.h"

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "FDF/FDFDoc.h"
#include "Filters/Filter.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/FileSpec.h"
#include "PDF/OCG/Config.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The Hidden annotation flag.
constexpr int kHiddenFlag = 2;

void SetHidden(SDF::Obj* annot, bool hide)
{
    if (!annot || !annot->IsDict()) return;
    SDF::Obj* flags = annot->FindObj("F");
    int value = flags && flags->IsNumber() ? Common::TruncToInt32(flags->GetNumber()) : 0;
    value = hide ? (value | kHiddenFlag) : (value & ~kHiddenFlag);
    annot->PutNumber("F", value);
}

// The node of a field that carries its name: the iterator stops at the widgets of a field with
// widget kids, and the field is the nearest node above with "T" (the widget itself when it is
// merged with its field). Null when there is none within the depth bound or the chain loops.
SDF::Obj* NamedNodeOf(SDF::Obj* node)
{
    for (int depth = 0; node && node->IsDict() && depth < Limits::kMaxFieldTreeDepth; ++depth) {
        if (node->FindObj("T")) return node;
        node = node->FindObj("Parent");
    }
    return nullptr;
}

// Sets or clears the Hidden flag of the widgets of the field named `name`. False when the form
// has no such field.
bool HideField(SDF::SDFDoc& doc, const UString& name, bool hide)
{
    FieldIterator found = PDFDoc::GetField(doc, name);
    if (found == FieldIterator()) return false;
    SDF::Obj* field = NamedNodeOf(found->GetSDFObj());
    if (!field) field = found->GetSDFObj();
    SDF::Obj* subtype = field->FindObj("Subtype");
    if (subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "Widget") == 0) {
        SetHidden(field, hide);
        return true;
    }
    SDF::Obj* kids = field->FindObj("Kids");
    if (!kids || !kids->IsArray()) return true;
    const std::size_t count = kids->Size();
    for (std::size_t i = 0; i < count; ++i) {
        SDF::Obj* kid = kids->GetAt(i);
        if (!kid || kid->IsNull()) continue;
        try {
            if (Annot(kid).GetType() == Annot::e_unknown) continue;
        } catch (const Common::Exception&) {
            continue;  // not an annotation dictionary
        }
        SetHidden(kid, hide);
    }
    return true;
}

}  // namespace

bool Action::IsValid() const { return mp_obj && !mp_obj->IsFree(); }

Action::Type Action::GetType() const
{
    // clang-format off
    MVN_ASSERT(mp_obj, "mvn::PDF::IMPL_MVN_ActionGetType", "Invalid Action");
    // clang-format on
    if (!mp_obj->IsDict()) return e_GoTo;
    const char* name = mp_obj->Get("S").Value()->GetName();
    return static_cast<Type>(SimpleEnumMapper::GetType(name, ActionTypeNames()));
}

Destination Action::GetDest() const
{
    if (!mp_obj) return Destination();
    if (!mp_obj->IsDict()) return Destination(mp_obj);
    if (GetType() != e_GoTo) return Destination();
    SDF::Obj* d = mp_obj->FindObj("D");
    return Destination(d ? Destination::ResolveNamed(d) : nullptr);
}

Action Action::CreateGoto(const Destination& dest)
{
    SDF::Obj* explicit_dest = dest.GetExplicitDestObj();
    SDF::Obj* action = explicit_dest->GetDoc()->CreateIndirectDict();
    action->PutName("S", "GoTo");
    // A direct array stays with its owner; the action gets its own copy.
    action->PutClone("D", explicit_dest);
    return Action(action);
}

void Action::Execute(OCG::Context* context)
{
    const Type type = GetType();
    if (!mp_obj->GetDoc()) return;
    switch (type) {
    case e_Hide: ExecuteHide(); break;
    case e_ResetForm: ExecuteResetForm(); break;
    case e_ImportData: ExecuteImportData(); break;
    case e_SetOCGState: ExecuteSetOCGState(context); break;
    default: break;
    }
}

void Action::ExecuteHide()
{
    bool hide = true;
    SDF::Obj* h = mp_obj->FindObj("H");
    if (h && h->IsBool()) hide = h->GetBool();
    SDF::Obj* targets = mp_obj->FindObj("T");
    if (!targets) return;
    const std::size_t count = targets->IsArray() ? targets->Size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        SDF::Obj* target = targets->IsArray() ? targets->GetAt(i) : targets;
        if (target->IsDict()) {
            SetHidden(target, hide);
        } else if (target->IsString()) {
            UString name;
            target->GetAsPDFText(name);
            // A name that finds no field ends the walk.
            if (!HideField(*mp_obj->GetDoc(), name, hide)) return;
        }
    }
}

void Action::ExecuteResetForm()
{
    bool include = true;
    SDF::Obj* flags = mp_obj->FindObj("Flags");
    // With the exclude flag "Fields" names the fields to leave alone.
    if (flags && flags->IsNumber() && flags->GetNumber() > 0.1) include = false;
    std::set<UString> names;
    SDF::Obj* fields = mp_obj->FindObj("Fields");
    if (fields && fields->IsArray()) {
        const std::size_t count = fields->Size();
        for (std::size_t i = 0; i < count; ++i) {
            SDF::Obj* element = fields->GetAt(i);
            if (element->IsString()) {
                UString name;
                element->GetAsPDFText(name);
                names.insert(name);
            } else if (element->IsDict()) {
                names.insert(Field(element).GetName());
            }
        }
    }
    for (FieldIterator it = FieldIterator::Begin(*mp_obj->GetDoc()), end; it != end; ++it) {
        if (!names.empty() && (names.count(it->GetName()) != 0) != include) continue;
        try {
            SDF::Obj* dv = it->GetDefaultValue();
            it->SetValue(dv ? dv->Clone() : nullptr);
            it->RefreshAppearance();
        } catch (const Common::Exception&) {
            // A field that cannot take its default (no type, a damaged appearance) is passed
            // over; the others are still reset.
        }
    }
}

void Action::ExecuteImportData()
{
    // The file comes from the document: only one inside the document's own folder is read,
    // and a file that is missing is an error naming it.
    std::unique_ptr<Filters::Filter> data = FileSpec(mp_obj->FindObj("F")).GetFileDataInDocFolder();
    FDF::FDFDoc fdf(data.release());
    // Every value is set and every field set is regenerated; one whose appearance cannot be
    // generated keeps the one it had, and the first such is told.
    const std::vector<PDFDoc::FieldAppearanceFailure> failed =
        PDFDoc::FDFMerge(*mp_obj->GetDoc(), fdf.GetSDFDoc());
    if (!failed.empty())
        throw Common::Exception(failed.front().message.c_str(), "", __LINE__, __FILE__,
                                "mvn::PDF::Action::ExecuteImportData");
}

void Action::ExecuteSetOCGState(OCG::Context* context)
{
    SDF::Obj* state = mp_obj->FindObj("State");
    if (!state || !state->IsArray()) return;
    std::optional<OCG::Context> own;
    if (!context) {
        SDF::SDFDoc* doc = mp_obj->GetDoc();
        SDF::Obj* props = doc->GetRoot()->FindObj("OCProperties");
        SDF::Obj* config = props && props->IsDict() ? props->FindObj("D") : nullptr;
        // A document without a default configuration has no groups to switch.
        if (!config || !config->IsDict()) return;
        own.emplace(OCG::Config(config));
        context = &*own;
    }
    enum class Mode { none, on, off, toggle } mode = Mode::none;
    const std::size_t size = state->Size();
    for (std::size_t i = 0; i < size; ++i) {
        SDF::Obj* element = state->GetAt(i);
        if (element->IsName()) {
            const char* name = element->GetName();
            if (std::strcmp(name, "ON") == 0) {
                mode = Mode::on;
            } else if (std::strcmp(name, "OFF") == 0) {
                mode = Mode::off;
            } else if (std::strcmp(name, "Toggle") == 0) {
                mode = Mode::toggle;
            } else {
                return;
            }
        } else if (element->IsDict() && mode != Mode::none) {
            bool on = false;
            if (!context->FindGroupState(element, on)) continue;
            const bool next = mode == Mode::on ? true : mode == Mode::off ? false : !on;
            context->SetGroupState(OCG::Group(element), next);
        }
    }
}

}  // namespace PDF
}  // namespace mvn
