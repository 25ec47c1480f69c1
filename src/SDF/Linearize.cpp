// The object ordering of a linearized save (mvn::SDF::SDFLinarDoc::LinearizeObjects) and the
// walkers it numbers objects with.
//
// Numbering an object moves its entry into the next free slot of the object table, so at any
// moment the slots 1 to counter - 1 hold the objects numbered so far, in the order in which
// they were numbered, and every other object has a number of at least counter. The ordering
// numbers the linearization dictionary, the catalog and the document-level entries, the first
// page and its objects, then every other page with its own objects, the objects several pages
// share, and the rest; with object streams, non-stream objects gather in groups that become
// object streams. A final pass moves the ranges into the layout of the file, where the first
// page's section comes last in number order and the hint stream is the highest number.
//
// Which part an object goes to is what a reader of the file works out from the objects it
// finds: the outline's objects are the outline's, whatever else uses them; the entries needed
// to open the document come next; then the first page's objects; an object of a later page is
// that page's own only when nothing else uses it (not another page, the structure tree, the
// optional content or the name tree). Reaching an object means what the written file says: a
// page object is reached by no walk (a page's own walk starts at it and leaves out its Parent
// and its thumbnail), whereas page-tree nodes, the catalog and whatever else an annotation's
// Parent may name are reached like any other object; a dictionary entry that names a null
// object reaches nothing.
//
// Every walker keeps its own stack (last in, first out), so deep object graphs do not
// recurse, and remembers the entries it has pushed by identity.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "SDF/Array.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/LinearizeDetail.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/Stream.h"

namespace mvn {
namespace SDF {
namespace lindetail {

namespace {

// A free entry reached through a reference becomes an in-use null object.
void FreeFix(Indirect& entry)
{
    entry.SetObj(new Null(), true);
    entry.SetField1(Indirect::e_in_file);
    entry.SetChanged(true);
}

bool NameIs(Obj* value, const char* name)
{
    return value && value->IsName() && std::strcmp(value->GetName(), name) == 0;
}

// Page objects and page-tree nodes: thumbnails never copy or enter them.
bool IsPageNode(Obj* target)
{
    if (!target || !target->IsDict()) {
        return false;
    }
    Obj* type = target->FindObj("Type");
    return NameIs(type, "Page") || NameIs(type, "Pages");
}

// Page objects: no walk enters them but the page's own.
bool IsPage(Obj* target)
{
    return target && target->IsDict() && NameIs(target->FindObj("Type"), "Page");
}

// The entries of a page dictionary that the page's own walk follows: not the thumbnail, which
// (with what it uses) has a part of its own, and not Parent, the page tree above the page.
bool IsPageUseKey(const char* key)
{
    return std::strcmp(key, "Thumb") != 0 && std::strcmp(key, "Parent") != 0;
}

Obj* IndirectValue(Obj* dict, const char* key)
{
    Obj* value = dict ? dict->FindObj(key) : nullptr;
    return value && value->IsIndirect() ? value : nullptr;
}

// Whether a walk that places objects into the parts of the file goes on into a reference: not
// into a page object. A page-tree node is an object like any other (an annotation whose Parent
// names one uses it, and through its Kids every node below). A free entry becomes a null
// object first.
bool Reaches(Indirect& entry)
{
    if (entry.IsFree() && entry.GetObjNum() != 0) {
        FreeFix(entry);
    }
    return !entry.IsFree() && !IsPage(entry.Load());
}

// A dictionary value that names a null object: it reads as no entry at all, so a reader of the
// file does not count the object as one the dictionary uses (an array element it does count).
bool IsNullEntry(Obj* value)
{
    if (!value || !value->IsIndirect()) {
        return false;
    }
    auto& entry = static_cast<Indirect&>(*value);
    if (entry.IsFree()) {
        return entry.GetObjNum() != 0;
    }
    return entry.Load()->IsNull();
}

// A walk of what values reach, the way the parts of the file count it: dictionary values that
// name null objects are passed over.
class PartWalker : public ContainerVisitor {
public:
    void VisitDict(Dict& obj) override
    {
        PreVisit(obj);
        VisitValues(obj);
    }

    void VisitStream(Stream& obj) override
    {
        PreVisit(obj);
        VisitValues(*obj.GetDict());
    }

private:
    void VisitValues(Dict& dict)
    {
        for (DictIterator it = dict.DictBegin(), end = dict.DictEnd(); it != end; ++it) {
            if (it->second && !IsNullEntry(it->second)) {
                it->second->Accept(*this);
            }
        }
    }
};

// Numbers, in the order of discovery, every object a value reaches that is neither numbered
// nor marked; passes through numbered and marked ones.
class ObjLinVisitor : public PartWalker {
public:
    ObjLinVisitor(DocImpl& doc, std::uint32_t& counter, GroupList* groups)
        : m_doc(doc), m_counter(counter), mp_groups(groups)
    {
    }

    void VisitIndirect(Indirect& entry) override { Number(entry); }

    bool ProcessNext()
    {
        if (m_stack.empty()) {
            return false;
        }
        Indirect* entry = m_stack.back();
        m_stack.pop_back();
        entry->Load()->Accept(*this);
        return true;
    }

    // Walks a dictionary value.
    void Walk(Obj* value)
    {
        if (!value || IsNullEntry(value)) {
            return;
        }
        value->Accept(*this);
        while (ProcessNext()) {
        }
    }

protected:
    void Number(Indirect& entry)
    {
        if (!Reaches(entry)) {
            return;
        }
        if (entry.GetObjNum() >= m_counter && !entry.IsMarked()) {
            Renumber(&entry, m_doc, mp_groups, m_counter);
        }
        if (m_seen.insert(&entry).second) {
            m_stack.push_back(&entry);
        }
    }

private:
    DocImpl& m_doc;
    std::uint32_t& m_counter;
    GroupList* mp_groups;
    std::vector<Indirect*> m_stack;
    std::unordered_set<Indirect*> m_seen;
};

// Walks a page's resources in two passes: images and font programs only in pass 1, so that a
// page's small resources come before its content streams and its large ones after them.
class ResourceLinVisitor : public ObjLinVisitor {
public:
    ResourceLinVisitor(DocImpl& doc, std::uint32_t& counter, GroupList* groups, int pass)
        : ObjLinVisitor(doc, counter, groups), m_pass(pass)
    {
    }

