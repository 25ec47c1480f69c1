/*
 * Positions iterators in a number tree, by first entry or by key.
 */
#include "SDF/NumberTree.h"

#include "SDF/Number.h"
#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

NTreeNode NumberTree::GetIterator() const
{
    NTreeNode it;
    // Must precede Find, because a new iterator is set to look for "Names" arrays.
    it.m_arr_key = "Nums";
    if (mp_root && !it.Find(mp_root, nullptr)) {
        it.SetEnd();
    }
    return it;
}

NTreeNode NumberTree::GetIterator(std::int32_t key) const
{
    NTreeNode it;
    it.m_arr_key = "Nums";
    Number k(key);
    if (mp_root && !it.Find(mp_root, &k)) {
        it.SetEnd();
    }
    return it;
}

}  // namespace SDF
}  // namespace mvn
