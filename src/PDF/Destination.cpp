/*
 * Resolves destinations and reads their parts. ResolveNamed reduces a string or name to an array
 * or dictionary, which a Destination can then wrap. IsValid tests its form and turns exceptions
 * into false; GetFitType and GetPage rely on that form when they read elements 1 and 0 of the
 * array GetExplicitDestObj finds. Retarget builds a similar array with another page in front.
 */
#include "PDF/Destination.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Common/Exception.h"
#include "PDF/PageIterator.h"
#include "SDF/NTreeNode.h"
#include "SDF/NameTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// Listed in the order of FitType, because GetFitType casts the index to it: "FitR" is at index 4
// and gives e_FitR.
constexpr const char* kFitNames[] = {"XYZ",  "Fit",  "FitH",  "FitV",
                                     "FitR", "FitB", "FitBH", "FitBV"};

SDF::Obj* ArrayOrDict(SDF::Obj* value)
{
    return value && (value->IsArray() || value->IsDict()) ? value : nullptr;
}

}  // namespace

bool Destination::IsValid() const
{
    if (!mp_obj || mp_obj->IsFree()) return false;
    try {
        SDF::Obj* array = mp_obj;
        if (!array->IsArray()) {
            if (!array->IsDict()) return false;
            array = array->FindObj("D");
        }
        if (!array || !array->IsArray() || array->Size() <= 1) return false;
        SDF::Obj* page = array->GetAt(0);
        if (!page->IsNumber() && !page->IsDict()) return false;
        return array->GetAt(1)->IsName();
    } catch (const Common::Exception&) {
        return false;
    }
}

SDF::Obj* Destination::GetExplicitDestObj() const
{
    // clang-format off
    MVN_ASSERT(mp_obj, "mvn::PDF::IMPL_MVN_DestinationGetExplicitDestObj", "The Destination is not valid");
    // clang-format on
    if (mp_obj->IsArray()) return mp_obj;
    return mp_obj->Get("D").Value();
}

Destination::FitType Destination::GetFitType() const
{
    const char* name = GetExplicitDestObj()->GetAt(1)->GetName();
    for (int type = 0; type < static_cast<int>(std::size(kFitNames)); ++type) {
        if (std::strcmp(name, kFitNames[type]) == 0) return static_cast<FitType>(type);
    }
    return e_Fit;
}

SDF::Obj* Destination::GetPage() const
{
    SDF::Obj* first = GetExplicitDestObj()->GetAt(0);
    if (!first->IsFree() && first->IsNumber() && first->GetDoc()) {
        // Page numbers beyond what a page iterator counts name no page.
        const double n = std::trunc(first->GetNumber());
        // Keeps the cast and the + 1 below within int: the largest n let through, 2147483646, asks
        // for page 2147483647. A stored 2.7 has been cut to 2 and means page 3.
        if (n >= 0 && n < static_cast<double>(INT_MAX)) {
            SDF::Obj* pages = first->GetDoc()->GetRoot()->FindObj("Pages");
            if (pages && pages->IsDict()) {
                PageIterator it(pages, static_cast<int>(n) + 1);
                // Page number 0 marks an iterator that found no page. The stored number is
                // returned then, so callers must be ready for a result that is no dictionary.
                if (it.GetPageNumber() != 0) return it->GetSDFObj();
            }
        }
    }
    return first;
}

SDF::Obj* Destination::ResolveNamed(SDF::Obj* obj)
{
    if (!obj) return nullptr;
    if (obj->IsString()) {
        SDF::SDFDoc* doc = obj->GetDoc();
        if (!doc) return nullptr;
        SDF::Obj* names = doc->GetRoot()->FindObj("Names");
        if (!names || !names->IsDict()) return nullptr;
        SDF::Obj* dests = names->FindObj("Dests");
        if (!dests || !dests->IsDict()) return nullptr;
        // The key goes in with its length, as a PDF string may contain zero bytes.
        SDF::NameTree tree(dests);
        SDF::NTreeNode found = tree.GetIterator(obj->GetBuffer(), obj->Size());
        if (found.IsEnd()) return nullptr;
        return ArrayOrDict(found.Value());
    }
    if (obj->IsName()) {
        SDF::SDFDoc* doc = obj->GetDoc();
        if (!doc) return nullptr;
        SDF::Obj* dests = doc->GetRoot()->FindObj("Dests");
        if (!dests || !dests->IsDict()) return nullptr;
        // Resolved one step only: a value that is itself a name or string gives null.
        return ArrayOrDict(dests->FindObj(obj->GetName()));
    }
    return ArrayOrDict(obj);
}

// Writes the values anew instead of linking the old elements, so the new array shares none of them
// and the source stays unchanged. From [old /XYZ 0 700 null] comes [page /XYZ 0 700 null].
SDF::Obj* Destination::Retarget(SDF::SDFDoc& doc, const Destination& dest, SDF::Obj* page)
{
    SDF::Obj* explicit_dest = dest.GetExplicitDestObj();
    SDF::Obj* array = doc.CreateIndirectArray();
    array->PushBack(page);
    const std::size_t size = explicit_dest->Size();
    for (std::size_t i = 1; i < size; ++i) {
        SDF::Obj* element = explicit_dest->GetAt(i);
        if (element->IsNumber()) {
            array->PushBackNumber(element->GetNumber());
        } else if (element->IsName()) {
            array->PushBackName(element->GetName());
        } else if (element->IsNull()) {
            array->PushBackNull();
        }
    }
    return array;
}

}  // namespace PDF
}  // namespace mvn
