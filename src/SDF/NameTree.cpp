/*
 * Finds or builds the root dictionary of a name tree by walking from the trailer through "Root"
 * and "Names", then wraps it in a handle. Lookups run NTreeNode::Find from that root, and
 * insertion goes to PutTreeEntry.
 */
#include "SDF/NameTree.h"

#include "SDF/Array.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace mvn {
namespace SDF {

NameTree NameTree::Find(SDFDoc& doc, const char* key)
{
    Obj* root = doc.GetTrailer()->FindObj("Root");
    Obj* names = root ? root->FindObj("Names") : nullptr;
    return NameTree(names ? names->FindObj(key) : nullptr);
}

NameTree NameTree::Create(SDFDoc& doc, const char* key)
{
    Obj* trailer = doc.GetTrailer();
    Obj* root = trailer->FindObj("Root");
    if (!root) {
        root = doc.CreateIndirectDict();
        trailer->Put("Root", root);
    }
    // Each missing level is attached to its parent before the next is looked up, so the tree
    // always hangs from the trailer.
    Obj* names = root->FindObj("Names");
    if (!names) {
        names = doc.CreateIndirectDict();
        root->Put("Names", names);
    }
    Obj* tree = names->FindObj(key);
    if (!tree || !tree->IsDict()) {
        tree = doc.CreateIndirectDict();
        names->Put(key, tree);
    }
    Obj* arr = tree->FindObj("Names");
    if (!arr || !arr->IsArray()) {
        tree->PutArray("Names");
    }
    return NameTree(tree);
}

NTreeNode NameTree::GetIterator() const
{
    NTreeNode it;
    // An invalid tree skips the search and returns the default iterator, which already is the end.
    if (mp_root && !it.Find(mp_root, nullptr)) {
        it.SetEnd();
    }
    return it;
}

NTreeNode NameTree::GetIterator(const std::uint8_t* key, std::size_t length) const
{
    NTreeNode it;
    Str k(key, length);
    if (mp_root && !it.Find(mp_root, &k)) {
        it.SetEnd();
    }
    return it;
}

void NameTree::Put(const std::uint8_t* key, std::size_t length, Obj* value)
{
    // The key object lives on the stack for this call only; PutTreeEntry stores a copy.
    Str k(key, length);
    PutTreeEntry(&k, value, mp_root);
}

}  // namespace SDF
}  // namespace mvn
