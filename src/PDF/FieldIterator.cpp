/*
 * Steps through a form's terminal fields by keeping one Field in line with a tree cursor. The
 * cursor decides which node comes next, and each move copies that node into the field handed to
 * callers. A null node marks the end.
 */
#include "PDF/FieldIterator.h"

#include "Common/Exception.h"
#include "PDF/Element.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::PDF {

FieldIterator::FieldIterator(SDF::Obj* fields)
    : mp_root(fields && fields->IsArray() ? fields : nullptr), m_cursor(mp_root)
{
    m_field.mp_leaf_node = m_cursor.GetNode();
}

FieldIterator FieldIterator::Begin(SDF::SDFDoc& doc)
{
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* form = root && root->IsDict() ? root->FindObj("AcroForm") : nullptr;
    if (!form || !form->IsDict()) return FieldIterator();
    return FieldIterator(form->FindObj("Fields"));
}

FieldIterator::FieldIterator(const FieldIterator& other)
    : mp_root(other.mp_root),
      m_field(other.m_field),
      m_count(other.m_count),
      m_cursor(other.m_cursor)
{
}

FieldIterator& FieldIterator::operator=(const FieldIterator& other)
{
    if (this != &other) {
        mp_root = other.mp_root;
        m_field = other.m_field;
        m_count = other.m_count;
        m_cursor = other.m_cursor;
    }
    return *this;
}

// Two handles to one object compare equal; a null node equals only another null. Counts and roots
// play no part.
bool FieldIterator::operator==(const FieldIterator& other) const
{
    SDF::Obj* a = m_field.mp_leaf_node;
    SDF::Obj* b = other.m_field.mp_leaf_node;
    return a == b || (a && b && a->IsSameObj(b));
}

void FieldIterator::increment()
{
    // clang-format off
    MVN_ASSERT(m_field.mp_leaf_node != 0, "mvn::PDF::FieldIterator::increment", "Invalid increment operation");
    // clang-format on
    m_cursor.Next();
    m_field.mp_leaf_node = m_cursor.GetNode();
    // The parsed default appearance belongs to the node just left; kept, it would style the next
    // field.
    m_field.mp_da_element.reset();
    ++m_count;
}

}  // namespace mvn::PDF
