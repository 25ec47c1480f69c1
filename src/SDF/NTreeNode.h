#pragma once
// Name trees and number trees: ordered maps from keys to objects kept in trees of
// dictionaries. An intermediate node has "Kids"; a leaf has the key array ("Names" with string
// keys, "Nums" with number keys) holding key, value, key, value ...; every node but the root
// has "Limits" [lowest highest].
//
// mvn::SDF::NTreeNode is the iterator over the entries of such a tree: per level of the path
// from the root, the array of that level and the position in it; the last level is a key
// array whose position is the index of the current key. The end iterator has no levels. The
// iterator owns nothing: the arrays belong to the document.
//
// The free functions below insert an entry and keep every node at most 40 elements long by
// splitting it and carrying the split towards the root.
//
// Damaged trees: a walk goes at most Limits::kMaxNameTreeDepth levels deep and enters no node
// twice, so a "Kids" array that leads back into the tree reads as the end of the entries.

#include <cstdint>
#include <set>
#include <vector>

namespace mvn {
namespace SDF {

class Obj;

class NTreeNode {
public:
    // The end iterator.
    NTreeNode() = default;
    NTreeNode(const NTreeNode& other) = default;
    NTreeNode& operator=(const NTreeNode& other) = default;

    // The key at the iterator and the value after it, as stored (a value that is a reference
    // is not resolved). Throw "Dereferencing NULL NameTreeIterator" at the end and
    // "NameTreeIterator is corrupt" when the last level is no key array or too short.
    Obj* Key() const;
    Obj* Value() const;
    // True when the iterator is at an entry whose key is a number equal to `key`; false at the
    // end.
    bool KeyEquals(double key) const;
    // Moves to the next entry, descending through "Kids" in order and passing over empty
    // arrays; after the last entry the iterator is the end iterator.
    void Next();
    bool IsEnd() const { return m_arr.empty(); }

    // Both at the end, or the same arrays at the same positions on every level.
    bool operator==(const NTreeNode& other) const;
    bool operator!=(const NTreeNode& other) const { return !(*this == other); }

    // Searches the tree below `node` depth first for `key` (a string or number object), or for
    // the first entry when `key` is null. Returns the value, with the path to the entry pushed
    // onto the iterator's levels; null, leaving the levels as they were, when there is none or
    // the value is a Null object.
    Obj* Find(Obj* node, Obj* key);

private:
    friend class NameTree;
    friend class NumberTree;

    Obj* FindBelow(Obj* node, Obj* key, int depth);
    void Push(std::int32_t pos, Obj* arr, bool is_names);
    void Pop();
    void SetEnd();
    // Enters `node` on the way down: false when the walk is too deep or met it before.
    bool Enter(Obj* node);

    std::vector<std::int32_t> m_pos;
    std::vector<Obj*> m_arr;
    std::vector<bool> m_names;
    // "Names" or "Nums".
    const char* m_arr_key = "Names";
    // The nodes the walk has entered (the guard against trees that lead back into themselves).
    std::set<const Obj*> m_seen;
};

// Compares two keys: number keys as numbers, string keys byte by byte (a prefix first).
// Negative, zero or positive. A number and a string are not comparable: the object layer's
// error of the operation that does not apply.
int CompareTreeKeys(Obj* a, Obj* b);

// Inserts `value` under `key` (a string or number object, copied) into the tree under `root`,
// replacing the value of an equal key. The value is stored as given.
void PutTreeEntry(Obj* key, Obj* value, Obj* root);

// The steps of insertion. `nodes` and `positions` hold the path from the root to the node
// being worked on: each node and the index of the child the path takes in its "Kids".
Obj* PutNode(Obj* node, Obj* key, Obj* value, std::vector<Obj*>& nodes,
             std::vector<std::int32_t>& positions, const char* arr_key);
// Splits a leaf whose key array has more than 40 elements and carries the split up the path.
void RebalanceTree(Obj* leaf, std::vector<Obj*>& nodes, std::vector<std::int32_t>& positions,
                   Obj* root, const char* arr_key);
// Inserts `child` after position `pos` of the node's "Kids"; when that makes more than 40
// children, the node keeps 20 and the rest move to a new node, which is returned (else null).
Obj* ParentArrayInsert(Obj* node, std::int32_t pos, Obj* child);
// Moves the root's children one level down, under a new node, beside `sibling`.
void SplitRoot(Obj* root, Obj* sibling);
void InsertLeafEntry(Obj* key, Obj* arr, Obj* value);
Obj* CreateLeafNode(Obj* key, Obj* kids, Obj* value, const char* arr_key);
void ExtendLimits(Obj* node, Obj* key);
bool KeyBelowUpperLimit(Obj* node, Obj* key);

}  // namespace SDF
}  // namespace mvn