    void VisitIndirect(Indirect& entry) override
    {
        if (entry.IsFree()) {
            Number(entry);
            return;
        }
        if (m_pass == 0 && IsLarge(entry.Load())) {
            return;
        }
        Number(entry);
    }

    static bool IsLarge(Obj* target)
    {
        if (!target->IsStream()) {
            return false;
        }
        Obj* subtype = target->FindObj("Subtype");
        if (subtype && subtype->IsName()) {
            for (const char* name : {"Image", "Type1C", "CIDFontType0C", "OpenType"}) {
                if (std::strcmp(subtype->GetName(), name) == 0) {
                    return true;
                }
            }
            return false;
        }
        return target->FindObj("Length1") != nullptr;
    }

private:
    int m_pass;
};

// Gathers the objects of a page thumbnail and makes them private to it: references inside
// are replaced by copies (streams by new indirect copies, other objects by direct copies), so
// that a thumbnail never shares objects with page content. Copies made during the walk are
// private already and are not copied again (which also ends the walk on cyclic graphs).
class ThumbVisitor : public ContainerVisitor {
public:
    ThumbVisitor(DocImpl& doc, std::set<Indirect*>& thumb_set, std::vector<Indirect*>& thumbs,
                 std::uint32_t lowest, std::uint32_t copies_from)
        : m_doc(doc),
          m_thumb_set(thumb_set),
          m_thumbs(thumbs),
          m_lowest(lowest),
          m_copies_from(copies_from)
    {
    }

    void VisitIndirect(Indirect& entry) override
    {
        if (entry.GetObjNum() < m_lowest) {
            return;
        }
        if (entry.IsFree()) {
            FreeFix(entry);
            return;
        }
        if (IsPageNode(entry.Load()) || entry.IsMarked()) {
            return;
        }
        if (m_thumb_set.insert(&entry).second) {
            m_thumbs.push_back(&entry);
        }
        entry.SetMark(true);
        m_stack.push_back(&entry);
    }

    void VisitArray(Array& obj) override
    {
        Obj& arr = obj;
        const std::size_t n = arr.Size();
        for (std::size_t i = 0; i < n; ++i) {
            if (Obj* copy = CopyOf(arr.GetAt(i))) {
                arr.Replace(i, copy);
            }
        }
        ContainerVisitor::VisitArray(obj);
    }

    void VisitDict(Dict& obj) override
    {
        CopyValues(obj);
        ContainerVisitor::VisitDict(obj);
    }

    void VisitStream(Stream& obj) override
    {
        CopyValues(*obj.GetDict());
        ContainerVisitor::VisitStream(obj);
    }

    void Walk(Obj* value)
    {
        value->Accept(*this);
        while (!m_stack.empty()) {
            Indirect* entry = m_stack.back();
            m_stack.pop_back();
            entry->Load()->Accept(*this);
        }
    }

private:
    // A private copy for a reference, or null to keep the element.
    Obj* CopyOf(Obj* element)
    {
        if (!element || !element->IsIndirect() || element->IsFree() ||
            element->GetObjNum() >= m_copies_from) {
            return nullptr;
        }
        Obj* target = element->Resolve();
        if (!target || IsPageNode(target)) {
            return nullptr;
        }
        if (target->IsStream()) {
            return m_doc.ImportObj(element);
        }
        return target->Clone();
    }

    void CopyValues(Obj& dict)
    {
        std::vector<std::pair<std::string, Obj*>> copies;
        for (DictIterator it = dict.DictBegin(), end = dict.DictEnd(); it != end; ++it) {
            if (Obj* copy = CopyOf(it.Value())) {
                copies.emplace_back(it.Key()->GetName(), copy);
            }
        }
        for (auto& [key, copy] : copies) {
            dict.Put(key.c_str(), copy);
        }
    }

    DocImpl& m_doc;
    std::set<Indirect*>& m_thumb_set;
    std::vector<Indirect*>& m_thumbs;
    std::uint32_t m_lowest;
    std::uint32_t m_copies_from;
    std::vector<Indirect*> m_stack;
};

// The objects a value reaches, each once, in the order of discovery.
class Reach : public PartWalker {
public:
    void VisitIndirect(Indirect& e) override
    {
        if (Reaches(e) && m_seen.insert(&e).second) {
            m_found.push_back(&e);
            m_stack.push_back(&e);
        }
    }

    // Walks a dictionary value.
    void Walk(Obj* value)
    {
        if (IsNullEntry(value)) {
            return;
        }
        value->Accept(*this);
        while (!m_stack.empty()) {
            Indirect* entry = m_stack.back();
            m_stack.pop_back();
            entry->Load()->Accept(*this);
        }
    }

    std::vector<Indirect*>& Found() { return m_found; }

private:
    std::vector<Indirect*> m_stack;
    std::vector<Indirect*> m_found;
    std::unordered_set<Indirect*> m_seen;
};

// Who uses each object, found the way a reader of the linearized file finds it: what each page
// reaches (its thumbnail and the tree above it left out), what the outline reaches, and what the
// other entries of the catalog (the page tree's nodes among them) and of the trailer reach: a
// page-tree node a page reaches is never that page's own. The parts of the file follow from
// it: the outline's objects are the outline's whoever else uses them; an object that pages
// after the first use is one page's own only when nothing else uses it, and shared when
// several pages do.
class UsageMap {
public:
    struct Use {
        std::uint32_t later_pages = 0;  // pages after the first that reach it
        bool outline = false;
        bool other = false;  // another entry of the catalog or the trailer reaches it
    };

    UsageMap(const std::vector<Indirect*>& pages, Obj* catalog, Obj* trailer)
    {
        m_page_objects.resize(pages.size());
        for (std::size_t p = 1; p < pages.size(); ++p) {
            Obj* dict = pages[p]->Load();
            Reach reach;
            for (DictIterator it = dict->DictBegin(), end = dict->DictEnd(); it != end; ++it) {
                if (it.Value() && IsPageUseKey(it.Key()->GetName())) {
                    reach.Walk(it.Value());
                }
            }
            for (Indirect* e : reach.Found()) {
                ++m_uses[e].later_pages;
            }
            m_page_objects[p] = std::move(reach.Found());
        }
        for (DictIterator it = catalog->DictBegin(), end = catalog->DictEnd(); it != end; ++it) {
            const char* key = it.Key()->GetName();
            if (!it.Value() || IsOpenDocumentKey(key)) {
                // The open-document entries are placed before the first page, whoever else
                // uses them.
                continue;
            }
            Reach reach;
            reach.Walk(it.Value());
            const bool outline = std::strcmp(key, "Outlines") == 0;
            for (Indirect* e : reach.Found()) {
                (outline ? m_uses[e].outline : m_uses[e].other) = true;
            }
            if (outline) {
                m_outline = std::move(reach.Found());
            }
        }
        for (DictIterator it = trailer->DictBegin(), end = trailer->DictEnd(); it != end; ++it) {
            const char* key = it.Key()->GetName();
            if (it.Value() && std::strcmp(key, "Root") != 0 && std::strcmp(key, "Encrypt") != 0) {
                Reach reach;
                reach.Walk(it.Value());
                for (Indirect* e : reach.Found()) {
                    m_uses[e].other = true;
                }
            }
        }
    }

