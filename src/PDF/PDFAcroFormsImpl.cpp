/*
 * Turns a dotted field name into nodes of the form's field tree. A lookup first walks down as far
 * as the name matches and hands back the deepest node with the unmatched remainder. That pair
 * decides what follows: an empty remainder reuses the field or adds a widget to it, and anything
 * else builds the missing chain below the node, or below "Fields" when nothing matched. A field
 * merged with its only widget has to be split before it can take a second one. Tree walks share
 * one guard per search, so a node reached twice is entered once.
 */
#include "PDF/PDFAcroFormsImpl.h"

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/FieldWalkGuard.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace mvn::PDF::acroforms {

namespace {

const Unicode kDot = u'.';

// Splits `name` at its first "." into `head` and `rest` (empty without a ".").
void SplitFirst(const UString& name, UString& head, UString& rest)
{
    const std::size_t n = name.GetLength();
    const Unicode* units = name.GetBuffer();
    for (std::size_t i = 0; i < n; ++i) {
        if (units[i] == kDot) {
            head = name.SubStr(0, i);
            rest = name.SubStr(i + 1);
            return;
        }
    }
    head = name;
    rest = UString();
}

// Keeps empty parts: "a..b" gives "a", "" and "b". The result holds at least one part, which
// CreateFieldNodes relies on when it takes the last one as the terminal.
std::vector<UString> SplitAll(const UString& name)
{
    std::vector<UString> parts;
    UString rest = name;
    for (;;) {
        UString head, tail;
        SplitFirst(rest, head, tail);
        parts.push_back(head);
        // An empty tail alone does not end the loop, since a trailing "." leaves one too. For "a."
        // the head is shorter than the rest (1 against 2), so another pass adds the empty last
        // part; for "a" the lengths agree and the loop stops.
        if (tail.GetLength() == 0 && rest.GetLength() == head.GetLength()) break;
        rest = tail;
    }
    return parts;
}

// The indirect object by which `node` can be linked from another node.
SDF::Obj* Reference(SDF::Obj* node, const char* function)
{
    if (node->IsIndirect()) return node;
    // A direct-looking node may be the resolved value of an indirect object; its holder is then
    // what other nodes must refer to, provided it resolves to this same node.
    SDF::Obj* holder = node->GetHolder();
    MVN_ASSERT(holder && holder->Resolve() == node->Resolve(), function,
               "A form node that is not an indirect object cannot be linked");
    return holder;
}

// The node's "Kids" array, made (empty) when missing or not an array.
SDF::Obj* KidsOf(SDF::Obj* node)
{
    SDF::Obj* kids = node->FindObj("Kids");
    return kids && kids->IsArray() ? kids : node->PutArray("Kids");
}

// Looks through kids without "T" as well, since a named node may sit beneath them. Reaching the
// depth bound counts as finding none.
bool HasNamedDescendant(SDF::Obj* node, FieldWalkGuard& guard, int depth)
{
    if (depth >= Limits::kMaxFieldTreeDepth) return false;
    SDF::Obj* kids = node->FindObj("Kids");
    if (!kids || !kids->IsArray()) return false;
    const std::size_t n = kids->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* kid = kids->GetAt(i);
        if (!kid || !kid->IsDict() || !guard.EnterAny(kid)) continue;
        if (kid->FindObj("T") || HasNamedDescendant(kid, guard, depth + 1)) return true;
    }
    return false;
}

// A node without "T" is transparent: its kids are searched as if they stood in its place. With
// `skip_self` the starting node's own "T" is ignored, which lets a search continue below a node
// already matched.
SDF::Obj* FindNamedNodeIn(SDF::Obj* node, const UString& part, bool skip_self,
                          FieldWalkGuard& guard, int depth)
{
    if (depth >= Limits::kMaxFieldTreeDepth || !node->IsDict()) return nullptr;
    if (!skip_self) {
        if (SDF::Obj* t = node->FindObj("T")) {
            UString text;
            if (t->IsString()) t->GetAsPDFText(text);
            // A "T" that is not a string compares as empty text. Either way the kids are not
            // searched, because they belong to a longer name.
            return text == part ? node : nullptr;
        }
    }
    SDF::Obj* kids = node->FindObj("Kids");
    if (!kids || !kids->IsArray()) return nullptr;
    const std::size_t n = kids->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* kid = kids->GetAt(i);
        if (!kid || !guard.EnterAny(kid)) continue;
        if (SDF::Obj* found = FindNamedNodeIn(kid, part, false, guard, depth + 1)) return found;
    }
    return nullptr;
}

