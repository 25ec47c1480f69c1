// Page insertion into the Pages tree and the import of pages of another document
// (PDFDoc::PageInsert, PagePushBack, ImportPages and the fix-ups of annotations they run).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "Common/SimpleEnumMapper.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/NameTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The attributes a page inherits from the nodes above it.
constexpr const char* kInheritable[] = {"MediaBox", "CropBox", "Resources", "Rotate"};

// Marks a page that needs no annotation fix-up after insertion; never left in a document.
constexpr const char* kNoFixupTag = "__morvane_tag";

// The keys a page takes along when it is imported.
constexpr const char* kCopiedPageKeys[] = {
    "Type",      "Contents",     "Resources",    "MediaBox", "CropBox", "Rotate",
    "Thumb",     "BleedBox",     "TrimBox",      "ArtBox",   "Group",   "Annots",
    "PZ",        "LastModified", "BoxColorInfo", "Dur",      "Trans",   "Metadata",
    "PieceInfo", "Tabs",         "UserUnit",     "VP",       "AA",      "TemplateInstantiated"};

enum AnnotKind { e_link = 1, e_widget = 19, e_screen = 20 };

int AnnotType(SDF::Obj* annot)
{
    SDF::Obj* subtype = annot->FindObj("Subtype");
    if (!subtype || !subtype->IsName()) return -1;
    return SimpleEnumMapper::GetType(subtype->GetName(), AnnotTypeNames());
}

bool IsValidDict(SDF::Obj* obj) { return obj && !obj->IsFree() && obj->IsDict(); }

// The pages `node` holds, found by walking its kids as the page iterator does: a node listed
// again counts again, a kid leading back into the nodes above (a cycle) or that is neither a
// page nor a node holds none. At most the largest 32-bit count.
double PagesHeld(SDF::Obj* node)
{
    constexpr double kMost = double(std::numeric_limits<std::int32_t>::max());
    std::map<SDF::Obj*, double> held;  // nodes counted whole
    std::set<SDF::Obj*> above;         // nodes being counted
    struct Step {
        SDF::Obj* node;
        std::size_t next;  // the kid to count next
        double pages;
    };
    std::vector<Step> stack{{node->Resolve(), 0, 0}};
    above.insert(stack.back().node);
    double result = 0;
    while (!stack.empty()) {
        Step& top = stack.back();
        SDF::Obj* kids = top.node->FindObj("Kids");
        if (!kids || !kids->IsArray() || top.next >= kids->Size()) {
            const double pages = std::min(top.pages, kMost);
            held[top.node] = pages;
            above.erase(top.node);
            stack.pop_back();
            if (stack.empty())
                result = pages;
            else
                stack.back().pages += pages;
            continue;
        }
        SDF::Obj* kid = kids->GetAt(top.next++);
        kid = kid ? kid->Resolve() : nullptr;
        if (!IsValidDict(kid) || above.count(kid) != 0) continue;
        if (IsPageLeaf(kid)) {
            top.pages += 1;
        } else if (const auto known = held.find(kid); known != held.end()) {
            top.pages += known->second;
        } else if (stack.size() < static_cast<std::size_t>(Limits::kMaxPageTreeDepth)) {
            above.insert(kid);
            stack.push_back({kid, 0, 0});
        }
    }
    return result;
}

// Writes `count` as the Count of `node` (a node of the page tree) where it is a count a reader
// can take (0 to the largest 32-bit integer); otherwise, grown from a Count that was negative or
// past that range, the pages the node holds. A Count that overstates the pages but stays in the
// range is kept and grows as pages come.
void PutPageCount(SDF::Obj* node, double count)
{
    const bool readable = count >= 0 && count <= double(std::numeric_limits<std::int32_t>::max());
    node->PutNumber("Count", readable ? count : PagesHeld(node));
}

// The Count of `node` (a node of the page tree) truncated toward zero; where it has none, or one
// that is no number, the pages it holds.
double StoredCount(SDF::Obj* node)
{
    SDF::Obj* count = node->FindObj("Count");
    return count && count->IsNumber() ? std::trunc(count->GetNumber()) : PagesHeld(node);
}

// The value to keep for an entry taken out of a dictionary: the reference itself, or a copy
// of a direct value (which the dictionary deletes when the entry is erased).
SDF::Obj* Keep(SDF::Obj* value) { return value->IsIndirect() ? value : value->Clone(); }

// The parent of `node` and so on up to the root, nearest first, `node` included; the walk
// ends at a node met before and at the depth bound of page trees.
std::vector<SDF::Obj*> PathToRoot(SDF::Obj* node)
{
    std::vector<SDF::Obj*> path;
    std::set<SDF::Obj*> seen;
    while (node && node->IsDict() && seen.insert(node).second &&
           path.size() < static_cast<std::size_t>(Limits::kMaxPageTreeDepth)) {
        path.push_back(node);
        node = node->FindObj("Parent");
    }
    return path;
}

// Every page below `node` (depth first, each node once, within the depth bound).
std::vector<SDF::Obj*> PagesBelow(SDF::Obj* node)
{
    std::vector<SDF::Obj*> pages;
    std::set<SDF::Obj*> seen;
    std::vector<std::pair<SDF::Obj*, int>> stack{{node, 0}};
    while (!stack.empty()) {
        auto [current, depth] = stack.back();
        stack.pop_back();
        if (!IsValidDict(current) || !seen.insert(current).second) continue;
        SDF::Obj* kids = current->FindObj("Kids");
        if (!kids || !kids->IsArray()) {
            if (current != node) pages.push_back(current);
            continue;
        }
        if (depth >= Limits::kMaxPageTreeDepth) continue;
        for (std::size_t i = kids->Size(); i-- > 0;) stack.push_back({kids->GetAt(i), depth + 1});
    }
    return pages;
}