    // The entries of the catalog that a reader needs to open the document.
    static bool IsOpenDocumentKey(const char* key)
    {
        for (const char* k :
             {"ViewerPreferences", "PageMode", "Threads", "OpenAction", "AcroForm"}) {
            if (std::strcmp(key, k) == 0) {
                return true;
            }
        }
        return false;
    }

    const Use& Of(Indirect* e) const
    {
        static const Use none;
        auto it = m_uses.find(e);
        return it == m_uses.end() ? none : it->second;
    }
    // What page `p` (after the first) reaches, in the order of discovery.
    const std::vector<Indirect*>& PageObjects(std::size_t p) const { return m_page_objects[p]; }
    // What the outline reaches.
    const std::vector<Indirect*>& OutlineObjects() const { return m_outline; }

private:
    std::unordered_map<Indirect*, Use> m_uses;
    std::vector<std::vector<Indirect*>> m_page_objects;
    std::vector<Indirect*> m_outline;
};

// Finds the thumbnails, the shared objects (those that several pages after the first use,
// outside the first page's section and the outline) and, per page, the shared and first-page
// objects it uses. Numbers nothing. Marks every shared object, and every object that a page
// after the first uses but does not own (another entry of the document uses it too; these are
// listed in `not_owned`), so that the page walks pass over them.
void FindSharedObjects(DocImpl& doc, LinInfo& info, const std::vector<Indirect*>& pages,
                       const UsageMap& usage, const std::set<Indirect*>& first_page_set,
                       std::uint32_t hint_num, std::vector<Indirect*>& not_owned)
{
    const auto copies_from = static_cast<std::uint32_t>(doc.XRefSize());
    for (Indirect* page : pages) {
        const std::size_t thumbs_before = info.m_thumb_set.size();
        if (Obj* thumb = page->Load()->FindObj("Thumb")) {
            ThumbVisitor(doc, info.m_thumb_set, info.m_thumbs, hint_num + 1, copies_from)
                .Walk(thumb);
        }
        info.m_thumb_counts.push_back(
            static_cast<std::uint32_t>(info.m_thumb_set.size() - thumbs_before));
    }
    std::unordered_set<Indirect*> shared, passed;
    for (std::size_t p = 1; p < pages.size(); ++p) {
        for (Indirect* e : usage.PageObjects(p)) {
            if (e->GetObjNum() <= hint_num || first_page_set.count(e) ||
                info.m_thumb_set.count(e)) {
                continue;
            }
            const UsageMap::Use& use = usage.Of(e);
            if (use.outline) {
                continue;
            }
            if (use.later_pages >= 2) {
                if (shared.insert(e).second) {
                    info.m_shared.push_back(e);
                    e->SetMark(true);
                }
            } else if (use.other && passed.insert(e).second) {
                not_owned.push_back(e);
                e->SetMark(true);
            }
        }
    }
    info.m_page_shared.resize(pages.size());
    for (std::size_t p = 1; p < pages.size(); ++p) {
        for (Indirect* e : usage.PageObjects(p)) {
            if (first_page_set.count(e) || shared.count(e)) {
                info.m_page_shared[p].insert(e);
            }
        }
    }
}

// Numbers every object the trailer reaches that nothing numbered or grouped yet.
class RemainingObjLinearizer : public ContainerVisitor {
public:
    RemainingObjLinearizer(DocImpl& doc, std::uint32_t& counter,
                           const std::unordered_set<Indirect*>& members, GroupList* groups)
        : m_doc(doc), m_counter(counter), m_members(members), mp_groups(groups)
    {
        doc.ClearMarks();
    }

    void VisitIndirect(Indirect& e) override
    {
        if (e.GetObjNum() != 0 && e.IsFree()) {
            FreeFix(e);
            return;
        }
        if (e.IsMarked()) {
            return;
        }
        if (!m_members.count(&e)) {
            Renumber(&e, m_doc, mp_groups, m_counter);
        }
        m_stack.push_back(&e);
        e.SetMark(true);
    }

