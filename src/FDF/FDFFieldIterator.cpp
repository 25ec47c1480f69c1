/*
 * Presents the tree cursor as an iterator: the cursor picks the node, and m_field mirrors it for
 * dereferencing and comparison.
 */
#include "FDF/FDFFieldIterator.h"

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace mvn::FDF {

FDFFieldIterator::FDFFieldIterator(SDF::Obj* fields)
    : mp_root(fields && fields->IsArray() ? fields : nullptr), m_cursor(mp_root)
{
    m_field = FDFField(m_cursor.GetNode(), mp_root);
}

bool FDFFieldIterator::operator==(const FDFFieldIterator& other) const
{
    SDF::Obj* a = m_field.mp_leaf_node;
    SDF::Obj* b = other.m_field.mp_leaf_node;
    return a == b || (a && b && a->IsSameObj(b));
}

void FDFFieldIterator::increment()
{
    // clang-format off
    MVN_ASSERT(m_field.mp_leaf_node != 0, "mvn::FDF::FDFFieldIterator::increment", "Invalid increment operation");
    // clang-format on
    m_cursor.Next();
    // The root stays as constructed; a null node here makes this iterator equal to the end
    // iterator.
    m_field.mp_leaf_node = m_cursor.GetNode();
    ++m_count;
}

}  // namespace mvn::FDF