// Gives every page below `top` whose value of an inheritable attribute comes from one of
// `nodes` (`top` and nodes below it) its own copy of it, then takes the attributes off those
// nodes. (What a page shows comes up its "Parent" chain, which in a damaged tree need not pass
// through the nodes it is listed under: a page listed under `top` whose Parent is a node below
// keeps that node's value, taken off only once every page has been given its own.)
void PushDownAttributes(SDF::Obj* top, const std::vector<SDF::Obj*>& nodes)
{
    const std::vector<SDF::Obj*> pages = PagesBelow(top);
    for (const char* key : kInheritable) {
        std::set<const SDF::Obj*> values;
        for (SDF::Obj* node : nodes)
            if (SDF::Obj* value = node->FindObj(key)) values.insert(value);
        if (values.empty()) continue;
        for (SDF::Obj* page : pages) {
            SDF::Obj* shown = Page(page).FindInheritableAttribute(key);
            if (shown && values.count(shown) != 0) page->PutClone(key, shown);
        }
    }
    for (SDF::Obj* node : nodes)
        for (const char* key : kInheritable) node->Erase(key);
}

// Gives `node` (a page or a node) as its own each inheritable attribute it lacks but inherits up
// its "Parent" chain, so that it shows the same under another Parent.
void KeepInheritedAsOwn(SDF::Obj* node)
{
    for (const char* key : {"MediaBox", "Resources", "CropBox", "Rotate"}) {
        if (node->FindObj(key)) continue;
        if (SDF::Obj* inherited = Page(node).FindInheritableAttribute(key))
            node->PutClone(key, inherited);
    }
}

// Gives `page` each inheritable attribute it lacks, as it shows without inheriting one (the
// default media box, US Letter; a crop box the size of its media box; no rotation; no
// resources), so that it shows the same whatever nodes above it carry: readers take what a page
// inherits up its "Parent" chain or down the kids it is found through, which in a damaged tree
// differ.
void MakeAttributesOwn(SDF::Obj* page)
{
    if (!page->FindObj("MediaBox")) {
        SDF::Obj* box = page->PutArray("MediaBox");
        for (const double v : {0.0, 0.0, 612.0, 792.0}) box->PushBackNumber(v);
    }
    if (!page->FindObj("CropBox")) page->PutClone("CropBox", page->FindObj("MediaBox"));
    if (!page->FindObj("Rotate")) page->PutNumber("Rotate", 0);
    if (!page->FindObj("Resources")) page->PutDict("Resources");
}

// A copy of `page` (already in the tree) added to `doc`, with copies of its annotations.
// Widgets stay shared: they belong to a field of the form.
SDF::Obj* CopyPageInDoc(SDF::SDFDoc& doc, SDF::Obj* page)
{
    SDF::Obj* copy = doc.AddObj(page->Resolve()->Clone());
    SDF::Obj* annots = copy->FindObj("Annots");
    if (!annots || !annots->IsArray()) return copy;
    if (annots->IsIndirect()) {
        annots = doc.AddObj(annots->Resolve()->Clone());
        copy->Put("Annots", annots);
    }
    std::map<SDF::Obj*, SDF::Obj*> cloned;
    const std::size_t count = annots->Size();
    for (std::size_t i = 0; i < count; ++i) {
        SDF::Obj* annot = annots->GetAt(i);
        if (!IsValidDict(annot) || !annot->IsIndirect() || AnnotType(annot) == e_widget) continue;
        auto [pos, fresh] = cloned.emplace(annot, nullptr);
        if (fresh) pos->second = doc.AddObj(annot->Resolve()->Clone());
        annots->Replace(i, pos->second);
    }
    // Links among the cloned annotations lead to the clones.
    for (const auto& [original, clone] : cloned) {
        for (const char* key : {"Popup", "Parent", "IRT"}) {
            SDF::Obj* linked = clone->FindObj(key);
            auto mapped = linked ? cloned.find(linked) : cloned.end();
            if (mapped != cloned.end()) clone->Put(key, mapped->second);
        }
    }
    return copy;
}

// Entries taken out of source dictionaries for the time of an import, put back afterwards.
class Detached {
public:
    // Takes `key` out of `dict` when it is present.
    void Take(SDF::Obj* dict, const char* key)
    {
        SDF::Obj* value = dict->FindObj(key);
        if (!value) return;
        m_entries.push_back({dict, key, Keep(value)});
        dict->Erase(key);
    }
    // Takes the entry out when it is a valid GoTo or Rendition action.
    void TakeAction(SDF::Obj* dict, const char* key)
    {
        SDF::Obj* value = dict->FindObj(key);
        if (!value || !value->IsDict()) return;
        try {
            const Action::Type type = Action(value).GetType();
            if (type == Action::e_GoTo || type == Action::e_Rendition) Take(dict, key);
        } catch (const Common::Exception&) {
            // Not an action: it stays.
        }
    }
    // The same for every entry of the dictionary's "AA".
    void TakeAdditionalActions(SDF::Obj* dict)
    {
        SDF::Obj* aa = dict->FindObj("AA");
        if (!aa || !aa->IsDict()) return;
        std::vector<std::string> keys;
        for (auto it = aa->DictBegin(); it != aa->DictEnd(); ++it)
            keys.push_back(it.Key()->GetName());
        for (const std::string& key : keys) TakeAction(aa, key.c_str());
    }
    // Puts everything back, last taken first.
    void Restore()
    {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            it->dict->Put(it->key.c_str(), it->value);
        }
        m_entries.clear();
    }
    ~Detached()
    {
        for (Entry& entry : m_entries) {
            if (!entry.value->IsIndirect()) delete entry.value;
        }
    }

