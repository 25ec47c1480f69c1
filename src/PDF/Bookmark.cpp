/*
 * Reads and edits the outline's linked dictionaries through a handle that holds just a pointer, so
 * reads go back to the document's objects. AddChild links an item in and passes a weight to
 * UpdateCount, which climbs the "Parent" links. CopyForPages builds a pruned copy from the leaves
 * up: an item is copied once its own action or a copied child calls for it, and is joined to its
 * parent after its own subtree is finished. The walks keep a set of the items met, so a looped
 * outline cannot hold them forever.
 */
#include "PDF/Bookmark.h"

#include <set>
#include <vector>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "PDF/Action.h"
#include "SDF/DocCore.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The entry `key` when it leads to an item, else null.
SDF::Obj* Link(SDF::Obj* item, const char* key)
{
    // Stricter than GetFirstChild and GetNext, which wrap whatever entry they find: a freed object
    // or a non-dictionary counts as no link, so CopyForPages ends the chain there.
    SDF::Obj* linked = item->FindObj(key);
    return linked && !linked->IsFree() && linked->IsDict() ? linked : nullptr;
}

}  // namespace

Bookmark Bookmark::Create(SDF::SDFDoc& doc, const UString& title)
{
    Bookmark item(doc.CreateIndirectDict());
    item.SetTitle(title);
    return item;
}

bool Bookmark::IsValid() const { return mp_obj && !mp_obj->IsFree() && mp_obj->IsDict(); }

void Bookmark::CheckValid() const
{
    // clang-format off
    MVN_ASSERT(mp_obj, "mvn::PDF::Bookmark", "Invalid Bookmark");
    // clang-format on
}

UString Bookmark::GetTitle() const
{
    UString title;
    if (!mp_obj) return title;
    if (SDF::Obj* text = mp_obj->FindObj("Title")) text->GetAsPDFText(title);
    return title;
}

void Bookmark::SetTitle(const UString& title) { mp_obj->PutText(title); }

void Bookmark::GetColor(double& red, double& green, double& blue) const
{
    CheckValid();
    red = green = blue = 0;
    SDF::Obj* color = mp_obj->FindObj("C");
    if (!color) return;
    red = color->GetAt(0)->GetNumber();
    green = color->GetAt(1)->GetNumber();
    blue = color->GetAt(2)->GetNumber();
}

void Bookmark::SetColor(double red, double green, double blue)
{
    CheckValid();
    SDF::Obj* color = mp_obj->PutArray("C");
    color->PushBackNumber(red);
    color->PushBackNumber(green);
    color->PushBackNumber(blue);
}

int Bookmark::GetFlags() const
{
    CheckValid();
    SDF::Obj* flags = mp_obj->FindObj("F");
    return flags ? Common::TruncToInt32(flags->GetNumber()) : 0;
}

void Bookmark::SetFlags(int flags)
{
    CheckValid();
    mp_obj->PutNumber("F", flags);
}

SDF::Obj* Bookmark::GetAction() const
{
    CheckValid();
    if (SDF::Obj* dest = mp_obj->FindObj("Dest")) return dest;
    return mp_obj->FindObj("A");
}

// Erasing the other key keeps one target per item. A "Dest" left behind would hide a new "A",
// since GetAction looks at "Dest" first.
void Bookmark::SetAction(SDF::Obj* action)
{
    CheckValid();
    if (action->IsDict()) {
        mp_obj->Erase("Dest");
        mp_obj->Put("A", action);
    } else {
        mp_obj->Erase("A");
        mp_obj->Put("Dest", action);
    }
}

bool Bookmark::HasChildren() const
{
    CheckValid();
    return mp_obj->FindObj("First") != nullptr;
}

Bookmark Bookmark::GetFirstChild() const
{
    CheckValid();
    return Bookmark(mp_obj->FindObj("First"));
}

Bookmark Bookmark::GetNext() const
{
    CheckValid();
    return Bookmark(mp_obj->FindObj("Next"));
}

void Bookmark::AddChild(const Bookmark& child)
{
    SDF::Obj* new_node = child.mp_obj;
    // clang-format off
    MVN_ASSERT(new_node && mp_obj && mp_obj->IsIndirect(), "mvn::PDF::IMPL_MVN_BookmarkAddChild", "Invalid Bookmark");
    // A "Parent" entry marks an item as linked, so an item cannot be added a second time while it
    // still has one.
    SDF::DictIterator itr = new_node->Find("Parent");
    MVN_ASSERT(itr == new_node->DictEnd(), "mvn::PDF::IMPL_MVN_BookmarkAddChild", "Bookmark is linked to the bookmark tree");
    // clang-format on
    new_node->Put("Parent", mp_obj);
    SDF::Obj* last = mp_obj->FindObj("Last");
    if (!last) {
        mp_obj->Put("First", new_node);
        mp_obj->Put("Last", new_node);
        // UpdateCount stops at an item without "Count", so the entry has to exist before the call
        // below, or the first child would go uncounted.
        mp_obj->PutNumber("Count", 0);
    } else {
        last->Put("Next", new_node);
        new_node->Put("Prev", last);
        mp_obj->Put("Last", new_node);
    }
    int delta = 1;
    if (SDF::Obj* count = new_node->FindObj("Count")) {
        const int own = Common::TruncToInt32(count->GetNumber());
        if (own >= 0) delta = own;
    }
    UpdateCount(mp_obj, delta);
}