// The three button kinds share one name; InteractiveFieldCreate tells them apart by flags. Null
// stands for a type that cannot be created.
const char* FieldTypeName(Field::Type type)
{
    switch (type) {
    case Field::e_text_field: return "Tx";
    case Field::e_choice: return "Ch";
    case Field::e_signature: return "Sig";
    case Field::e_button:
    case Field::e_check_box:
    case Field::e_radio_button: return "Btn";
    default: return nullptr;
    }
}

// The "Fields" array of the document's form, made with the form when the catalog has none.
SDF::Obj* FieldsOf(SDF::SDFDoc& doc)
{
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* form = root->FindObj("AcroForm");
    if (!form) {
        form = doc.CreateIndirectDict();
        root->Put("AcroForm", form);
        form->Put("Fields", doc.CreateIndirectArray());
    }
    return form->Get("Fields").Value();
}

}  // namespace

bool IsTerminalFieldNode(SDF::Obj* node)
{
    FieldWalkGuard guard;
    // The start node is entered first, so a "Kids" link leading back to it is not followed.
    guard.EnterAny(node);
    return !HasNamedDescendant(node, guard, 0);
}

SDF::Obj* FindNamedNode(SDF::Obj* node, const UString& part, bool skip_self)
{
    if (!node) return nullptr;
    FieldWalkGuard guard;
    guard.EnterAny(node);
    return FindNamedNodeIn(node, part, skip_self, guard, 0);
}

SDF::Obj* FindFieldNode(const UString& name, SDF::SDFDoc& doc, UString& rest)
{
    UString head;
    SplitFirst(name, head, rest);
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* form = root && root->IsDict() ? root->FindObj("AcroForm") : nullptr;
    // `rest` was already cut by SplitFirst, so it is restored to the whole name for the caller to
    // create in full.
    if (!form || !form->IsDict()) {
        rest = name;
        return nullptr;
    }
    SDF::Obj* fields = form->Get("Fields").Value();
    SDF::Obj* current = nullptr;
    if (fields->IsArray()) {
        const std::size_t n = fields->Size();
        for (std::size_t i = 0; i < n && !current; ++i) {
            current = FindNamedNode(fields->GetAt(i), head, false);
        }
    }
    if (!current) {
        rest = name;
        return nullptr;
    }
    // `rest` advances only after a match. For "a.b.c" where only "a.b" exists, "b" is found and
    // `rest` becomes "c"; "c" is not found, so the node of "b" is returned with `rest` still "c".
    while (rest.GetLength() != 0) {
        UString part, tail;
        SplitFirst(rest, part, tail);
        SDF::Obj* found = FindNamedNode(current, part, true);
        if (!found) break;
        current = found;
        rest = tail;
    }
    return current;
}

SDF::Obj* CreateFieldNodes(const UString& name, SDF::Obj* parent, Field::Type type)
{
    static const char* const kFunction = "mvn::PDF::acroforms::CreateFieldNodes";
    if (name.GetLength() == 0) return parent;
    SDF::SDFDoc* doc = parent->GetDoc();
    MVN_ASSERT(doc, kFunction, "The parent belongs to no document");
    const bool parent_is_dict = parent->IsDict();
    const std::vector<UString> parts = SplitAll(name);

    SDF::Obj* first = nullptr;
    SDF::Obj* previous = nullptr;
    // Hooks a node to the one made before it. The first node only gets its "Parent" here, and none
    // under the "Fields" array, since top-level fields have no parent.
    auto link = [&](SDF::Obj* node) {
        if (previous) {
            KidsOf(previous)->PushBack(node);
            node->Put("Parent", previous);
        } else if (parent_is_dict) {
            node->Put("Parent", Reference(parent, kFunction));
        }
        if (!first) first = node;
    };
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        SDF::Obj* node = doc->CreateIndirectDict();
        link(node);
        node->PutArray("Kids");
        node->Put("T", new SDF::Str(parts[i]));
        previous = node;
    }
    const char* ft = FieldTypeName(type);
    // clang-format off
    MVN_ASSERT(ft, kFunction, "Unknown field type");
    // clang-format on
    SDF::Obj* terminal = doc->CreateIndirectDict();
    link(terminal);
    terminal->Put("T", new SDF::Str(parts.back()));
    terminal->PutName("FT", ft);

    // The new chain is attached last, so an unknown type throws before the parent's list changes.
    // For "b.c" under "a", "c" already hangs from "b" and only "b" is added to the kids of "a".
    if (parent->IsArray()) {
        parent->PushBack(first);
    } else {
        KidsOf(parent)->PushBack(first);
    }
    return terminal;
}