private:
    struct Entry {
        SDF::Obj* dict;
        std::string key;
        SDF::Obj* value;
    };
    std::vector<Entry> m_entries;
};

// Appends the elements of `from`'s array `key` to `to`'s array of that name (made when
// missing or not an array).
void AppendArray(SDF::Obj* from, SDF::Obj* to, const char* key)
{
    SDF::Obj* source = from->FindObj(key);
    if (!source || !source->IsArray()) return;
    SDF::Obj* target = to->FindObj(key);
    if (!target || !target->IsArray()) target = to->PutArray(key);
    const std::size_t size = source->Size();
    for (std::size_t i = 0; i < size; ++i) target->PushBack(source->GetAt(i)->Clone());
}

// Merges an imported optional-content configuration and groups into the document's.
void MergeOptionalContent(SDF::SDFDoc& doc, SDF::Obj* ocgs, SDF::Obj* config)
{
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* props = root->FindObj("OCProperties");
    if (!props || !props->IsDict()) props = root->PutDict("OCProperties");
    SDF::Obj* groups = props->FindObj("OCGs");
    if (!groups || !groups->IsArray()) groups = props->PutArray("OCGs");
    SDF::Obj* d = props->FindObj("D");
    if (!d || !d->IsDict()) d = props->PutDict("D");
    const std::size_t size = ocgs->Size();
    for (std::size_t i = 0; i < size; ++i) groups->PushBack(ocgs->GetAt(i)->Clone());
    AppendArray(config, d, "Order");
    auto base_off = [](SDF::Obj* cfg) {
        SDF::Obj* base = cfg->FindObj("BaseState");
        return base && base->IsName() && std::strcmp(base->GetName(), "OFF") == 0;
    };
    if (base_off(d) == base_off(config)) {
        AppendArray(config, d, "ON");
        AppendArray(config, d, "OFF");
    } else {
        // Each imported group keeps its state: under an ON base the groups that were off (by
        // their base or by "OFF") are listed in "OFF"; under an OFF base those that were on.
        const bool target_off = base_off(d);
        const bool source_off = base_off(config);
        SDF::Obj* listed = config->FindObj(source_off ? "ON" : "OFF");
        std::set<SDF::Obj*> exceptions;
        if (listed && listed->IsArray()) {
            for (std::size_t i = 0; i < listed->Size(); ++i) exceptions.insert(listed->GetAt(i));
        }
        const char* key = target_off ? "ON" : "OFF";
        SDF::Obj* target = d->FindObj(key);
        if (!target || !target->IsArray()) target = d->PutArray(key);
        for (std::size_t i = 0; i < size; ++i) {
            SDF::Obj* group = ocgs->GetAt(i);
            // A group in the source's exception list has the opposite of the source base.
            const bool on = exceptions.count(group) ? source_off : !source_off;
            if (on == target_off) target->PushBack(group->Clone());
        }
    }
    for (const char* key : {"RBGroups", "Locked", "AS"}) AppendArray(config, d, key);
}

// The entries a copied widget does not take onto the widget of its new field.
constexpr const char* kWidgetKeysLeftOut[] = {"T", "Parent", "Kids", "V", "DV", "FT", "P"};

// The field entries that move from a copied widget onto its new field node.
constexpr const char* kFieldKeysMoved[] = {"Ff", "V", "DV", "DA", "Q", "Opt", "MaxLen"};