    void Walk(Obj* value)
    {
        value->Accept(*this);
        while (!m_stack.empty()) {
            Indirect* entry = m_stack.back();
            m_stack.pop_back();
            if (!entry->IsFree()) {
                entry->Load()->Accept(*this);
            }
        }
    }

private:
    DocImpl& m_doc;
    std::uint32_t& m_counter;
    const std::unordered_set<Indirect*>& m_members;
    GroupList* mp_groups;
    std::vector<Indirect*> m_stack;
};

// Turns references to free entries inside an object's direct contents into references to
// null objects; follows no reference.
class FreeRefFixer : public ContainerVisitor {
public:
    void VisitIndirect(Indirect& e) override
    {
        if (e.GetObjNum() != 0 && e.IsFree()) {
            FreeFix(e);
        }
    }
};

// The writer writes a stream's Length as a number in its dictionary. A Length kept in an object
// of its own is put into the dictionary before the walks, so that they do not count that
// object as one of the stream's (when it is right the writer keeps the reference, and a
// reader counts it; when it is wrong the writer replaces it, and a reader finds nothing that
// uses the object). The reference is not followed to tell: its object may not load, and then
// the data is measured. A Length that cannot be found stays as it is.
void DirectLength(Obj& target)
{
    if (!target.IsStream()) {
        return;
    }
    try {
        if (!target.Get("Length")->second->IsIndirect()) {
            return;
        }
        target.PutNumber("Length", static_cast<Stream&>(target).GetRawStreamLength());
    } catch (const Common::Exception&) {
    }
}

// Groups that hold objects.
std::size_t NonEmpty(const GroupList& groups)
{
    std::size_t n = 0;
    for (const Group& g : groups) {
        n += g.empty() ? 0 : 1;
    }
    return n;
}

// Walks the outline or the named destinations (values) into a new group of the list; the
// numbers they got are first..counter - 1, the groups first_group..first_group + group_count.
struct RangeWalk {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    Indirect* first_entry = nullptr;
    std::size_t first_group = 0;
    std::size_t group_count = 0;
};

RangeWalk WalkRange(DocImpl& doc, std::uint32_t& counter, GroupList* groups,
                    const std::vector<Obj*>& values)
{
    RangeWalk r;
    if (groups) {
        if (!groups->back().empty()) {
            groups->emplace_back();
        }
        r.first_group = groups->size() - 1;
    }
    r.first = counter;
    for (Obj* value : values) {
        ObjLinVisitor(doc, counter, groups).Walk(value);
    }
    r.count = counter - r.first;
    if (r.count) {
        r.first_entry = doc.FindEntry(r.first);
    }
    if (groups) {
        if (groups->back().empty() && groups->size() > 1) {
            groups->pop_back();
        }
        const bool used = r.first_group < groups->size() && !(*groups)[r.first_group].empty();
        r.group_count = used ? groups->size() - r.first_group : 0;
    }
    return r;
}

}  // namespace

bool Renumber(Indirect* entry, DocImpl& doc, GroupList* groups, std::uint32_t& counter)
{
    const std::uint32_t n = entry->GetObjNum();
    // An object that happens to sit in the counter's slot is grouped like any other: what is
    // packed does not depend on the input's numbering.
    if (n >= counter && groups && !entry->Load()->IsStream()) {
        if (groups->back().size() >= kGroupSize) {
            groups->emplace_back();
        }
        groups->back().push_back(entry);
        entry->SetMark(true);
        return false;
    }
    if (n > counter) {
        doc.ExchangeObjNums(n, counter);
        ++counter;
        return true;
    }
    if (n == counter) {
        ++counter;
        return true;
    }
    return false;
}

namespace {

// What the walk of the page tree learnt of a node: whether its kids are all walked, which of
// them led back into a node above it (and so held no page there), and how many objects the
// node and what it holds make.
struct NodeWalk {
    bool complete = false;
    std::vector<std::size_t> loops;
    std::uint64_t objects = 1;
};

using NodeWalks = std::unordered_map<Obj*, NodeWalk>;

// A direct copy of a walked node for a further place in the tree: its Kids list what the node
// held where it was first walked, the kids that led back into the nodes above left out (also
// in the direct nodes it holds), so that the copy holds the same pages and leads nowhere back.
Obj* CopyNode(Obj* node, const NodeWalks& nodes)
{
    Obj* kids = node->FindObj("Kids");
    Obj* copy = node->Resolve()->Clone();
    Obj* copy_kids = copy->PutArray("Kids");
    const auto walked = nodes.find(node->Resolve());
    std::vector<std::size_t> none;
    const std::vector<std::size_t>& loops = walked != nodes.end() ? walked->second.loops : none;
    auto loop = loops.begin();
    for (std::size_t i = 0, n = kids->Size(); i < n; ++i) {
        if (loop != loops.end() && *loop == i) {
            ++loop;
            continue;
        }
        Obj* kid = kids->GetAt(i);
        if (kid->IsIndirect()) {
            copy_kids->PushBack(kid);
        } else {
            copy_kids->PushBack(nodes.count(kid) != 0 ? CopyNode(kid, nodes) : kid->Clone());
        }
    }
    return copy;
}

// Walks the page tree under `tree` in page order. A node is walked the first time it is met;
// met again while its kids are being walked, it leads back into itself and holds no page
// there; met again after, it holds again the pages it held, as readers count it. With `copies`,
// every place gets objects of its own (a copy of a page or node met again goes in its place, a
// node whose Kids array another node listed first gets a copy of the array), the kids that lead
// back leave the tree, and the pages come back in order; without, nothing changes and only the
// objects that walk would hold are counted: more than a file can number fail.
std::vector<Indirect*> WalkPageTree(SDFDoc& doc, Obj* tree, bool copies)
{
    std::vector<Indirect*> pages;
    std::unordered_set<Obj*> seen{tree->Resolve()};
    NodeWalks nodes;
    struct Level {
        Obj* node;
        Obj* kids;
        std::size_t next;
        NodeWalk* walk;
    };
    std::vector<Level> stack;
    Obj* kids = tree->FindObj("Kids");
    if (kids && kids->IsArray()) {
        stack.push_back({tree, kids, 0, &nodes[tree->Resolve()]});
    }
    std::unordered_set<Obj*> arrays{kids ? kids->Resolve() : nullptr};
    std::vector<std::pair<Obj*, std::size_t>> loops;
    // The pages and nodes walked, copies included (a few nodes that list each other twice over
    // would hold more pages than any file).
    std::uint64_t objects = 1;
    auto add = [&](NodeWalk& walk, std::uint64_t n) {
        objects += n;
        MVN_ASSERT(objects <= Limits::kMaxObjNum, "mvn::SDF::SDFLinarDoc::LinearizeObjects",
                   "The page tree lists its nodes more often than a file can hold pages.");
        walk.objects += n;
    };
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.kids->Size()) {
            level.walk->complete = true;
            const std::uint64_t held = level.walk->objects;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().walk->objects += held;
            }
            continue;
        }
        const std::size_t index = level.next++;
        Obj* kid = level.kids->GetAt(index);
        if (!kid || !kid->IsDict()) {
            continue;
        }
        const bool repeated = !seen.insert(kid->Resolve()).second;
        Obj* type = kid->FindObj("Type");
        Obj* sub_kids = kid->FindObj("Kids");
        const bool node =
            NameIs(type, "Pages") || (!NameIs(type, "Page") && sub_kids && sub_kids->IsArray());
        if (node) {
            if (!sub_kids || !sub_kids->IsArray() ||
                stack.size() >= static_cast<std::size_t>(Limits::kMaxPageTreeDepth)) {
                continue;
            }
            NodeWalk& walk = nodes[kid->Resolve()];
            if (!repeated) {
                ++objects;
                if (copies && !arrays.insert(sub_kids->Resolve()).second) {
                    kid->Put("Kids", sub_kids->Resolve()->Clone());
                    sub_kids = kid->FindObj("Kids");
                }
                stack.push_back({kid, sub_kids, 0, &walk});
            } else if (!walk.complete) {
                level.walk->loops.push_back(index);
                loops.emplace_back(level.kids, index);
            } else if (!copies) {
                add(*level.walk, walk.objects);
            } else {
                Obj* copy = doc.AddObj(CopyNode(kid, nodes));
                if (level.node->IsIndirect()) {
                    copy->Put("Parent", level.node);
                }
                level.kids->Replace(index, copy);
                seen.insert(copy->Resolve());
                stack.push_back({copy, copy->FindObj("Kids"), 0, &nodes[copy->Resolve()]});
            }
            continue;
        }
        add(*level.walk, 1);
        if (!copies) {
            continue;
        }
        // A page listed again is a page again to every reader. The linearized layout gives
        // each page an object of its own: the repetition becomes a copy of the page (sharing
        // what the page uses) whose parent is the node that lists it.
        if (!kid->IsIndirect() || repeated) {
            Obj* copy = doc.AddObj(kid->Resolve()->Clone());
            if (repeated && level.node->IsIndirect()) {
                copy->Put("Parent", level.node);
            }
            level.kids->Replace(index, copy);
            kid = copy;
            seen.insert(copy->Resolve());
        }
        // A leaf is a page whatever its Type says; the walks know pages by their Type.
        if (!NameIs(kid->FindObj("Type"), "Page")) {
            kid->PutName("Type", "Page");
        }
        pages.push_back(static_cast<Indirect*>(kid));
    }
    if (copies) {
        // Last first, so that the places of the others in their arrays stay.
        for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
            it->first->EraseAt(it->second);
        }
    }
    return pages;
}

}  // namespace