SDF::Obj* SplitFieldAndWidget(SDF::Obj* container, SDF::Obj* merged)
{
    static const char* const kFunction = "mvn::PDF::acroforms::SplitFieldAndWidget";
    static const char* const kFieldKeys[] = {"T",  "FT", "TU",  "TM",     "Ff", "AA", "DA",   "Q",
                                             "DS", "RV", "Opt", "MaxLen", "TI", "I",  "Lock", "SV"};
    SDF::SDFDoc* doc = merged->GetDoc();
    MVN_ASSERT(doc, kFunction, "The field belongs to no document");
    // Taken before any change, so a node that cannot be linked throws with the tree untouched.
    SDF::Obj* widget = Reference(merged, kFunction);
    SDF::Obj* field = doc->CreateIndirectDict();

    const bool in_parent = container->IsDict();
    SDF::Obj* array = in_parent ? KidsOf(container) : container;
    bool placed = false;
    const std::size_t n = array->Size();
    // The field takes over the widget's slot, which keeps the order of its siblings; it is
    // appended only when the array does not list the widget.
    for (std::size_t i = 0; i < n && !placed; ++i) {
        SDF::Obj* element = array->GetAt(i);
        if (element && element->IsSameObj(widget)) {
            array->Replace(i, field);
            placed = true;
        }
    }
    if (!placed) array->PushBack(field);
    if (in_parent) field->Put("Parent", Reference(container, kFunction));

    field->PutArray("Kids")->PushBack(widget);
    merged->Put("Parent", field);
    // Each value is cloned before its key is erased from the widget. Moving "T" matters most: the
    // widget becomes an unnamed kid, so the field stays terminal and is found by its name.
    for (const char* key : kFieldKeys) {
        if (SDF::Obj* value = merged->FindObj(key)) {
            field->PutClone(key, value);
            merged->Erase(key);
        }
    }
    return field;
}

Field InteractiveFieldCreate(SDF::SDFDoc& doc, const UString& name, Field::Type type, bool* split)
{
    static const char* const kFunction = "mvn::PDF::acroforms::InteractiveFieldCreate";
    bool did_split = false;
    UString rest;
    SDF::Obj* root = FindFieldNode(name, doc, rest);
    SDF::Obj* result = nullptr;
    if (root && rest.GetLength() == 0) {
        // clang-format off
        MVN_ASSERT(IsTerminalFieldNode(root), kFunction, "An existing field of the same type already has this name");
        Field existing(root);
        MVN_ASSERT(type == existing.GetType(), kFunction, "An existing field with the same name has a differet type");
        // clang-format on
        const bool has_kids = root->FindObj("Kids") != nullptr;
        const bool has_subtype = root->FindObj("Subtype") != nullptr;
        // CreateFieldNodes makes a terminal with neither key, so asking again for such a field
        // returns the same node instead of adding a widget.
        if (!has_kids && !has_subtype) {
            result = root;
        } else {
            SDF::Obj* field_node = root;
            // "Subtype" without "Kids" means field and widget are one dictionary. A top-level one
            // has no "Parent" and is listed in "Fields".
            if (!has_kids) {
                SDF::Obj* container = root->FindObj("Parent");
                if (!container) container = FieldsOf(doc);
                field_node = SplitFieldAndWidget(container, root);
                did_split = true;
            }
            // The further widget gets no "T" or "FT" of its own; it reaches them through "Parent".
            SDF::Obj* widget = doc.CreateIndirectDict();
            widget->Put("Parent", Reference(field_node, kFunction));
            KidsOf(field_node)->PushBack(widget);
            result = widget;
        }
    } else if (root) {
        // clang-format off
        MVN_ASSERT(!IsTerminalFieldNode(root), kFunction, "An existing field of the same type already has this name");
        // clang-format on
        result = CreateFieldNodes(rest, root, type);
    } else {
        result = CreateFieldNodes(name, FieldsOf(doc), type);
    }

    Field field(result);
    // Both flags are written for each button kind, so that no earlier setting contradicts the
    // type. A split skips this, as the new field node has taken over the existing "Ff".
    if (!did_split) {
        switch (type) {
        case Field::e_button:
            field.SetFlag(Field::e_pushbutton_flag, true);
            field.SetFlag(Field::e_radio_flag, false);
            break;
        case Field::e_check_box:
            field.SetFlag(Field::e_pushbutton_flag, false);
            field.SetFlag(Field::e_radio_flag, false);
            break;
        case Field::e_radio_button:
            field.SetFlag(Field::e_pushbutton_flag, false);
            field.SetFlag(Field::e_radio_flag, true);
            break;
        default: break;
        }
    }
    // Written only on success; when an error is thrown the caller's variable keeps its value.
    if (split) *split = did_split;
    return field;
}

}  // namespace mvn::PDF::acroforms