// Gives the copied widget `annot` of `page` (made from `original`, the widget of a field) a field
// of its own in `doc`: the field of the same name and type, created when `doc` has none, else
// given a further widget. The new widget takes the copy's entries, and the field node the
// field's value, flags and appearance settings. Returns the new widget.
SDF::Obj* MakeFieldWidget(SDF::Obj* original, SDF::Obj* annot, SDF::Obj* page, SDF::SDFDoc& doc)
{
    static const char* const kFunction = "mvn::PDF::PDFDoc::FixAnnotsAndFields";
    const Field field(original);
    const UString name = field.GetName();
    MVN_ASSERT(name.GetLength() != 0, kFunction, "The widget belongs to no named field");
    const Field::Type type = field.GetType();
    bool split = false;
    SDF::Obj* widget = acroforms::InteractiveFieldCreate(doc, name, type, &split).GetSDFObj();
    if (split) {
        // A field merged with its widget was split for the new widget; the value it held is
        // the field's, and left on the old widget it would hide the field's value there.
        SDF::Obj* field_node = widget->Get("Parent").Value();
        SDF::Obj* old_widget = field_node->Get("Kids").Value()->GetAt(0);
        for (const char* key : {"V", "DV"}) {
            SDF::Obj* value = old_widget->FindObj(key);
            if (!value) continue;
            if (!field_node->FindObj(key)) field_node->PutClone(key, value);
            old_widget->Erase(key);
        }
    }
    for (auto it = annot->DictBegin(); it != annot->DictEnd(); ++it) {
        const char* key = it.Key()->GetName();
        bool left_out = false;
        for (const char* k : kWidgetKeysLeftOut) left_out = left_out || !std::strcmp(key, k);
        if (!left_out) widget->PutClone(key, it.Value());
    }
    widget->Put("P", page);
    const bool same_doc = original->GetDoc() == &doc;
    for (const char* key : kFieldKeysMoved) {
        SDF::Obj* value = field.FindInheritedAttribute(key);
        if (!value) continue;
        // The value goes to the nearest node with a name; nodes below it lose theirs.
        SDF::Obj* node = widget;
        std::set<SDF::Obj*> seen;
        while (!node->FindObj("T")) {
            MVN_ASSERT(seen.insert(node).second &&
                           seen.size() <= static_cast<std::size_t>(Limits::kMaxFieldTreeDepth),
                       kFunction, "The field's parents form a loop");
            node->Erase(key);
            node = node->Get("Parent").Value();
        }
        if (same_doc || (!value->IsIndirect() && !value->IsContainer())) {
            node->PutClone(key, value);
        } else if (value->IsIndirect()) {
            node->Put(key, doc.ImportObj(value));
        } else {
            // A direct container stays direct: the import makes an indirect copy whose
            // contents (with what they reference imported) are put in place.
            node->PutClone(key, doc.ImportObj(value)->Resolve());
        }
    }
    return widget;
}

}  // namespace

void PDFDoc::PagePushBack(SDF::Obj* page)
{
    PageIterator end = PageEnd();
    PageInsert(end, page);
}

