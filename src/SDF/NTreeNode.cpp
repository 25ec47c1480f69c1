/*
 * Searches, walks and extends key/value trees: a leaf holds keys and values by turns in one array,
 * an inner node lists children under "Kids", and "Limits" gives the lowest and highest key below a
 * node. For reading, Find descends from a root and leaves its path on three parallel stacks, which
 * Key and Value read and Next moves forward. Insertion starts at PutTreeEntry: PutNode descends,
 * widening limits and recording the path, and stores the entry in a leaf. If that leaf has grown
 * too large, RebalanceTree splits it and passes new siblings up the recorded path, adding a level
 * under the root when needed.
 */
#include "SDF/NTreeNode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "SDF/Array.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {

namespace {

// A node holds at most this many elements in its key array or "Kids" after an insertion; a
// split leaves this many in the node.
constexpr std::size_t kMaxNodeElements = 40;
// Must stay even: in a leaf these 20 elements are 10 key/value pairs, and an odd count would part
// a key from its value.
constexpr std::size_t kKeptElements = 20;

// The document in which a tree makes its new nodes.
SDFDoc& DocOf(Obj* obj)
{
    SDFDoc* doc = obj->GetDoc();
    // New nodes are indirect objects, which are created through a document, so a split cannot go
    // on without one.
    MVN_ASSERT(doc != NULL, "mvn::SDF::PutTreeEntry", "The tree does not belong to a document");
    return *doc;
}

// Element `i` of a node's "Limits" (required), copied.
Obj* LimitCopy(Obj* node, std::size_t i) { return node->Get("Limits").Value()->GetAt(i)->Clone(); }

}  // namespace

// Keys ----------------------------------------------------------------------------------------