void Bookmark::UpdateCount(SDF::Obj* item, int delta)
{
    std::set<SDF::Obj*> seen;
    while (item && seen.insert(item).second) {
        SDF::Obj* count = item->FindObj("Count");
        if (!count) return;
        const int value = Common::TruncToInt32(count->GetNumber());
        // The magnitude grows whatever the sign: with delta 2, an open 3 becomes 5 and a closed -3
        // becomes -5. Zero counts as open. The sum is taken in double, out of reach of int
        // overflow.
        item->PutNumber("Count", value < 0 ? double(value) - delta : double(value) + delta);
        item = item->FindObj("Parent");
    }
}

bool Bookmark::CheckNoLoop(SDF::Obj* first)
{
    // `chains` holds the first items of sibling chains still to be walked, so a deep outline does
    // not deepen the call stack. An item met twice fails the check, whether through a true loop or
    // because two links lead to it.
    std::set<SDF::Obj*> seen;
    std::vector<SDF::Obj*> chains;
    if (first) chains.push_back(first);
    while (!chains.empty()) {
        SDF::Obj* item = chains.back();
        chains.pop_back();
        for (; item && Bookmark(item).IsValid(); item = item->FindObj("Next")) {
            if (!seen.insert(item).second) {
                if (SDF::ProblemLog* log = SDF::ProblemLogOf(item)) {
                    log->Add(SDF::e_needs_repair, item);
                }
                return false;
            }
            if (SDF::Obj* child = item->FindObj("First")) chains.push_back(child);
        }
    }
    return true;
}

Bookmark Bookmark::CopyForPages(const Bookmark& source,
                                const std::map<SDF::Obj*, SDF::Obj*>& page_map, SDF::SDFDoc& doc)
{
    // One level of the walk: the item, the next of its children to visit, and its copy, which
    // stays invalid until something needs it.
    struct Frame {
        SDF::Obj* item;
        SDF::Obj* next_child;
        Bookmark copy;
    };
    auto make = [&doc](Bookmark& copy) {
        if (!copy.IsValid()) copy = Create(doc, UString());
    };
    std::set<SDF::Obj*> seen{source.mp_obj};
    std::vector<Frame> stack;
    stack.push_back({source.mp_obj, Link(source.mp_obj, "First"), Bookmark()});
    Bookmark result;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child) {
            SDF::Obj* child = top.next_child;
            // Advance before the push: push_back may reallocate the stack and leave `top`
            // dangling.
            top.next_child = Link(child, "Next");
            // An item met before (a loop) is not copied again.
            if (seen.insert(child).second)
                stack.push_back({child, Link(child, "First"), Bookmark()});
            continue;
        }
        Bookmark item(top.item);
        Bookmark copy = top.copy;
        if (SDF::Obj* action = item.GetAction()) {
            Action as_action(action);
            // An action of another kind is kept whatever pages are mapped; a go-to or a bare
            // destination is kept only when its page is a key of `page_map`.
            if (action->IsDict() && as_action.GetType() != Action::e_GoTo) {
                make(copy);
                copy.SetAction(doc.ImportObj(action));
            } else {
                Destination dest = as_action.GetDest();
                if (dest.IsValid()) {
                    auto mapped = page_map.find(dest.GetPage());
                    if (mapped != page_map.end()) {
                        make(copy);
                        Destination target(Destination::Retarget(doc, dest, mapped->second));
                        copy.SetAction(Action::CreateGoto(target).GetSDFObj());
                    }
                }
            }
        }
        if (copy.IsValid()) {
            copy.SetTitle(item.GetTitle());
            // GetColor reports black for a missing "C", so copying without this test would write
            // an explicit colour that the source never had.
            if (item.GetSDFObj()->FindObj("C")) {
                double red, green, blue;
                item.GetColor(red, green, blue);
                copy.SetColor(red, green, blue);
            }
            if (item.GetSDFObj()->FindObj("F")) copy.SetFlags(item.GetFlags());
        }
        stack.pop_back();
        if (stack.empty()) {
            result = copy;
        } else if (copy.IsValid()) {
            make(stack.back().copy);
            // The child's own subtree is complete by now, so its "Count" no longer changes after
            // AddChild reads it. The parent's copy has no "Parent" yet, so the update ends there.
            // Children finish in "Next" order, which keeps the siblings' order.
            stack.back().copy.AddChild(copy);
        }
    }
    return result;
}

}  // namespace PDF
}  // namespace mvn