void PDFDoc::PageInsert(PageIterator& where, SDF::Obj* page_dict)
{
    // clang-format off
    MVN_ASSERT(page_dict, "mvn::PDF::IMPL_MVN_PDFDocPageInsert", "NULL page can't be added to the document");
    SDF::Obj* insert_at_pd = where->GetSDFObj();
    MVN_ASSERT(insert_at_pd != NULL, "mvn::PDF::IMPL_MVN_PDFDocPageInsert", "invalid iterator");
    // clang-format on
    const bool at_end = where.GetPageNumber() == 0;
    // A Pages root that is a page (a damaged file, whose one page it is) becomes the first kid
    // of a new root, keeping what it inherited as its own: the page goes beside it, where it
    // went into the page's "Parent", which need not be in the tree.
    // (As the page iterator takes it: no Kids, and the Type of a page.)
    SDF::Obj* old_root = GetPages();
    SDF::Obj* root_type = IsValidDict(old_root) ? old_root->FindObj("Type") : nullptr;
    if (root_type && root_type->IsName() && std::strcmp(root_type->GetName(), "Page") == 0 &&
        !old_root->FindObj("Kids")) {
        KeepInheritedAsOwn(old_root);
        SDF::Obj* new_root = mp_doc->CreateIndirectDict();
        new_root->PutName("Type", "Pages");
        SDF::Obj* first = new_root->PutArray("Kids")->PushBack(Keep(old_root));
        new_root->PutNumber("Count", 1);
        first->Put("Parent", new_root);
        GetRoot()->Put("Pages", new_root);
        where = at_end ? PageEnd() : GetPageIterator(where.GetPageNumber());
        insert_at_pd = where->GetSDFObj();
    }
    // The page goes into the node whose kids list the page found, where the search came down
    // to it (its "Parent" may be missing, or name another node or none in a damaged tree, and
    // the pages it lists there would not move); the Counts of the nodes the search came down
    // through grow, the tree's readers counting the pages from the root through them.
    SDF::Obj* parent = nullptr;
    std::size_t index = 0;
    std::vector<SDF::Obj*> searched;
    if (at_end) {
        const int count = GetPageCount();
        // After the last page the tree holds, also where its Count is beyond its pages; into
        // the root where it holds none (its Count may count kids that hold no page).
        if (count != 0) where = GetLastPageIterator(count);
        if (where == PageEnd()) {
            parent = insert_at_pd;
            searched.push_back(parent);
        }
    }
    // The level of the parent on the search's path (-1 for the root of an empty tree).
    int parent_level = -1;
    if (!parent) {
        // (A page found has a path from the root: the root is no page, above.)
        parent_level = where.GetStackDepth() - 1;
        // After the last page, not into a node listed twice, nor below one: the page would
        // come again at each listing, and at one of them before pages the Counts count. It goes
        // at the end of the node above the first such node on the path, after the last page.
        for (int level = 1; at_end && level <= parent_level; ++level) {
            if (PageTreeMetAgain(GetPages(), where.GetNode(level))) {
                parent_level = level - 1;
                break;
            }
        }
        parent = where.GetNode(parent_level);
        if (!at_end) index = static_cast<std::size_t>(where.GetKidsIndex(parent_level));
        for (int level = parent_level + 1; level-- > 0;) searched.push_back(where.GetNode(level));
    }
    SDF::Obj* kids = parent->FindObj("Kids");
    if (!kids || !kids->IsArray()) {
        // (Only a root holding no page the search finds has no Kids array here.) A page or a
        // node in its place, which other readers take as its one kid, stays its first (but the
        // root itself).
        // (Taken by its number where it is an object of its own: the entry it is read
        // through goes with the old Kids.)
        const bool kept = kids && IsValidDict(kids) && kids->Resolve() != parent->Resolve();
        const std::uint32_t num = kept && kids->IsIndirect() ? kids->GetObjNum() : 0;
        SDF::Obj* lone = kept && num == 0 ? kids->Clone() : nullptr;
        kids = parent->PutArray("Kids");
        if (num != 0) lone = mp_doc->GetObj(num);
        if (lone) kids->PushBack(lone);
    }
    // What searches learnt of the tree is kept for the nodes the insertion leaves as they are.
    PageTallyKeeper tally(where, GetPages(), parent, at_end);
    // Attributes pushed down may turn a kid into a page anywhere below; a direct kid moved to
    // a new node is a new object.
    bool keep_tally = true;

    // The page inherits what the nodes up its "Parent" chain carry. Where that chain is the
    // path the search came down (a sound tree), their attributes go down to the pages that show
    // them and the page inherits nothing; in a damaged tree the chain may leave the tree or pass
    // through a page, whose pages cannot all be found from it: the page is given its attributes
    // as its own instead (below), and nothing above it changes.
    const std::vector<SDF::Obj*> path = PathToRoot(parent);
    const bool sound_chain =
        path.size() == searched.size() &&
        std::equal(path.begin(), path.end(), searched.begin(),
                   [](SDF::Obj* a, SDF::Obj* b) { return a->Resolve() == b->Resolve(); });
    std::vector<SDF::Obj*> carrying;
    for (SDF::Obj* node : sound_chain ? path : std::vector<SDF::Obj*>()) {
        bool has_any = false;
        for (const char* key : kInheritable) has_any = has_any || node->FindObj(key);
        if (has_any) carrying.push_back(node);
    }
    if (!carrying.empty()) {
        // (The path's nodes, nearest first: the last is above the others.)
        PushDownAttributes(carrying.back(), carrying);
        keep_tally = false;
    }

    SDF::Obj* page = nullptr;
    if (page_dict->GetDoc() != mp_doc) {
        std::vector<SDF::Obj*> pl = ImportPages({page_dict});
        // clang-format off
        MVN_ASSERT(pl.size() == 1, "mvn::PDF::IMPL_MVN_PDFDocPageInsert", "An error occurred during Page import");
        // clang-format on
        page = pl.front();
    } else {
        if (page_dict->FindObj("Parent")) {
            page = CopyPageInDoc(*mp_doc, page_dict);
        } else {
            page = page_dict;
            page->PutBool(kNoFixupTag, true);
        }
        const Page source(page_dict);
        for (const char* key : {"MediaBox", "Resources", "Rotate", "CropBox"}) {
            if (page->FindObj(key)) continue;
            if (SDF::Obj* inherited = source.FindInheritableAttribute(key)) {
                page->PutClone(key, inherited);
            } else if (std::strcmp(key, "Resources") == 0) {
                page->PutDict(key);
            }
        }
    }
    if (page->FindObj(kNoFixupTag)) {
        page->Erase(kNoFixupTag);
    } else {
        try {
            FixAnnotsAndFields(page_dict, page, *mp_doc, nullptr);
        } catch (...) {
            // A page whose annotations cannot be fixed up keeps them as they are.
        }
    }

    page->Put("Parent", parent);
    if (!sound_chain) MakeAttributesOwn(page);
    if (at_end) {
        kids->PushBack(page);
    } else {
        kids->Insert(index, page);
    }
    for (SDF::Obj* node : searched) {
        // (A negative Count stays so, to be replaced by the pages held: -1 + 1 is no count; a
        // missing one, or one that is no number, is replaced so too.)
        SDF::Obj* stored = node->FindObj("Count");
        const double count = stored && stored->IsNumber() ? std::trunc(stored->GetNumber()) : -1;
        PutPageCount(node, count < 0 ? count : count + 1);
    }

    // Splitting: the node that grew keeps its first 5 kids, a new sibling node after it
    // takes the rest; the parent that gains the sibling may need splitting in turn.
    SDF::Obj* node = parent;
    int level = parent_level;
    while (kids->Size() > 10) {
        // The sibling goes after the node in the kids of its "Parent", where the search came
        // down through it, or beside the root under a new root. A node its "Parent" lists
        // elsewhere or not at all (a damaged tree, whose search came another way, and where
        // the node may be listed twice) keeps its pages: the kids that would move go into a
        // new node among its own kids instead (so that it holds no more than 10 kids, and
        // pages pushed one after another are not each counted among all the others).
        const bool is_root = node->Resolve() == GetPages()->Resolve();
        SDF::Obj* grandparent = nullptr;
        std::size_t at = 0;
        bool beside = true;
        if (!is_root) {
            if (level <= 0) break;
            grandparent = where.GetNode(level - 1);
            SDF::Obj* up = node->FindObj("Parent");
            SDF::Obj* grand_kids = grandparent->FindObj("Kids");
            const auto listed_at = static_cast<std::size_t>(where.GetKidsIndex(level - 1));
            SDF::Obj* listed = grand_kids && grand_kids->IsArray() && listed_at < grand_kids->Size()
                                   ? grand_kids->GetAt(listed_at)
                                   : nullptr;
            beside = up && up->Resolve() == grandparent->Resolve() && listed &&
                     listed->Resolve() == node->Resolve();
            at = listed_at + 1;
        }
        tally.Splits(node);
        SDF::Obj* sibling = mp_doc->CreateIndirectDict();
        SDF::Obj* sibling_kids = sibling->PutArray("Kids");
        sibling->PutName("Type", "Pages");
        double moved = 0;
        // A kid leading back to the node or a node above it (a cycle) stays: it holds no page
        // either way, and under the sibling it would lead to them from beside them.
        // (The nodes above are those the search came down through and those up the node's
        // "Parent" chain, which in a damaged tree differ.)
        std::set<const SDF::Obj*> above;
        for (SDF::Obj* up : PathToRoot(node)) above.insert(up->Resolve());
        for (int l = 0; l <= level; ++l) above.insert(where.GetNode(l)->Resolve());
        std::size_t from = 5;
        for (std::size_t n = kids->Size() - 5; n > 0; --n) {
            // A direct kid moves as a copy: the array deletes its own when it is erased.
            SDF::Obj* kid = kids->GetAt(from);
            if (above.count(kid->Resolve()) != 0) {
                ++from;
                continue;
            }
            if (!kid->IsIndirect() && kid->IsContainer()) keep_tally = false;
            kid = sibling_kids->PushBack(Keep(kid));
            kids->EraseAt(from);
            // A kid that is neither a page nor a node (null, a number, a reference to no
            // object) holds no page and moves as it is.
            if (!IsValidDict(kid)) continue;
            // (A kid without a Type is a node where it has Kids, else a page, as the Counts
            // of the tree's readers take it.)
            SDF::Obj* type = kid->FindObj("Type");
            const bool is_node = type && type->IsName() ? std::strcmp(type->GetName(), "Pages") == 0
                                                        : kid->FindObj("Kids") != nullptr;
            moved += is_node ? StoredCount(kid) : 1;
            // A kid whose "Parent" is another node or none (a damaged tree) keeps it, and with
            // it what it inherits. Under the new node below the node, what a kid inherits stays
            // as it was; beside it, it takes what it inherited as its own.
            SDF::Obj* up = kid->FindObj("Parent");
            if (!up || up->Resolve() != node->Resolve()) continue;
            if (beside) KeepInheritedAsOwn(kid);
            kid->Put("Parent", sibling);
        }
        if (!beside) {
            kids->Insert(5, sibling);
            PutPageCount(sibling, moved);
            sibling->Put("Parent", node);
            break;
        }
        const double count = StoredCount(node);
        PutPageCount(node, count - moved);
        if (is_root) {
            // (A root is a node by its Kids, whatever its Type; under the new root it is one by
            // its Type.)
            SDF::Obj* type = node->FindObj("Type");
            if (!type || !type->IsName() || std::strcmp(type->GetName(), "Pages") != 0)
                node->PutName("Type", "Pages");
            SDF::Obj* new_root = mp_doc->CreateIndirectDict();
            GetRoot()->Put("Pages", new_root);
            new_root->PutArray("Kids");
            new_root->PutNumber("Count", count);  // (the root's, in range: put above)
            new_root->PutName("Type", "Pages");
            // (A root with a Parent, a damaged tree, keeps what its pages inherited past it.)
            if (node->FindObj("Parent")) KeepInheritedAsOwn(node);
            node->Put("Parent", new_root);
            new_root->FindObj("Kids")->PushBack(node);
            grandparent = new_root;
            at = 1;
        }
        --level;
        SDF::Obj* grand_kids = grandparent->Get("Kids").Value();
        grand_kids->Insert(at, sibling);
        PutPageCount(sibling, moved);
        sibling->Put("Parent", grandparent);
        node = grandparent;
        kids = grand_kids;
    }
    // A node put in as a page would be listed where it was not counted.
    if (keep_tally && IsPageLeaf(page)) tally.Keep(GetPages());
}