int CompareTreeKeys(Obj* a, Obj* b)
{
    // Only `a` decides the kind of comparison, so both keys must be of the same kind, numbers or
    // strings.
    if (a->IsNumber()) {
        const double x = a->GetNumber();
        const double y = b->GetNumber();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::uint8_t* pa = a->GetBuffer();
    const std::uint8_t* pb = b->GetBuffer();
    const std::size_t na = a->Size();
    const std::size_t nb = b->Size();
    const std::size_t n = std::min(na, nb);
    // Bytes compare as unsigned values; with an empty string memcmp is not called and the lengths
    // below decide.
    const int c = n ? std::memcmp(pa, pb, n) : 0;
    if (c != 0) {
        return c;
    }
    // When one string begins the other, the shorter sorts first: "ab" comes before "abc".
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// The iterator ----------------------------------------------------------------------------------

void NTreeNode::Push(std::int32_t pos, Obj* arr, bool is_names)
{
    // The three vectors form one stack with a level per array on the path, so they must grow and
    // shrink together. The position is a child's index in a "Kids" array, and in a leaf array the
    // index of a key, with its value at the next index.
    m_pos.push_back(pos);
    m_arr.push_back(arr);
    m_names.push_back(is_names);
}

void NTreeNode::Pop()
{
    m_pos.pop_back();
    m_arr.pop_back();
    m_names.pop_back();
}

void NTreeNode::SetEnd()
{
    // Empty stacks are the end state; m_seen is left as it is.
    m_pos.clear();
    m_arr.clear();
    m_names.clear();
}

bool NTreeNode::Enter(Obj* node)
{
    // Refuses a node that lies too deep or was reached before, which keeps Next from running
    // forever on a tree that loops back. Nodes visited by Find count too, as both share m_seen.
    if (m_arr.size() >= static_cast<std::size_t>(Limits::kMaxNameTreeDepth)) {
        return false;
    }
    return m_seen.insert(node->Resolve()).second;
}

Obj* NTreeNode::Key() const
{
    // The condition texts are part of the messages.
    // clang-format off
    MVN_ASSERT(!m_pos.empty() && !m_names.empty() && !m_arr.empty() && m_pos.size() == m_names.size() && m_pos.size() == m_arr.size(),
               "mvn::SDF::NTreeNode::Key", "Dereferencing NULL NameTreeIterator");
    MVN_ASSERT(m_names.back(), "mvn::SDF::NTreeNode::Key", "NameTreeIterator is corrupt");
    Obj* names_arr = m_arr.back();
    // The check looks one past the key, so a key whose value is cut off at the end of the array is
    // refused as well.
    MVN_ASSERT(m_pos.back()+1<int(names_arr->Size()), "mvn::SDF::NTreeNode::Key",
               "NameTreeIterator is corrupt");
    // clang-format on
    return names_arr->GetAt(static_cast<std::size_t>(m_pos.back()));
}

Obj* NTreeNode::Value() const
{
    // clang-format off
    MVN_ASSERT(!m_pos.empty() && !m_names.empty() && !m_arr.empty() && m_pos.size() == m_names.size() && m_pos.size() == m_arr.size(),
               "mvn::SDF::NTreeNode::Value", "Dereferencing NULL NameTreeIterator");
    MVN_ASSERT(m_names.back(), "mvn::SDF::NTreeNode::Value", "NameTreeIterator is corrupt");
    Obj* names_arr = m_arr.back();
    MVN_ASSERT(m_pos.back()+1<int(names_arr->Size()), "mvn::SDF::NTreeNode::Value",
               "NameTreeIterator is corrupt");
    // clang-format on
    return names_arr->GetAt(static_cast<std::size_t>(m_pos.back()) + 1);
}

bool NTreeNode::KeyEquals(double key) const
{
    // Key asserts on an iterator at its end, so that case is answered first. The match is exact,
    // without tolerance, and a string key never matches.
    if (IsEnd()) {
        return false;
    }
    Obj* k = Key();
    return k->IsNumber() && k->GetNumber() == key;
}

bool NTreeNode::operator==(const NTreeNode& other) const
{
    // Two iterators at the end are equal whichever trees they walked; otherwise the same arrays
    // and the same positions on the whole path are needed.
    if (IsEnd() || other.IsEnd()) {
        return IsEnd() && other.IsEnd();
    }
    return m_arr == other.m_arr && m_pos == other.m_pos;
}

// A null key asks for the first entry. The iterator should be fresh: the path is pushed onto
// whatever the stacks hold, and nodes already in m_seen are not searched again.
Obj* NTreeNode::Find(Obj* node, Obj* key) { return FindBelow(node, key, 0); }

Obj* NTreeNode::FindBelow(Obj* node, Obj* key, int depth)
{
    // On every null return the stacks are as they were at the call, so the caller has only its own
    // level to pop.
    if (depth >= Limits::kMaxNameTreeDepth || !m_seen.insert(node->Resolve()).second) {
        return nullptr;
    }
    if (key) {
        // Limits serve only to skip a subtree that cannot hold the key; a node without them is
        // searched in full.
        if (Obj* limits = node->FindObj("Limits")) {
            if (CompareTreeKeys(key, limits->GetAt(0)) < 0 ||
                CompareTreeKeys(key, limits->GetAt(1)) > 0) {
                return nullptr;
            }
        }
    }
    Obj* kids = node->FindObj("Kids");
    if (!kids) {
        Obj* arr = node->FindObj(m_arr_key);
        if (!arr) {
            return nullptr;
        }
        const std::size_t sz = arr->Size();
        // clang-format off
        MVN_ASSERT((sz%2)== 0, "mvn::SDF::NTreeNode::Find",
                   "The size of Names array in the NameTree is not an even number");
        // clang-format on
        std::size_t index = 0;
        if (key) {
            // Goes over the keys one by one in steps of two, so an entry is found even if the leaf
            // is not in order.
            while (index < sz && CompareTreeKeys(key, arr->GetAt(index)) != 0) {
                index += 2;
            }
            if (index >= sz) {
                return nullptr;
            }
        } else if (sz < 2) {
            return nullptr;
        }
        Push(static_cast<std::int32_t>(index), arr, true);
        Obj* value = arr->GetAt(index + 1);
        // A direct null as value counts as no entry, and the level just pushed is taken back. An
        // indirect value is returned without a look at what it refers to.
        if (!value->IsIndirect() && value->IsNull()) {
            Pop();
            return nullptr;
        }
        return value;
    }
    const std::size_t n = kids->Size();
    for (std::size_t i = 0; i < n; ++i) {
        Push(static_cast<std::int32_t>(i), kids, false);
        // On success the levels pushed so far stay, and they are the path from which Next
        // continues.
        if (Obj* found = FindBelow(kids->GetAt(i), key, depth + 1)) {
            return found;
        }
        Pop();
    }
    return nullptr;
}

void NTreeNode::Next()
{
    for (;;) {
        if (m_pos.empty() || m_arr.empty() || m_names.empty()) {
            return;
        }
        // An entry takes two elements in a leaf array, a child one in "Kids".
        int step = m_names.back() ? 2 : 1;
        // Climbs until a level has another element. In a leaf array of 4 elements at position 2, 2
        // + 2 reaches the size, so the leaf is popped and its parent is tried with step 1.
        while (m_pos.back() + step >= static_cast<std::int64_t>(m_arr.back()->Size())) {
            if (m_arr.size() == 1) {
                SetEnd();
                return;
            }
            Pop();
            step = m_names.back() ? 2 : 1;
        }
        m_pos.back() += step;
        if (m_names.back()) {
            return;
        }
        // Down to the first element below the child at the new position.
        for (;;) {
            Obj* child = m_arr.back()->GetAt(static_cast<std::size_t>(m_pos.back()));
            // A repeated or too deep node ends the whole walk; its later siblings are not tried.
            if (!Enter(child)) {
                SetEnd();
                return;
            }
            if (Obj* kids = child->FindObj("Kids")) {
                Push(0, kids, false);
            } else {
                Push(0, child->Get(m_arr_key).Value(), true);
            }
            if (m_arr.back()->Size() == 0) {
                break;  // an empty array: on from the level above
            }
            if (m_names.back()) {
                return;
            }
        }
    }
}

// Insertion -------------------------------------------------------------------------------------

void ExtendLimits(Obj* node, Obj* key)
{
    // Limits only ever widen here, and a key within them changes nothing. The key is cloned
    // because the caller goes on using it. "Limits" must already exist.
    Obj* limits = node->Get("Limits").Value();
    if (CompareTreeKeys(key, limits->GetAt(0)) < 0) {
        limits->Replace(0, key->Clone());
    } else if (CompareTreeKeys(key, limits->GetAt(1)) > 0) {
        limits->Replace(1, key->Clone());
    }
}

bool KeyBelowUpperLimit(Obj* node, Obj* key)
{
    // The lower limit is left out on purpose of the test: with children covering 10 to 20 and 30
    // to 40, key 25 passes for the second, whose lower limit PutNode then moves to 25.
    return CompareTreeKeys(key, node->Get("Limits").Value()->GetAt(1)) <= 0;
}

void InsertLeafEntry(Obj* key, Obj* arr, Obj* value)
{
    const std::size_t sz = arr->Size();
    // Relies on the keys being in ascending order: the first greater key marks the place for the
    // new pair.
    for (std::size_t i = 0; i + 1 < sz; i += 2) {
        const int c = CompareTreeKeys(arr->GetAt(i), key);
        if (c > 0) {
            // The value goes in first and the key then at the same index, which pushes the value
            // behind it: 10 a 30 b becomes 10 a v 30 b, then 10 a 20 v 30 b.
            arr->Insert(i, value);
            arr->Insert(i, key->Clone());
            return;
        }
        if (c == 0) {
            // A key already present keeps its place and gets the new value, so the array does not
            // grow.
            arr->Replace(i + 1, value);
            return;
        }
    }
    arr->PushBack(key->Clone());
    arr->PushBack(value);
}

Obj* CreateLeafNode(Obj* key, Obj* kids, Obj* value, const char* arr_key)
{
    SDFDoc& doc = DocOf(kids);
    Obj* leaf = doc.CreateIndirectDict();
    Obj* limits = leaf->PutArray("Limits");
    // With a single entry, its key is both the lower and the upper limit.
    limits->PushBack(key->Clone());
    limits->PushBack(key->Clone());
    Obj* arr = doc.CreateIndirectArray();
    arr->PushBack(key->Clone());
    arr->PushBack(value);
    leaf->Put(arr_key, arr);
    kids->PushBack(leaf);
    return leaf;
}

Obj* PutNode(Obj* node, Obj* key, Obj* value, std::vector<Obj*>& nodes,
             std::vector<std::int32_t>& positions, const char* arr_key)
{
    // On return `nodes` holds the ancestors of the leaf from the root down, and `positions` the
    // index of the child taken in each. Both are empty when the root itself is the leaf.
    for (;;) {
        MVN_ASSERT(nodes.size() < static_cast<std::size_t>(Limits::kMaxNameTreeDepth),
                   "mvn::SDF::PutNode", "The tree is too deep");
        auto kids_it = node->Find("Kids");
        if (kids_it == node->DictEnd()) {
            Obj* arr = node->Get(arr_key).Value();
            const std::size_t sz = arr->Size();
            // clang-format off
            MVN_ASSERT((sz%2)== 0, "mvn::SDF::PutNode",
                       "The size of Names array in the NameTree is not an even number");
            // clang-format on
            if (node->Find("Limits") != node->DictEnd()) {
                ExtendLimits(node, key);
            }
            InsertLeafEntry(key, arr, value);
            return node;
        }
        Obj* kids = kids_it.Value();
        const std::size_t n = kids->Size();
        if (n == 0) {
            // This parent is not recorded in `nodes`, which does no harm: the new leaf has two
            // elements and needs no split.
            return CreateLeafNode(key, kids, value, arr_key);
        }
        std::size_t i = 0;
        while (i < n && !KeyBelowUpperLimit(kids->GetAt(i), key)) {
            ++i;
        }
        if (i == n) {
            // A key above all upper limits goes to the last child, whose upper limit is raised
            // below.
            i = n - 1;
        }
        Obj* child = kids->GetAt(i);
        // Widening on the way down means a later split finds the limits along the path already
        // covering the new key.
        ExtendLimits(child, key);
        nodes.push_back(node);
        positions.push_back(static_cast<std::int32_t>(i));
        node = child;
    }
}

Obj* ParentArrayInsert(Obj* node, std::int32_t pos, Obj* child)
{
    Obj* kids = node->Get("Kids").Value();
    // `child` holds the upper part of the node at `pos`, so it belongs directly after it.
    kids->Insert(static_cast<std::size_t>(pos) + 1, child);
    // Counted after the insertion: 41 children become 20 kept and 21 moved.
    const std::size_t old_sz = kids->Size();
    if (old_sz <= kMaxNodeElements) {
        return nullptr;
    }
    SDFDoc& doc = DocOf(node);
    Obj* sibling = doc.CreateIndirectDict();
    Obj* new_kids = doc.CreateIndirectArray();
    sibling->Put("Kids", new_kids);
    while (kids->Size() > kKeptElements) {
        // The children move as they are: references stay the same references.
        Obj* moved = kids->GetAt(kKeptElements);
        new_kids->PushBack(moved->IsIndirect() ? moved : moved->Clone());
        // Erasing at a fixed index brings the next child to that index, so the children keep their
        // order.
        kids->EraseAt(kKeptElements);
    }
    const std::size_t arr1_sz = kKeptElements;
    const std::size_t new_kids_sz = old_sz - kKeptElements;
    // clang-format off
    MVN_ASSERT(kids->Size() == arr1_sz && new_kids->Size() == new_kids_sz,
               "mvn::SDF::ParentArrayInsert",
               "An error occurred while rebalancing the NameTree (2)");
    // clang-format on
    Obj* limits = sibling->PutArray("Limits");
    limits->PushBack(LimitCopy(new_kids->GetAt(0), 0));
    limits->PushBack(LimitCopy(new_kids->GetAt(new_kids->Size() - 1), 1));
    Obj* node_limits = node->FindObj("Limits");
    if (node_limits) {
        // Only the upper limit changes, as the children that left were the last ones.
        node_limits->Replace(1, LimitCopy(kids->GetAt(kKeptElements - 1), 1));
    } else {
        node_limits = node->PutArray("Limits");
        node_limits->PushBack(LimitCopy(kids->GetAt(0), 0));
        node_limits->PushBack(LimitCopy(kids->GetAt(kKeptElements - 1), 1));
    }
    // The sibling is not linked to any parent yet; the caller must insert it or pass it to
    // SplitRoot.
    return sibling;
}

void SplitRoot(Obj* root, Obj* sibling)
{
    SDFDoc& doc = DocOf(root);
    Obj* lower = doc.CreateIndirectDict();
    // The children must be copied before the root's "Kids" is replaced on the next line. The root
    // stays the same object, so what refers to it still finds the tree.
    lower->PutClone("Kids", root->Get("Kids").Value());
    Obj* kids = root->PutArray("Kids");
    kids->PushBack(lower);
    kids->PushBack(sibling);
    Obj* lower_kids = lower->Get("Kids").Value();
    Obj* limits = lower->PutArray("Limits");
    limits->PushBack(LimitCopy(lower_kids->GetAt(0), 0));
    limits->PushBack(LimitCopy(lower_kids->GetAt(lower_kids->Size() - 1), 1));
    // ParentArrayInsert may have left limits on the root that cover only its kept children.
    root->Erase("Limits");
}

void RebalanceTree(Obj* leaf, std::vector<Obj*>& nodes, std::vector<std::int32_t>& positions,
                   Obj* root, const char* arr_key)
{
    Obj* names = leaf->Get(arr_key).Value();
    const std::size_t old_sz = names->Size();
    if (old_sz <= kMaxNodeElements) {
        return;
    }
    SDFDoc& doc = DocOf(leaf);
    Obj* split = doc.CreateIndirectDict();
    Obj* new_names = split->PutArray(arr_key);
    while (names->Size() > kKeptElements) {
        new_names->PushBack(names->GetAt(kKeptElements)->Clone());
        names->EraseAt(kKeptElements);
    }
    const std::size_t arr1_sz = kKeptElements;
    const std::size_t new_names_sz = old_sz - kKeptElements;
    // clang-format off
    MVN_ASSERT(names->Size() == arr1_sz && new_names->Size() == new_names_sz,
               "mvn::SDF::RebalanceTree", "An error occurred while rebalancing the NameTree");
    // clang-format on
    Obj* limits = split->PutArray("Limits");
    limits->PushBack(new_names->GetAt(0)->Clone());
    // The last key is the second to last element: for 42 elements, 22 move here and the key is at
    // index 20.
    limits->PushBack(new_names->GetAt(new_names->Size() - 2)->Clone());
    Obj* leaf_limits = leaf->PutArray("Limits");
    leaf_limits->PushBack(names->GetAt(0)->Clone());
    leaf_limits->PushBack(names->GetAt(kKeptElements - 2)->Clone());

    if (nodes.empty()) {
        // The leaf is the root: its entries move one level down.
        Obj* lower = doc.CreateIndirectDict();
        // Copied while the root still has the array, which is erased from it below.
        Obj* kept = lower->PutClone(arr_key, names);
        Obj* lower_limits = lower->PutArray("Limits");
        lower_limits->PushBack(kept->GetAt(0)->Clone());
        lower_limits->PushBack(kept->GetAt(kept->Size() - 2)->Clone());
        Obj* kids = root->PutArray("Kids");
        kids->PushBack(lower);
        kids->PushBack(split);
        root->Erase("Limits");
        root->Erase(arr_key);
        return;
    }
    Obj* child = split;
    while (!nodes.empty()) {
        Obj* sibling = ParentArrayInsert(nodes.back(), positions.back(), child);
        // With one node left the full parent is the root, which has no parent to take the sibling,
        // so the tree gains a level.
        if (sibling && nodes.size() == 1) {
            SplitRoot(root, sibling);
            return;
        }
        nodes.pop_back();
        positions.pop_back();
        if (!sibling) {
            // The parent had room, and the limits above it were widened by PutNode, so nothing
            // higher changes.
            return;
        }
        child = sibling;
    }
}

void PutTreeEntry(Obj* key, Obj* value, Obj* root)
{
    // A direct value belongs to the tree once it is stored; until then to this function.
    std::unique_ptr<Obj> owned(value->IsIndirect() ? nullptr : value);
    // The kind of key picks the array name for the whole insertion, so a tree must not mix number
    // and string keys.
    const char* arr_key = key->IsNumber() ? "Nums" : "Names";
    // An empty root becomes a single leaf without "Limits"; "Kids" appears once it is split.
    if (root->Find("Kids") == root->DictEnd() && root->Find(arr_key) == root->DictEnd()) {
        Obj* arr = root->PutArray(arr_key);
        arr->PushBack(key->Clone());
        arr->PushBack(value);
        owned.release();
        return;
    }
    std::vector<Obj*> nodes;
    std::vector<std::int32_t> positions;
    Obj* leaf = PutNode(root, key, value, nodes, positions, arr_key);
    owned.release();
    // A leaf may hold 40 elements, that is 20 entries; the 21st leads to a split into 10 and 11.
    if (leaf->Get(arr_key).Value()->Size() > kMaxNodeElements) {
        RebalanceTree(leaf, nodes, positions, root, arr_key);
    }
}

}  // namespace SDF
}  // namespace mvn
