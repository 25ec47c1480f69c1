/*
 * Holds the elements of a PDF array as pointers, deleting the direct ones and leaving references
 * alone wherever an element is dropped. Insert and Replace both pass through Admit, which checks
 * the element and ties a direct one to this array's holder before the list is touched. Each change
 * to the list then marks the object as changed.
 */
#include "SDF/Array.h"

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/ObjVisitor.h"

namespace mvn {
namespace SDF {

Array::Array(std::size_t capacity)
{
    if (capacity) m_items.reserve(capacity);
}

// Delegating to the other constructor makes the object complete before the copies are made:
// when one of them fails, the destructor frees those made so far.
Array::Array(Array& other) : Array(other.m_items.size())
{
    for (Obj* item : other.m_items) m_items.push_back(item->Clone());
}

Array::~Array()
{
    for (Obj* item : m_items)
        if (!item->IsIndirect()) delete item;
}

Obj::Type Array::GetType() { return e_array; }
void Array::Accept(ObjVisitor& visitor) { visitor.VisitArray(*this); }
Obj* Array::Clone() { return new Array(*this); }

void Array::Write(Filters::FilterWriter& writer)
{
    writer.WriteUChar('[');
    const std::size_t n = m_items.size();
    for (std::size_t i = 0; i < n; ++i) {
        m_items[i]->Write(writer);
        if (i + 1 < n) writer.WriteUChar(i >= 50 && i % 50 == 0 ? '\n' : ' ');
    }
    writer.WriteUChar(']');
}

bool Array::IsEqual(Obj* other)
{
    if (other == this) return true;
    const std::size_t n = m_items.size();
    if (!other || !other->IsArray() || other->Size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!m_items[i]->IsEqual(other->GetAt(i))) return false;
    return true;
}

std::size_t Array::Size() { return m_items.size(); }
bool Array::IsArray() { return true; }

Obj* Array::GetAt(std::size_t index)
{
    // Lets the asserted condition below be spelled with size(), since its text appears in the
    // message.
    auto size = [this] { return m_items.size(); };
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(index<size(), "mvn::SDF::Array::GetAt", "Array::GetAt - Index is out of range");
    // clang-format on
    return m_items[index];
}

void Array::Admit(Obj* obj, const char* function)
{
    MVN_ASSERT(obj, function, "Obj can't be NULL (0)");
    // A reference must come from this array's document, which is checked only if the array has
    // one. A direct element takes over the array's holder; if there is none yet, it stays untied.
    if (obj->IsIndirect()) {
        if (SDFDoc* this_doc = GetDoc())
            MVN_ASSERT(this_doc == obj->GetDoc(), function,
                       "Objects cannot belong to different documents");
    } else if (Indirect* holder = GetHolder()) {
        Tie(*obj, holder);
    }
}

Obj* Array::Insert(std::size_t index, Obj* element)
{
    Admit(element, "mvn::SDF::Array::Insert");
    // An index at or past the end appends instead of failing: index 9 in an array of 3 puts the
    // element at index 3.
    if (index < m_items.size())
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), element);
    else
        m_items.push_back(element);
    SetChanged(true);
    return element;
}

// Converted to std::size_t, -1 is the largest value, so Insert takes its appending branch.
Obj* Array::PushBack(Obj* element) { return Insert(static_cast<std::size_t>(-1), element); }

Obj* Array::PushFront(Obj* element) { return Insert(0, element); }

void Array::Replace(std::size_t pos, Obj* element)
{
    Admit(element, "mvn::SDF::Array::Replace");
    auto size = [this] { return m_items.size(); };
    MVN_ASSERT(pos < size(), "mvn::SDF::Array::Replace", "Array::Replace: Index is out of range");
    Obj* old = m_items[pos];
    // Putting an element back in its own place must not delete it, or the slot would hold a
    // dangling pointer.
    if (old != element && !old->IsIndirect()) delete old;
    m_items[pos] = element;
    SetChanged(true);
}

void Array::EraseAt(std::size_t index)
{
    // An index out of range is ignored and leaves the array unmarked, unlike in GetAt and Replace,
    // which assert.
    if (index >= m_items.size()) return;
    Obj* old = m_items[index];
    if (!old->IsIndirect()) delete old;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    SetChanged(true);
}

}  // namespace SDF
}  // namespace mvn