std::vector<SDF::Obj*> PDFDoc::ImportPages(const std::vector<SDF::Obj*>& pages,
                                           bool import_bookmarks)
{
    std::vector<SDF::Obj*> result;
    if (pages.empty()) return result;
    SDF::SDFDoc* src_doc = pages.front()->GetDoc();
    SDF::SDFDoc* mp_sdf_doc = mp_doc;
    // clang-format off
    MVN_ASSERT(mp_sdf_doc != src_doc, "mvn::PDF::IMPL_MVN_PDFDocImportPages", "Same doc");
    // clang-format on

    // The change marks of every entry, free ones included: an entry that reads as free before
    // it is loaded (a damaged table) can be loaded by the copy.
    std::vector<std::pair<std::uint32_t, bool>> marks;
    const std::size_t table_size = src_doc->XRefSize();
    for (std::size_t n = 0; n < table_size; ++n) {
        SDF::Obj* entry = src_doc->GetObj(static_cast<std::uint32_t>(n));
        if (entry) marks.emplace_back(std::uint32_t(n), entry->IsChanged());
    }
    // Puts the marks back. Entries the copy added to the table (references to objects the table
    // did not list) were made by reading, not by an edit: they are marked unchanged.
    auto restore_marks = [&] {
        for (const auto& [num, changed] : marks) src_doc->GetObj(num)->SetChanged(changed);
        for (std::size_t n = table_size; n < src_doc->XRefSize(); ++n) {
            if (SDF::Obj* entry = src_doc->GetObj(static_cast<std::uint32_t>(n))) {
                entry->SetChanged(false);
            }
        }
    };

    Detached detached;
    // Per source page: the keys it does not take along, and the inherited keys given to it.
    std::vector<Detached> left_out(pages.size());
    std::vector<std::vector<const char*>> inherited_keys(pages.size());
    std::vector<SDF::Obj*> to_copy;
    std::string error;
    bool failed = false;
    try {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SDF::Obj* page_dict = pages[p];
            // clang-format off
            MVN_ASSERT(page_dict && page_dict->IsIndirect(), "mvn::PDF::IMPL_MVN_PDFDocImportPages", "Page dictionary must be indirect object");
            // clang-format on
            detached.TakeAdditionalActions(page_dict);
            const Page page(page_dict);
            const std::uint32_t annot_count = page.GetNumAnnots();
            for (std::uint32_t i = 0; i < annot_count; ++i) {
                SDF::Obj* annot = page.GetAnnot(i);
                if (!IsValidDict(annot)) continue;
                SDF::Obj* owner = annot->FindObj("P");
                // A "P" naming another page would drag that page into the copy.
                if (owner && owner->IsIndirect() && owner != page_dict) detached.Take(annot, "P");
                switch (AnnotType(annot)) {
                case e_widget: {
                    SDF::Obj* field_parent = annot->FindObj("Parent");
                    if (field_parent && field_parent->IsIndirect()) detached.Take(annot, "Parent");
                    detached.Take(annot, "Kids");
                    detached.TakeAction(annot, "A");
                    detached.TakeAdditionalActions(annot);
                    break;
                }
                case e_link:
                    detached.Take(annot, "Dest");
                    detached.TakeAction(annot, "A");
                    break;
                case e_screen:
                    detached.TakeAction(annot, "A");
                    detached.TakeAdditionalActions(annot);
                    break;
                default: break;
                }
            }
            to_copy.push_back(page_dict);
            for (const char* key : {"MediaBox", "Resources", "Rotate", "CropBox"}) {
                if (page_dict->FindObj(key)) continue;
                if (SDF::Obj* value = page.FindInheritableAttribute(key)) {
                    inherited_keys[p].push_back(key);
                    to_copy.push_back(value);
                }
            }
            std::vector<std::string> others;
            for (auto it = page_dict->DictBegin(); it != page_dict->DictEnd(); ++it) {
                const char* key = it.Key()->GetName();
                bool copied = false;
                for (const char* kept : kCopiedPageKeys) copied = copied || !std::strcmp(key, kept);
                if (!copied) others.emplace_back(key);
            }
            for (const std::string& key : others) left_out[p].Take(page_dict, key.c_str());
        }
    } catch (const Common::Exception&) {
        // The source is restored before the error goes on.
        for (Detached& keys : left_out) keys.Restore();
        detached.Restore();
        restore_marks();
        throw;
    }

    SDF::Obj* src_config = nullptr;
    if (SDF::Obj* props = src_doc->GetRoot()->FindObj("OCProperties"); props && props->IsDict()) {
        SDF::Obj* config = props->FindObj("D");
        SDF::Obj* ocgs = props->FindObj("OCGs");
        if (config && config->IsDict() && ocgs && ocgs->IsArray()) {
            src_config = config;
            to_copy.push_back(config);
            to_copy.push_back(ocgs);
        }
    }

    std::vector<SDF::Obj*> copies;
    try {
        copies = mp_doc->ImportObjs(to_copy);
    } catch (const Common::Exception& e) {
        failed = true;
        error = std::string("An error occurred during page import: ") + e.GetMessage();
    } catch (...) {
        failed = true;
        error = "An unknown error occurred during page import";
    }

    if (!failed && src_config) {
        SDF::Obj* ocgs = copies[copies.size() - 1];
        SDF::Obj* config = copies[copies.size() - 2];
        MergeOptionalContent(*mp_doc, ocgs, config);
        // Direct copies are ours: the merge took copies of their elements.
        if (!ocgs->IsIndirect()) delete ocgs;
        if (!config->IsIndirect()) delete config;
    }
    detached.Restore();

    PageMap page_map;
    if (!failed) {
        std::size_t next = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            left_out[p].Restore();
            SDF::Obj* copy = copies[next++];
            for (const char* key : inherited_keys[p]) {
                const bool result_itr = next < copies.size();
                // clang-format off
                MVN_ASSERT(result_itr, "mvn::PDF::IMPL_MVN_PDFDocImportPages", "Bad import list");
                // clang-format on
                copy->Put(key, copies[next++]);
            }
            result.push_back(copy);
            page_map.emplace(pages[p], copy);
        }
    } else {
        for (Detached& keys : left_out) keys.Restore();
    }

    if (!failed) {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            result[p]->PutBool(kNoFixupTag, true);
            try {
                FixAnnotsAndFields(pages[p], result[p], *mp_doc, &page_map);
            } catch (...) {
                // A page whose annotations cannot be fixed up keeps them as copied.
            }
        }
        try {
            SDF::Obj* form = GetAcroForm();
            SDF::Obj* src_form = src_doc->GetRoot()->FindObj("AcroForm");
            SDF::Obj* src_dr = src_form && src_form->IsDict() ? src_form->FindObj("DR") : nullptr;
            if (form && form->IsDict() && src_dr && src_dr->IsDict()) {
                SDF::Obj* dr = form->FindObj("DR");
                if (!dr || !dr->IsDict()) dr = form->PutDict("DR");
                for (auto it = src_dr->DictBegin(); it != src_dr->DictEnd(); ++it) {
                    SDF::Obj* category = it.Value();
                    if (!category->IsDict()) continue;
                    const char* name = it.Key()->GetName();
                    SDF::Obj* target = dr->FindObj(name);
                    if (!target || !target->IsDict()) target = dr->PutDict(name);
                    std::vector<std::string> keys;
                    std::vector<SDF::Obj*> values;
                    for (auto entry = category->DictBegin(); entry != category->DictEnd();
                         ++entry) {
                        keys.emplace_back(entry.Key()->GetName());
                        values.push_back(entry.Value());
                    }
                    std::vector<SDF::Obj*> copied = mp_doc->ImportObjs(values);
                    for (std::size_t k = 0; k < keys.size(); ++k)
                        target->Put(keys[k].c_str(), copied[k]);
                }
            }
            SDF::NameTree scripts = SDF::NameTree::Find(*src_doc, "JavaScript");
            if (scripts.IsValid() && scripts.GetSDFObj()->IsDict()) {
                SDF::NameTree target = SDF::NameTree::Create(*mp_doc, "JavaScript");
                for (SDF::NTreeNode it = scripts.GetIterator(); !it.IsEnd(); it.Next()) {
                    SDF::Obj* key = it.Key();
                    if (!key->IsString()) continue;
                    target.Put(key->GetBuffer(), key->Size(), mp_doc->ImportObj(it.Value()));
                }
            }
            if (import_bookmarks) {
                SDF::Obj* outlines = src_doc->GetRoot()->FindObj("Outlines");
                Bookmark first(outlines && outlines->IsDict() ? outlines->FindObj("First")
                                                              : nullptr);
                if (first.IsValid() && Bookmark::CheckNoLoop(first.GetSDFObj())) {
                    for (Bookmark item = first; item.IsValid(); item = item.GetNext()) {
                        Bookmark copy = Bookmark::CopyForPages(item, page_map, *mp_doc);
                        if (copy.IsValid()) AddRootBookmark(copy);
                    }
                }
            }
        } catch (const Common::Exception& e) {
            failed = true;
            error = std::string("An error occurred during page import: ") + e.GetMessage();
        }
    }

    restore_marks();
    const bool exception_during_import = failed;
    // clang-format off
    MVN_ASSERT(!exception_during_import, "mvn::PDF::IMPL_MVN_PDFDocImportPages", error.c_str());
    // clang-format on
    return result;
}

