/*
 * Finds a node by a depth-first search from the top-level array and derives the dotted name and
 * the parent from the path that led to it. Nothing is cached, so each GetName or GetParent call
 * searches again, while GetValue reads the leaf alone.
 */
#include "FDF/FDFField.h"

#include "Common/Limits.h"
#include "PDF/FieldWalkGuard.h"
#include "SDF/Obj.h"

namespace mvn::FDF {

namespace {

bool FindPath(SDF::Obj* node, SDF::Obj* array, std::vector<SDF::Obj*>& path,
              PDF::FieldWalkGuard& guard, int depth)
{
    if (depth >= Limits::kMaxFieldTreeDepth) return false;
    const std::size_t n = array->Size();
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* element = array->GetAt(i);
        if (!element) continue;
        // The comparison comes before the dictionary and guard tests, so those tests limit only
        // the descent into a node, not whether it can be found.
        if (element->IsSameObj(node)) {
            path.push_back(element);
            return true;
        }
        if (!element->IsDict() || !guard.EnterAny(element)) continue;
        SDF::Obj* kids = element->FindObj("Kids");
        if (kids && kids->IsArray() && FindPath(node, kids, path, guard, depth + 1)) {
            // The path grows on the way back: the leaf was pushed first, and each enclosing level
            // puts its own element in front.
            path.insert(path.begin(), element);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<SDF::Obj*> FindFDFFieldPath(SDF::Obj* node, SDF::Obj* fields)
{
    std::vector<SDF::Obj*> path;
    if (!node || !fields || !fields->IsArray()) return path;
    PDF::FieldWalkGuard guard;
    FindPath(node, fields, path, guard, 0);
    return path;
}

UString FDFField::GetName() const
{
    UString name;
    bool first = true;
    for (SDF::Obj* node : FindFDFFieldPath(mp_leaf_node, mp_root)) {
        SDF::Obj* t = node->IsDict() ? node->FindObj("T") : nullptr;
        // A node without a string "T" adds neither a part nor a dot.
        if (!t || !t->IsString()) continue;
        UString part;
        t->GetAsPDFText(part);
        if (!first) name += UString(".", UString::e_raw_bytes);
        name += part;
        first = false;
    }
    return name;
}

SDF::Obj* FDFField::GetValue() const
{
    return mp_leaf_node && mp_leaf_node->IsDict() ? mp_leaf_node->FindObj("V") : nullptr;
}

SDF::Obj* FDFField::GetParent() const
{
    const std::vector<SDF::Obj*> path = FindFDFFieldPath(mp_leaf_node, mp_root);
    return path.size() >= 2 ? path[path.size() - 2] : nullptr;
}

}  // namespace mvn::FDF