std::vector<Indirect*> CollectPages(SDFDoc& doc)
{
    Obj* root = doc.GetRoot();
    Obj* tree = root ? root->FindObj("Pages") : nullptr;
    if (!tree || !tree->IsDict()) {
        return {};
    }
    // Counted first, so that a tree too large to write fails before any copy is made.
    WalkPageTree(doc, tree, false);
    return WalkPageTree(doc, tree, true);
}

Obj* FindInherited(Obj* page, const char* key)
{
    std::unordered_set<Obj*> seen{page->Resolve()};
    Obj* node = page->FindObj("Parent");
    for (int depth = 0; node && node->IsDict() && depth < Limits::kMaxPageTreeDepth; ++depth) {
        if (!seen.insert(node->Resolve()).second) {
            break;
        }
        if (Obj* value = node->FindObj(key)) {
            return value;
        }
        node = node->FindObj("Parent");
    }
    return nullptr;
}

namespace {

// Calls `fn` for every ancestor of the page reached through Parent (bounded, no cycles).
template <typename Fn>
void ForEachAncestor(Obj* page, Fn fn)
{
    std::unordered_set<Obj*> seen{page->Resolve()};
    Obj* node = page->FindObj("Parent");
    for (int depth = 0; node && node->IsDict() && depth < Limits::kMaxPageTreeDepth; ++depth) {
        if (!seen.insert(node->Resolve()).second) {
            break;
        }
        fn(node);
        node = node->FindObj("Parent");
    }
}

}  // namespace
}  // namespace lindetail

using namespace lindetail;