void PDFDoc::FixAnnotsAndFields(SDF::Obj* src_page, SDF::Obj* new_page, SDF::SDFDoc& doc,
                                const PageMap* page_map)
{
    const Page source(src_page);
    const Page copy(new_page);
    const std::uint32_t count = copy.GetNumAnnots();
    for (std::uint32_t i = 0; i < count; ++i) {
        SDF::Obj* annot = copy.GetAnnot(i);
        if (!IsValidDict(annot)) continue;
        SDF::Obj* original = source.GetAnnot(i);
        const int type = AnnotType(annot);
        if (type == e_widget) {
            if (!IsValidDict(original)) continue;
            try {
                SDF::Obj* widget = MakeFieldWidget(original, annot, new_page, doc);
                new_page->Get("Annots").Value()->Replace(i, widget);
                if (page_map) {
                    FixLinkDest(original, widget, doc, *page_map);
                    FixAdditionalActions(original, widget, doc, *page_map);
                }
            } catch (const Common::Exception&) {
                // The widget stays as copied, without a field of its own.
            }
            continue;
        }
        // An annotation shared with the source page still belongs to it.
        if (annot == original) continue;
        annot->Put("P", new_page);
        if (page_map && original && (type == e_link || type == e_screen)) {
            FixLinkDest(original, annot, doc, *page_map);
            FixAdditionalActions(original, annot, doc, *page_map);
        }
    }
}

