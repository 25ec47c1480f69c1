#include "PDF/Action.h"

#include <cstring>
#include <memory>
#include <optional>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/OCG/Config.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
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
            // Targets named by field name are met only in documents with a form; fields are
            // looked up by name once the form layer provides them. Until then a name finds
            // no field, which ends the walk.
            return;
        }
    }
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