void SDFLinarDoc::LinearizeObjects(bool use_object_streams)
{
    DocImpl& doc = *GetImpl();
    doc.PackedObjNums().clear();
    // Empty slots after the last entry (a trailer's Size far past the objects leaves many) hold
    // nothing to number.
    doc.TrimTable(false);

    // Load check: every entry loads (or becomes a null object), and references to free
    // entries become references to null objects. An object the file holds that cannot be read
    // becomes one too for the walks, but fails the save once it turns out to be written (an
    // object nothing reaches is not). While the table is the one a repair's scan built, every
    // object stream of the input is read: the objects it holds are known only from it.
    std::vector<std::pair<Indirect*, std::string>> unreadable;
    const auto table_size = static_cast<std::uint32_t>(doc.XRefSize());
    for (std::uint32_t i = 1; i < table_size; ++i) {
        Indirect* entry = doc.FindEntry(i);
        if (!entry) {
            // An empty slot: GetObj(0) answers the trailer, so fill it through AddObj's path.
            continue;
        }
        if (entry->IsFree()) {
            continue;
        }
        Obj* target = nullptr;
        try {
            target = doc.LoadForSave(*entry);
        } catch (const Common::Exception& e) {
            unreadable.emplace_back(entry, e.GetMessage());
        }
        if (!target) {
            FreeFix(*entry);
            continue;
        }
        if (doc.IsTableFromScan()) {
            doc.LoadHeldForSave(*entry, target);
        }
        try {
            FreeRefFixer fixer;
            target->Accept(fixer);
            DirectLength(*target);
        } catch (...) {
            FreeFix(*entry);
        }
    }
    {
        FreeRefFixer fixer;
        if (Obj* trailer = doc.GetObj(0)->Resolve(false)) {
            trailer->Accept(fixer);
        }
    }
    // New objects are appended from here on, never put into free slots below the counter.
    doc.GetObj(0)->SetOffset(0);

    std::vector<Indirect*> pages = CollectPages(*this);
    {
        const auto itr = pages.begin();
        const auto end = pages.end();
        MVN_ASSERT(itr != end, "mvn::SDF::SDFLinarDoc::LinearizeObjects",
                   "The document contains no pages.");
    }

    // Inherited attributes go into every page; the tree's nodes then hold none.
    for (Indirect* page : pages) {
        Obj* dict = page->Load();
        if (!dict->FindObj("Resources")) {
            if (Obj* value = FindInherited(dict, "Resources")) {
                dict->PutClone("Resources", value);
            } else {
                dict->Put("Resources", CreateIndirectDict());
            }
        }
        if (!dict->FindObj("MediaBox")) {
            if (Obj* value = FindInherited(dict, "MediaBox")) {
                dict->PutClone("MediaBox", value);
            } else {
                Obj* box = dict->PutArray("MediaBox");
                for (double v : {0.0, 0.0, 612.0, 792.0}) {
                    box->PushBackNumber(v);
                }
            }
        }
        for (const char* key : {"CropBox", "Rotate"}) {
            if (!dict->FindObj(key)) {
                if (Obj* value = FindInherited(dict, key)) {
                    dict->PutClone(key, value);
                }
            }
        }
    }
    // Every page now holds every attribute it inherited, so the nodes above keep none: also
    // when no page inherited anything (a node's unused attribute is one a reader of the
    // linearized layout does not expect).
    {
        for (Indirect* page : pages) {
            ForEachAncestor(page->Load(), [](Obj* node) {
                for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
                    if (node->Find(key) != node->DictEnd()) {
                        node->Erase(key);
                    }
                }
            });
        }
    }

    GroupList first_groups(1), page_groups(1), rest_groups(1);
    GroupList* g_first = use_object_streams ? &first_groups : nullptr;
    // The objects of the other pages and the shared objects are never packed: a checker of
    // the layout expects a page's own objects inside its section and a shared object stream
    // to hold objects that several pages use, which packing them by the order of discovery
    // does not give.
    GroupList* g_pages = nullptr;
    GroupList* g_rest = use_object_streams ? &rest_groups : nullptr;

    mp_linfo = std::make_unique<LinInfo>();
    LinInfo& info = *mp_linfo;
    auto* lin_dict = static_cast<Indirect*>(CreateIndirectDict());
    lin_dict->PutNumber("Linearized", 1);
    lin_dict->PutNumber("L", 2147483640.0);
    Obj* h = lin_dict->PutArray("H");
    h->PushBackNumber(2147483640.0);
    h->PushBackNumber(2147483640.0);
    lin_dict->PutNumber("O", 2147483640.0);
    lin_dict->PutNumber("E", 2147483640.0);
    lin_dict->PutNumber("N", static_cast<double>(pages.size()));
    lin_dict->PutNumber("T", 2147483640.0);
    info.m_lin_dict = lin_dict;
    doc.ClearMarks();

    std::uint32_t counter = 1;
    auto walk = [&](Obj* value, GroupList* groups) {
        ObjLinVisitor(doc, counter, groups).Walk(value);
    };
    auto resources = [&](Obj* page, GroupList* groups, int pass) {
        ResourceLinVisitor(doc, counter, groups, pass).Walk(page->FindObj("Resources"));
    };
    // Everything a page reaches, in the order: annotations, article beads, small resources,
    // contents, large resources, the rest of the page dictionary.
    auto page_walk = [&](Obj* page, GroupList* groups) {
        walk(page->FindObj("Annots"), groups);
        walk(page->FindObj("B"), groups);
        resources(page, groups, 0);
        walk(page->FindObj("Contents"), groups);
        resources(page, groups, 1);
    };

    // What a page reaches through its other entries; not the thumbnail, which (with what it
    // uses) becomes private to the thumbnail section, so that nothing it alone uses is left
    // in a page's section, nor the page tree above the page.
    auto rest_of_page = [&](Obj* page, GroupList* groups) {
        ObjLinVisitor visitor(doc, counter, groups);
        for (DictIterator it = page->DictBegin(), end = page->DictEnd(); it != end; ++it) {
            if (it.Value() && IsPageUseKey(it.Key()->GetName())) {
                visitor.Walk(it.Value());
            }
        }
    };

    // The first page's section.
    Renumber(lin_dict, doc, nullptr, counter);
    Obj* trailer = doc.GetObj(0)->Resolve(false);
    Obj* root_ref = trailer ? trailer->FindObj("Root") : nullptr;
    Indirect* catalog =
        root_ref && root_ref->IsIndirect() ? static_cast<Indirect*>(root_ref) : nullptr;
    MVN_ASSERT(catalog != NULL, "mvn::SDF::SDFLinarDoc::LinearizeObjects", "Doc root not found");
    info.m_root = catalog;
    Renumber(catalog, doc, nullptr, counter);
    catalog->SetMark(true);
    Obj* cat = catalog->Load();
    // What a reader needs to open the document comes whole before the first page, as objects
    // of their own (never in the first page's object streams): the viewer preferences, the
    // page mode, the open action, the threads and the form with its fields (widgets the first
    // page shows too), and the name dictionary itself. A form field numbered inside the first
    // page's section, or packed with the page's objects, would be counted as the page's own
    // object, which a checker of the layout refuses.
    // The outline's objects are the outline's whoever else uses them: marked, so that the walks
    // before the outline's pass over them.
    const UsageMap usage(pages, cat, trailer);
    auto mark_outline = [&](bool mark) {
        for (Indirect* e : usage.OutlineObjects()) {
            if (e != catalog) {
                e->SetMark(mark);
            }
        }
    };
    mark_outline(true);
    walk(cat->FindObj("ViewerPreferences"), nullptr);
    const bool outlines_first = NameIs(cat->FindObj("PageMode"), "UseOutlines");
    if (Obj* mode = IndirectValue(cat, "PageMode")) {
        Renumber(static_cast<Indirect*>(mode), doc, nullptr, counter);
    }
    for (const char* key : {"OpenAction", "Threads", "AcroForm"}) {
        walk(cat->FindObj(key), nullptr);
    }
    if (Obj* value = IndirectValue(cat, "Names")) {
        Renumber(static_cast<Indirect*>(value), doc, nullptr, counter);
    }
    if (Obj* encrypt = trailer->FindObj("Encrypt")) {
        walk(encrypt, nullptr);
    }
    Indirect* first_page = pages.front();
    info.m_first_page = first_page;
    const std::uint32_t first = counter;
    Renumber(first_page, doc, nullptr, counter);
    Obj* page1 = first_page->Load();
    page_walk(page1, g_first);
    rest_of_page(page1, g_first);
    std::uint32_t end = counter;
    RangeWalk outlines;
    const bool has_outlines = cat->FindObj("Outlines") != nullptr;
    if (outlines_first && has_outlines) {
        // The outline's objects are never packed: its hint table counts objects, and with
        // the outline shown first they count as the first page's.
        mark_outline(false);
        outlines = WalkRange(doc, counter, nullptr, {cat->FindObj("Outlines")});
    }
    if (outlines_first) {
        end += outlines.count;
    }
    info.m_sections.push_back({first_page, doc.FindEntry(end - 1)});
    info.m_obj_counts.push_back(end - first);
    std::set<Indirect*> first_page_set;
    for (std::uint32_t n = first; n < end; ++n) {
        first_page_set.insert(doc.FindEntry(n));
    }
    for (const Group& g : first_groups) {
        first_page_set.insert(g.begin(), g.end());
    }
    auto* hint = static_cast<Indirect*>(CreateIndirectStream(nullptr, 0));
    info.m_hint_stm = hint;
    Renumber(hint, doc, nullptr, counter);
    const std::uint32_t H = hint->GetObjNum();

    // Other pages and the shared objects.
    std::vector<Indirect*> not_owned;
    FindSharedObjects(doc, info, pages, usage, first_page_set, H, not_owned);
    for (std::size_t p = 1; p < pages.size(); ++p) {
        const std::uint32_t page_first = counter;
        Renumber(pages[p], doc, nullptr, counter);
        Obj* dict = pages[p]->Load();
        page_walk(dict, g_pages);
        rest_of_page(dict, g_pages);
        info.m_sections.push_back({pages[p], doc.FindEntry(counter - 1)});
        info.m_obj_counts.push_back(counter - page_first);
    }
    std::vector<Indirect*> shared_numbered;
    for (Indirect* obj : info.m_shared) {
        if (Renumber(obj, doc, g_pages, counter)) {
            shared_numbered.push_back(obj);
        }
    }
    const std::uint32_t S = counter;

    // The remaining objects. First those that a page uses without owning them, never packed:
    // an object stream that held them would count as used by their pages.
    for (Indirect* obj : not_owned) {
        Renumber(obj, doc, nullptr, counter);
    }
    for (Indirect* page : pages) {
        ForEachAncestor(page->Load(), [&](Obj* node) {
            if (node->IsIndirect() && !node->IsMarked()) {
                Renumber(static_cast<Indirect*>(node), doc, g_rest, counter);
            }
        });
    }
    Indirect* first_thumb = nullptr;
    if (!info.m_thumbs.empty()) {
        first_thumb = info.m_thumbs.front();
        for (Indirect* t : info.m_thumbs) {
            Renumber(t, doc, nullptr, counter);
        }
    }
    if (!outlines_first && has_outlines) {
        mark_outline(false);
        outlines = WalkRange(doc, counter, nullptr, {cat->FindObj("Outlines")});
    }
    RangeWalk dests;
    {
        std::vector<Obj*> values;
        if (Obj* d = cat->FindObj("Dests")) {
            values.push_back(d);
        }
        Obj* names = cat->FindObj("Names");
        if (Obj* d = names && names->IsDict() ? names->FindObj("Dests") : nullptr) {
            values.push_back(d);
        }
        if (!values.empty()) {
            dests = WalkRange(doc, counter, g_rest, values);
        }
    }
    for (const char* key : {"Names", "Dests", "AcroForm", "StructTreeRoot"}) {
        walk(IndirectValue(cat, key), g_rest);
    }
    std::unordered_set<Indirect*> members;
    for (GroupList* list : {&first_groups, &page_groups, &rest_groups}) {
        for (const Group& g : *list) {
            members.insert(g.begin(), g.end());
        }
    }
    RemainingObjLinearizer(doc, counter, members, g_rest).Walk(trailer);
    const std::uint32_t C = counter;

    // Final numbering.
    if (!use_object_streams) {
        first_groups.assign(1, Group());
        page_groups.assign(1, Group());
        rest_groups.assign(1, Group());
    }
    auto count_members = [](const GroupList& list) {
        std::size_t m = 0;
        for (const Group& g : list) {
            m += g.size();
        }
        return m;
    };
    const std::size_t g1 = NonEmpty(first_groups), g2 = NonEmpty(page_groups),
                      g3 = NonEmpty(rest_groups);
    const std::size_t m1 = count_members(first_groups), m2 = count_members(page_groups),
                      m3 = count_members(rest_groups);
    // With object streams two slots before the hint stream are kept for the cross-reference
    // streams, and the first page's packed objects follow the hint stream: every
    // cross-reference stream then lists the objects written in the file before those packed
    // in streams.
    const std::size_t xref_slots = use_object_streams ? 2 : 0;
    const std::size_t T = C + g1 + g2 + g3 + m1 + m2 + m3 + xref_slots;
    for (Indirect* member : members) {
        member->SetGenNum(0);
    }
    while (doc.XRefSize() < T) {
        CreateIndirectNull();
    }
    {
        std::vector<Indirect*> old(doc.XRefSize());
        for (std::uint32_t i = 0; i < old.size(); ++i) {
            old[i] = doc.FindEntry(i);
        }
        std::vector<Indirect*> order(T, nullptr);
        std::vector<bool> placed(old.size(), false);
        std::size_t slot = 0;
        auto place = [&](std::uint32_t from) {
            order[slot++] = old[from];
            placed[from] = true;
        };
        place(0);
        for (std::uint32_t n = H + 1; n < S; ++n) place(n);
        const std::size_t stream_slots = slot;
        slot += g2 + g3;
        for (std::uint32_t n = S; n < C; ++n) place(n);
        const std::size_t member_slots = slot;
        slot += m2 + m3;
        for (std::uint32_t n = 1; n < H; ++n) place(n);
        const std::size_t first_stream_slots = slot;
        slot += g1;
        info.m_xref_slot = xref_slots ? static_cast<std::uint32_t>(slot) : 0;
        slot += xref_slots;
        order[slot++] = old[H];
        placed[H] = true;
        const std::size_t first_member_slots = slot;
        slot += m1;
        // The slots left open take the entries not placed (group members, unreachable objects,
        // new nulls) until the object streams and members move in; the rest go past T.
        std::vector<Indirect*> rest;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (!placed[i]) {
                rest.push_back(old[i]);
            }
        }
        std::size_t r = 0;
        for (std::size_t i = 1; i < T; ++i) {
            if (!order[i]) {
                order[i] = rest[r++];
            }
        }
        while (r < rest.size()) {
            order.push_back(rest[r++]);
        }
        doc.SetXRefOrder(std::move(order));
        for (std::size_t i = 1; i < T; ++i) {
            Indirect* entry = doc.FindEntry(static_cast<std::uint32_t>(i));
            if (entry && !entry->IsFree()) {
                entry->SetGenNum(0);
            }
        }

        // AssignObjStmNumbers: members into their slots, then the object streams.
        std::set<std::uint32_t>& packed = doc.PackedObjNums();
        const bool encrypt_strings = doc.GetStringEncryption();
        doc.SetStringEncryption(false);
        std::size_t member_slot = member_slots;
        for (GroupList* list : {&page_groups, &rest_groups}) {
            for (const Group& g : *list) {
                for (Indirect* m : g) {
                    doc.ExchangeObjNums(m->GetObjNum(), static_cast<std::uint32_t>(member_slot));
                    packed.insert(static_cast<std::uint32_t>(member_slot++));
                }
            }
        }
        member_slot = first_member_slots;
        for (const Group& g : first_groups) {
            for (Indirect* m : g) {
                doc.ExchangeObjNums(m->GetObjNum(), static_cast<std::uint32_t>(member_slot));
                packed.insert(static_cast<std::uint32_t>(member_slot++));
            }
        }
        std::vector<Indirect*> first_streams, page_streams, rest_streams;
        auto make_streams = [&](const GroupList& list, std::size_t slot0,
                                std::vector<Indirect*>& out) {
            for (const Group& g : list) {
                if (g.empty()) {
                    continue;
                }
                const auto target = static_cast<std::uint32_t>(slot0 + out.size());
                out.push_back(doc.WriteObjStream(g.data(), g.size(), target));
                packed.insert(target);
            }
        };
        make_streams(first_groups, first_stream_slots, first_streams);
        make_streams(page_groups, stream_slots, page_streams);
        make_streams(rest_groups, stream_slots + g2, rest_streams);
        doc.SetStringEncryption(encrypt_strings);
        doc.ClearMarks();

        // The record in final numbers.
        std::unordered_map<Indirect*, Indirect*> stream_of;
        auto map_groups = [&](const GroupList& list, const std::vector<Indirect*>& streams) {
            std::size_t s = 0;
            for (const Group& g : list) {
                if (g.empty()) {
                    continue;
                }
                for (Indirect* m : g) {
                    stream_of[m] = streams[s];
                }
                ++s;
            }
        };
        map_groups(first_groups, first_streams);
        map_groups(page_groups, page_streams);
        map_groups(rest_groups, rest_streams);

        auto range_fix = [&](const RangeWalk& walk, bool in_first, std::uint32_t& out_first,
                             std::uint32_t& out_count) {
            if (walk.group_count) {
                const std::vector<Indirect*>& streams = in_first ? first_streams : rest_streams;
                std::size_t index = 0;
                const GroupList& list = in_first ? first_groups : rest_groups;
                for (std::size_t i = 0; i < walk.first_group && i < list.size(); ++i) {
                    index += list[i].empty() ? 0 : 1;
                }
                out_first = index < streams.size() ? streams[index]->GetObjNum() : 0;
                out_count = static_cast<std::uint32_t>(walk.group_count);
                if (!out_first) {
                    out_count = 0;
                }
            } else if (walk.count) {
                out_first = walk.first_entry->GetObjNum();
                out_count = walk.count;
            }
        };
        range_fix(outlines, outlines_first, info.m_outline_first, info.m_outline_count);
        range_fix(dests, false, info.m_dests_first, info.m_dests_count);
        info.m_first_thumb = first_thumb ? first_thumb->GetObjNum() : 0;
        info.m_has_thumbs = info.m_first_thumb > 0;

        // The first page's object streams (not the outline's) count as first-page objects;
        // the section ends with the last first-page stream.
        std::size_t first_page_streams = first_streams.size();
        if (outlines_first && outlines.group_count) {
            first_page_streams = first_streams.size() - outlines.group_count;
        }
        info.m_obj_counts[0] += static_cast<std::uint32_t>(first_page_streams);
        if (!first_streams.empty()) {
            info.m_sections[0].second = first_streams.back();
        }

        std::vector<Indirect*> shared;
        std::unordered_set<Indirect*> listed;
        for (Indirect* obj : info.m_shared) {
            if (!stream_of.count(obj)) {
                shared.push_back(obj);
                listed.insert(obj);
            }
        }
        for (Indirect* obj : info.m_shared) {
            auto it = stream_of.find(obj);
            if (it != stream_of.end() && listed.insert(it->second).second) {
                shared.push_back(it->second);
            }
        }
        info.m_shared = std::move(shared);

        // Identifiers: the first page's objects in number order, then the shared objects in
        // the order of their table.
        info.m_shared_id.clear();
        const std::uint32_t page_num = first_page->GetObjNum();
        for (std::uint32_t i = 0; i < info.m_obj_counts[0]; ++i) {
            if (Indirect* e = doc.FindEntry(page_num + i)) {
                info.m_shared_id[e] = i;
            }
        }
        for (std::size_t i = 0; i < info.m_shared.size(); ++i) {
            info.m_shared_id[info.m_shared[i]] =
                info.m_obj_counts[0] + static_cast<std::uint32_t>(i);
        }
        // Each page's set in final objects: members stand for their stream; an object without
        // identifier is left out, so that a page's count and its list agree.
        for (std::set<Indirect*>& set : info.m_page_shared) {
            std::set<Indirect*> mapped;
            for (Indirect* obj : set) {
                auto it = stream_of.find(obj);
                Indirect* target = it != stream_of.end() ? it->second : obj;
                if (info.m_shared_id.count(target)) {
                    mapped.insert(target);
                }
            }
            set = std::move(mapped);
        }
        // The first page's objects all lie in its own section: it lists none.
        info.m_page_shared.front().clear();
    }
    // The slots kept for the cross-reference streams get new null objects; whatever they held
    // goes past T with the other unreachable objects.
    for (std::uint32_t slot = info.m_xref_slot; info.m_xref_slot && slot < info.m_xref_slot + 2;
         ++slot) {
        Obj* placeholder = CreateIndirectNull();
        doc.ExchangeObjNums(placeholder->GetObjNum(), slot);
    }
    for (const auto& [entry, message] : unreadable) {
        MVN_ASSERT(entry->GetObjNum() >= T, "mvn::SDF::SDFLinarDoc::LinearizeObjects",
                   message.c_str());
    }
    doc.TruncateXRef(T);
    doc.GetObj(0)->SetOffset(0);
    lin_dict->PutNumber("O", first_page->GetObjNum());
}

void SDFLinarDoc::LinO(bool use_object_streams)
{
    try {
        LinearizeObjects(use_object_streams);
    } catch (const Common::Exception& e) {
        const std::string message =
            std::string("An error occurred during linearization: ") + e.GetMessage();
        MVN_ASSERT(false, "mvn::SDF::SDFLinarDoc::LinO", message.c_str());
    } catch (...) {
        MVN_ASSERT(false, "mvn::SDF::SDFLinarDoc::LinO",
                   "An unknown error occurred during linearization.");
    }
}

}  // namespace SDF
}  // namespace mvn