void PDFDoc::FixLinkDest(SDF::Obj* src, SDF::Obj* copy, SDF::SDFDoc& doc, const PageMap& page_map)
{
    if (!IsValidDict(src) || !IsValidDict(copy) || AnnotType(src) != AnnotType(copy)) return;
    SDF::Obj* action = src->FindObj("A");
    if (!action) action = src->FindObj("Dest");
    if (!action || action->IsFree()) return;
    Action as_action(action);
    if (as_action.GetType() != Action::e_GoTo) return;
    Destination dest = as_action.GetDest();
    if (!dest.IsValid()) return;
    auto mapped = page_map.find(dest.GetPage());
    if (mapped == page_map.end()) return;
    copy->Put("Dest", Destination::Retarget(doc, dest, mapped->second));
}

void PDFDoc::FixAdditionalActions(SDF::Obj* src, SDF::Obj* copy, SDF::SDFDoc& doc,
                                  const PageMap& page_map)
{
    SDF::Obj* src_aa = src->FindObj("AA");
    SDF::Obj* copy_aa = copy->FindObj("AA");
    if (!src_aa || !src_aa->IsDict() || !copy_aa || !copy_aa->IsDict()) return;
    for (auto it = src_aa->DictBegin(); it != src_aa->DictEnd(); ++it) {
        Action action(it.Value());
        if (!action.IsValid() || !it.Value()->IsDict() || action.GetType() != Action::e_GoTo)
            return;
        Destination dest = action.GetDest();
        if (!dest.IsValid()) return;
        auto mapped = page_map.find(dest.GetPage());
        if (mapped == page_map.end()) return;
        SDF::Obj* go = copy_aa->PutDict(it.Key()->GetName());
        go->PutName("S", "GoTo");
        go->Put("D", Destination::Retarget(doc, dest, mapped->second));
    }
}

}  // namespace PDF
}  // namespace mvn
